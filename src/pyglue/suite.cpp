/*
 * Implements the suite helpers: recognising a missing module through an ImportError's cause chain,
 * and a bare assert that honours __debug__.
 */
#include "pyglue/suite.hpp"

#include "pyglue/pyglue.hpp"

namespace pyglue {

bool module_not_found(const py::error_already_set& e) {
    py::object error = e.value();
    // The walk follows __cause__ only while each link is an ImportError; a None cause ends it with
    // false.
    while (PyObject_IsInstance(error.ptr(), PyExc_ImportError) == 1) {
        if (PyObject_IsInstance(error.ptr(), PyExc_ModuleNotFoundError) == 1) return true;
        error = error.attr("__cause__");
    }
    return false;
}

void bare_assert(bool holds) {
    if (holds || !truth(py::module_::import("builtins").attr("__debug__"))) return;
    PyErr_SetNone(PyExc_AssertionError);
    throw py::error_already_set();
}

}  // namespace pyglue
