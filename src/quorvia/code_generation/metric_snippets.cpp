// Placeholder until the gini index lands.
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {
py::object not_yet(py::args, py::kwargs) {
    raise(PyExc_NotImplementedError, "the gini index is not available in this build");
}
}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "The gini index (not available in this build).";
    m.def("gini_index", not_yet);
}
