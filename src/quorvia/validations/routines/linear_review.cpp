// quorvia.validations.routines.linear_review
//
// Report dispatcher of its model family: the console report when the routine
// object's print_report compares equal to True, then the Markdown report when
// its markdown_report does. The report bodies arrive with the report work.
#include "pyglue/pyglue.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {

constexpr const char* kModule = "quorvia.validations.routines.linear_review";

void dispatch(py::object self) {
    if (is_true(self.attr("print_report"))) global(kModule, "print_report")(self);
    if (is_true(self.attr("markdown_report"))) global(kModule, "markdown_report")(self);
}

void not_yet(py::object self) {
    self.attr("target_type") = py::str("numeric");
    raise(PyExc_NotImplementedError, "this report is not available in this build");
}

}  // namespace

PYBIND11_MODULE(linear_review, m) {
    py::options options;
    options.disable_function_signatures();
    bind_from(m, "quorvia.code_generation.prep_snippets", {"find_columns_type"});
    m.def("linear_review", &dispatch, py::arg("self"));
    m.def("print_report", &not_yet, py::arg("self"));
    m.def("markdown_report", &not_yet, py::arg("self"));
}
