// quorvia.validations.stats.measures (placeholder until the statistics functions land).
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {
py::object not_yet(py::args, py::kwargs) {
    raise(PyExc_NotImplementedError, "the statistics functions are not available in this build");
}
}  // namespace

PYBIND11_MODULE(measures, m) {
    m.def("accuracy", not_yet);
    m.def("precision", not_yet);
    m.def("recall", not_yet);
    m.def("f1_score", not_yet);
    m.def("log_loss", not_yet);
    m.def("r_square", not_yet);
    m.def("r_square_adjusted", not_yet);
    m.def("check_sparsity", not_yet);
    m.def("check_correlation", not_yet);
    m.def("r_square_cox_snell", not_yet);
    m.def("r_square_mcfadden", not_yet);
    m.def("f_test", not_yet);
    m.def("mse", not_yet);
    m.def("mae", not_yet);
    m.def("rmse", not_yet);
    m.def("dunn_index", not_yet);
    m.def("silhoutte_score", not_yet);
    m.def("chi_square", not_yet);
    m.def("hl_test", not_yet);
    m.def("kurtosis_check", not_yet);
    m.def("skew_check", not_yet);
    m.def("mutual_information_classification", not_yet);
    m.def("mutual_information_regression", not_yet);
    m.def("ranking_metrics", not_yet);
    m.def("rating_metrics", not_yet);
}
