// Check methods for unittest.TestCase classes made with make_class.
//
// A method added with def_method binds as a builtin function, which has no
// __dict__; pytest reads the __dict__ of every test method it collects, so
// such classes cannot be collected. def_check binds f through
// functools.partialmethod instead: the class attribute is an ordinary
// function, the bound check an ordinary method, and both have a __dict__.
// def_decorated_check does the same for checks that carry a decorator which
// itself gives an ordinary function.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace pyglue {

namespace py = pybind11;

// "<class qualname>.<name>"
inline py::str method_qualname(py::handle cls, const char* name) {
    return py::str(py::getattr(cls, "__qualname__")) + py::str(".") + py::str(name);
}

// Add f as the check method `name` of `cls`; f's first parameter receives self.
template <class F>
void def_check(py::handle cls, const char* name, F&& f) {
    py::cpp_function plain(std::forward<F>(f), py::name(name));
    py::object partialmethod = py::module_::import("functools").attr("partialmethod");
    py::object method = partialmethod(plain).attr("__get__")(py::none(), cls);
    method.attr("__name__") = name;
    method.attr("__qualname__") = method_qualname(cls, name);
    py::setattr(cls, name, method);
}

// Add f as the check method `name` of `cls` with a decorator, as a class body
// does it: the class holds decorator(f). The decorator must give an ordinary
// function, as unittest.mock.patch(...) does (it then passes its mock to f
// after self); pytest collects that function. Extra takes the py::arg names
// of f's parameters.
template <class F, class... Extra>
void def_decorated_check(py::handle cls, const char* name, py::handle decorator, F&& f,
                         const Extra&... extra) {
    py::cpp_function plain(std::forward<F>(f), py::name(name), extra...);
    py::object decorated = py::reinterpret_borrow<py::object>(decorator)(plain);
    // Test runners that format tracebacks follow __wrapped__ to a code
    // object, which a compiled function lacks; the wrapper itself has one.
    if (py::hasattr(decorated, "__wrapped__")) py::delattr(decorated, "__wrapped__");
    decorated.attr("__qualname__") = method_qualname(cls, name);
    decorated.attr("__module__") = py::getattr(cls, "__module__");
    py::setattr(cls, name, decorated);
}

}  // namespace pyglue
