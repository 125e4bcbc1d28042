// quorvia.code_generation.regressor_search (placeholder until the regression searches land).
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {
py::object not_yet(py::args, py::kwargs) {
    raise(PyExc_NotImplementedError, "the regression searches are not available in this build");
}
}  // namespace

PYBIND11_MODULE(regressor_search, m) {
    m.def("search_xgb_regression", not_yet);
    m.def("search_random_forest_regression", not_yet);
    m.def("search_linear_regression", not_yet);
}
