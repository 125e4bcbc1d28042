// Binding a call's arguments to a function's parameters as the interpreter
// does for a Python function whose parameters are all positional-or-keyword.
//
// A compiled function that takes (py::args, py::kwargs) and binds them here
// answers a wrong call with the interpreter's own TypeError texts ("f() missing
// 1 required positional argument: 'x'", "f() takes from 1 to 2 positional
// arguments but 3 were given", "got an unexpected keyword argument",
// "got multiple values for argument"), where pybind11's own binding would list
// its overloads.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace pyglue {

namespace py = pybind11;

struct Param {
    const char* name;
    py::object default_value = py::object();  // a null handle: the parameter is required

    Param(const char* n) : name(n) {}
    Param(const char* n, py::object d) : name(n), default_value(std::move(d)) {}
};

// The value of each parameter, in order. `qualname` names the function in
// the messages ("AutomlPipe.__init__"). For a method, `self` is the first
// parameter and the first positional argument, as Python counts them.
std::vector<py::object> bind_arguments(const char* qualname, const std::vector<Param>& params,
                                       const py::tuple& args, const py::dict& kwargs);

// Builds the positional tuple of a method call: (self, *args).
py::tuple with_self(py::handle self, const py::args& args);

}  // namespace pyglue
