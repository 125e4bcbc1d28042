// Sequence unpacking as the assignment `a, b = value` does it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <vector>

namespace pyglue {

namespace py = pybind11;

// Iterate `value` and return exactly `n` items. Fewer raise ValueError "not
// enough values to unpack (expected n, got m)", more raise "too many values to
// unpack (expected n)", a value that cannot be iterated raises TypeError
// "cannot unpack non-iterable T object", as the interpreter's messages read.
std::vector<py::object> unpack(py::handle value, std::size_t n);

}  // namespace pyglue
