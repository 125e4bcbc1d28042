/*
 * Wraps CPython's rich comparison, unary number operations and membership test so that each hands
 * back a new reference owned by a py::object, or throws py::error_already_set carrying the error
 * the interpreter set.
 */
#include "pyglue/operators.hpp"

namespace pyglue {

namespace {

py::object steal_or_raise(PyObject* result) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

}  // namespace

py::object lt(py::handle a, py::handle b) {
    return steal_or_raise(PyObject_RichCompare(a.ptr(), b.ptr(), Py_LT));
}

py::object le(py::handle a, py::handle b) {
    return steal_or_raise(PyObject_RichCompare(a.ptr(), b.ptr(), Py_LE));
}

py::object ne(py::handle a, py::handle b) {
    return steal_or_raise(PyObject_RichCompare(a.ptr(), b.ptr(), Py_NE));
}

py::object negate(py::handle o) { return steal_or_raise(PyNumber_Negative(o.ptr())); }

py::object invert(py::handle o) { return steal_or_raise(PyNumber_Invert(o.ptr())); }

bool contains(py::handle container, py::handle item) {
    // PySequence_Contains gives -1 with an error set, otherwise 0 or 1, so only the negative case
    // is raised.
    const int found = PySequence_Contains(container.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

}  // namespace pyglue
