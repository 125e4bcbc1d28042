// Argument binding with the interpreter's own rules and messages.
//
// pybind11 reports a call that does not fit a signature as "incompatible
// function arguments" followed by its own type listing. A function whose
// callers should see Python's errors takes (*args, **kwargs) and binds them
// here to its named parameters: too many positional arguments, a missing
// required one, an unexpected keyword and an argument given twice raise the
// TypeError the interpreter raises for a def with those parameters.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace pyglue {

namespace py = pybind11;

// One parameter: its name and its default (a null object: required).
struct Parameter {
    const char* name;
    py::object default_value = py::object();
};

// Binds `args` and `kwargs` to `params`, in order, as a call of the function
// `qualname` (as in "EnactHelper.__init__") would. A method lists `self` as its
// first parameter and is bound with py::is_method and (py::args, py::kwargs)
// alone, so that a call without the object reads as Python's too.
std::vector<py::object> bind_arguments(const std::string& qualname,
                                       const std::vector<Parameter>& params,
                                       const py::args& args, const py::kwargs& kwargs);

// A docstring that also carries the signature for introspection: builtins
// report the part before "--" as __text_signature__ and the rest as __doc__.
std::string signed_doc(const char* signature, const char* doc);

}  // namespace pyglue
