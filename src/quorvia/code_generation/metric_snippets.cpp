// quorvia.code_generation.metric_snippets (placeholder until the gini index lands).
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {
py::object not_yet(py::args, py::kwargs) {
    raise(PyExc_NotImplementedError, "the gini index is not available in this build");
}
}  // namespace

PYBIND11_MODULE(metric_snippets, m) { m.def("gini_index", not_yet); }
