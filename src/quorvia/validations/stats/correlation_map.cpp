// quorvia.validations.stats.correlation_map (placeholder until the association lands).
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

PYBIND11_MODULE(correlation_map, m) {
    py::options options;
    options.disable_function_signatures();
    bind_from(m, "quorvia.code_generation.prep_snippets", {"find_columns_type"});
    m.def(
        "correlation_with_target",
        [](py::object, py::object, py::object, py::object, py::object, py::object) -> py::object {
            raise(PyExc_NotImplementedError, "the feature-target association is not available in this build");
        },
        py::arg("dataframe"), py::arg("target"), py::arg("detect_type"), py::arg("target_type"),
        py::arg("probability_threshold") = 0.5, py::arg("correlation_threshold") = 0.9);
}
