// Check methods for unittest.TestCase classes made with make_class.
//
// A check is a function made with def_function (function.hpp), as every
// public method of the package: it has the signature `(self)` (or the one its
// extra arguments give), binds `self` as a def in the class body does, and
// carries a __dict__, which pytest reads from every test method it collects.
// def_decorated_check does the same for checks that carry a decorator which
// itself gives an ordinary function.
#pragma once

#include "pyglue/function.hpp"

#include <pybind11/pybind11.h>

#include <utility>

namespace pyglue {

namespace py = pybind11;

// Add f as the method `name` of `cls` (a check, setUp or tearDown); f's only
// parameter receives self.
template <class F>
void def_check(py::handle cls, const char* name, F&& f) {
    def_function(cls, name, std::forward<F>(f), py::arg("self"));
}

// Add f as the check method `name` of `cls` with a decorator, as a class body
// does it: the class holds decorator(f). The decorator must give an ordinary
// function, as unittest.mock.patch(...) does (it then passes its mock to f
// after self); pytest collects that function. Extra takes the py::arg names
// of f's parameters.
template <class F, class... Extra>
void def_decorated_check(py::handle cls, const char* name, py::handle decorator, F&& f,
                         const Extra&... extra) {
    py::object plain = make_function(cls, name, std::forward<F>(f), extra...);
    py::object decorated = py::reinterpret_borrow<py::object>(decorator)(plain);
    // Test runners that format tracebacks follow __wrapped__ to a code
    // object, which a compiled function lacks; the wrapper itself has one.
    // The wrapper states the parameters of what it wraps, as inspect reads
    // them through __wrapped__ for a decorated def.
    if (py::hasattr(decorated, "__wrapped__")) py::delattr(decorated, "__wrapped__");
    decorated.attr("__signature__") = plain.attr("__signature__");
    decorated.attr("__qualname__") = plain.attr("__qualname__");
    decorated.attr("__module__") = py::getattr(cls, "__module__");
    py::setattr(cls, name, decorated);
}

}  // namespace pyglue
