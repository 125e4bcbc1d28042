// Check methods for unittest.TestCase classes made with make_class.
//
// A method added with def_method binds as a builtin function, which has no
// __dict__; pytest reads the __dict__ of every test method it collects, so
// such classes cannot be collected. def_check binds f through
// functools.partialmethod instead: the class attribute is an ordinary
// function, the bound check an ordinary method, and both have a __dict__.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace pyglue {

namespace py = pybind11;

// Add f as the check method `name` of `cls`; f's first parameter receives self.
template <class F>
void def_check(py::handle cls, const char* name, F&& f) {
    py::cpp_function plain(std::forward<F>(f), py::name(name));
    py::object partialmethod = py::module_::import("functools").attr("partialmethod");
    py::object method = partialmethod(plain).attr("__get__")(py::none(), cls);
    method.attr("__name__") = name;
    method.attr("__qualname__") =
        py::str(py::getattr(cls, "__qualname__")) + py::str(".") + py::str(name);
    py::setattr(cls, name, method);
}

}  // namespace pyglue
