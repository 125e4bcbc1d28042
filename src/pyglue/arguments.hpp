// Binding a call's arguments to named parameters as the interpreter does.
//
// A function bound with pybind11's py::arg list refuses a bad call with
// "incompatible function arguments", listing C++ types. Functions whose
// callers expect Python's own messages take (py::args, py::kwargs) and bind
// them here: the result holds one value per parameter, in order, and a bad
// call raises TypeError worded as CPython words it ("f() missing 1 required
// positional argument: 'x'", "f() takes from 2 to 3 positional arguments but
// 4 were given", "f() got an unexpected keyword argument 'y'", "f() got
// multiple values for argument 'x'").
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace pyglue {

namespace py = pybind11;

#if defined(__GNUC__)
#define PYGLUE_HIDDEN __attribute__((visibility("hidden")))
#else
#define PYGLUE_HIDDEN
#endif

// Hidden like pybind11's own types, one of which it holds.
struct PYGLUE_HIDDEN Parameter {
    const char* name;
    // The default value; a null handle makes the parameter required.
    py::object fallback = py::object();
};

// Binds `args` and `kwargs` to `params` (positional-or-keyword parameters, the
// defaulted ones last). `qualname` names the function in messages, as
// "Class.method".
std::vector<py::object> bind_arguments(const std::string& qualname,
                                       const std::vector<Parameter>& params,
                                       const py::args& args, const py::kwargs& kwargs);

}  // namespace pyglue
