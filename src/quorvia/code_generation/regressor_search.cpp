// Placeholder until the regression searches land.
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {
py::object not_yet(py::args, py::kwargs) {
    raise(PyExc_NotImplementedError, "the regression searches are not available in this build");
}
}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Randomised hyper-parameter searches for regression models (not available in this build).";
    m.def("search_xgb_regression", not_yet);
    m.def("search_random_forest_regression", not_yet);
    m.def("search_linear_regression", not_yet);
}
