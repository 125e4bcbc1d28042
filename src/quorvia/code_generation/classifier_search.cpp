// Placeholder until the classification searches land.
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {
py::object not_yet(py::args, py::kwargs) {
    raise(PyExc_NotImplementedError, "the classification searches are not available in this build");
}
}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Randomised hyper-parameter searches for classification models (not available in this build).";
    bind_from(m, "quorvia.code_generation.metric_snippets", {"gini_index"});
    m.def("search_xgb_classification", not_yet);
    m.def("search_random_forest_classification", not_yet);
    m.def("search_logistic_regression_classification", not_yet);
}
