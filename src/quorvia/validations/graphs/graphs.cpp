// quorvia.validations.graphs.graphs (placeholder until the plotting functions land).
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {
py::object not_yet(py::args, py::kwargs) {
    raise(PyExc_NotImplementedError, "the plotting functions are not available in this build");
}
}  // namespace

PYBIND11_MODULE(graphs, m) {
    m.def("calibration_curve_plot", not_yet);
    m.def("roc", not_yet);
    m.def("auc", not_yet);
    m.def("ks_chart", not_yet);
    m.def("elbow", not_yet);
    m.def("categories", not_yet);
    m.def("data_relation", not_yet);
    m.def("residual_plot", not_yet);
    m.def("confusion_matrix", not_yet);
}
