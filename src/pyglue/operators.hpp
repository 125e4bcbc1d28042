// Python operators that pyglue.hpp does not cover: the remaining rich
// comparisons, unary minus and `in`, each as the interpreter evaluates it
// (the first operand's method first, then the reflected one; a result that
// may be an array; the operand's own errors raised as they are).
#pragma once

#include <pybind11/pybind11.h>

namespace pyglue {

namespace py = pybind11;

// a < b, a <= b, a != b through the rich comparison; the result may be an array.
py::object lt(py::handle a, py::handle b);
py::object le(py::handle a, py::handle b);
py::object ne(py::handle a, py::handle b);

// -o
py::object negate(py::handle o);

// ~o (a boolean mask's negation, for one)
py::object invert(py::handle o);

// `item in container`
bool contains(py::handle container, py::handle item);

}  // namespace pyglue
