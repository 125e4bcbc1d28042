/*
 * Unpacks a Python iterable into exactly n objects through the C iterator API, raising the
 * interpreter's own messages for a non-iterable, a short or a long sequence.
 */
#include "pyglue/unpack.hpp"

#include "pyglue/pyglue.hpp"

#include <string>

namespace pyglue {

std::vector<py::object> unpack(py::handle value, std::size_t n) {
    PyObject* it = PyObject_GetIter(value.ptr());
    if (!it) {
        // Only a TypeError from PyObject_GetIter is reworded; any other error propagates
        // unchanged.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        raise(PyExc_TypeError, "cannot unpack non-iterable " +
                                   std::string(Py_TYPE(value.ptr())->tp_name) + " object");
    }
    py::object iterator = py::reinterpret_steal<py::object>(it);
    std::vector<py::object> items;
    items.reserve(n);
    while (true) {
        PyObject* next = PyIter_Next(iterator.ptr());
        if (!next) {
            // A null from PyIter_Next with an error set is a failed iteration, not its end.
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        items.push_back(py::reinterpret_steal<py::object>(next));
        // The loop stops at item n+1, so an endless iterator still ends. For example, with n=2 the
        // third item raises.
        if (items.size() > n) {
            raise(PyExc_ValueError, "too many values to unpack (expected " + std::to_string(n) + ")");
        }
    }
    if (items.size() < n) {
        raise(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(n) +
                                    ", got " + std::to_string(items.size()) + ")");
    }
    return items;
}

}  // namespace pyglue
