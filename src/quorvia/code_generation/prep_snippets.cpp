// quorvia.code_generation.prep_snippets (column typing only, for now).
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

PYBIND11_MODULE(prep_snippets, m) {
    py::options options;
    options.disable_function_signatures();
    m.def(
        "find_columns_type",
        [](py::object dataframe, py::object unique_no_threshold) -> py::tuple {
            py::list categorical, numerical;
            for (py::handle col : dataframe.attr("columns")) {
                py::object series = dataframe[col];
                bool is_cat;
                if (unique_no_threshold.is_none()) {
                    is_cat = eq_true(series.attr("dtype"), py::str("object"));
                } else {
                    py::object n = series.attr("nunique")(py::arg("dropna") = false);
                    is_cat = !truth(gt(n, unique_no_threshold));
                }
                (is_cat ? categorical : numerical).append(col);
            }
            return py::make_tuple(categorical, numerical);
        },
        py::arg("dataframe"), py::arg("unique_no_threshold") = py::none());
}
