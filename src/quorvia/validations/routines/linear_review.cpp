// quorvia.validations.routines.linear_review
//
// Validation report of a linear regression model: the console report
// (print_report), the Markdown report under ./Reports (markdown_report), and
// the dispatcher that runs them as the routine object's two switches say. The
// skeleton shared with the other model families is in review_common.hpp; this
// file holds what is the linear report's own, among it the distribution checks
// (skewness and kurtosis) that only regression reports carry.
#include "pyglue/module.hpp"
#include "review_common.hpp"

namespace py = pybind11;
using namespace review;

namespace {

constexpr const char* kModule = "quorvia.validations.routines.linear_review";

constexpr const char* kNormality =
    "Every regression model has an assumption of multivariate normaility.\nMultivariate normality "
    "means that regression requires all its variables to be normal. By having skewed data we "
    "violate the assumption of normality.";
constexpr const char* kKurtosis =
    "Kurtosis refers to the degree of presence of outliers in the distribution. Kurtosis is a "
    "statistical measure, whether the data is heavy-tailed or light-tailed in a normal "
    "distribution.";
constexpr const char* kKurtosisTips =
    "A large kurtosis value often means that the tails of the distribution are getting more "
    "extreme values than the tail of the normal distribution. This may lead to a length of 6 or 7 "
    "standard deviations from the mean. Similarly, If the kurtosis value is very low, the tail of "
    "the distribution will be less lengthy than the tail of a normal distribution (less than 3 "
    "standard deviations).";

void console_distribution(py::object self, const Family& f) {
    pyglue::print("Distribution checks :");
    pyglue::print(std::string("1. ") + kNormality);
    pyglue::print("Tips :\n\tSkewness is the measure of symmetry or asymmetry of data distribution.\n"
          "\tskewness = 0 : normally distributed.\n"
          "\tskewness > 0 : more weight in the left tail of the distribution.\n"
          "\tskewness < 0 : more weight in the right tail of the distribution.\n"
          "Generic Recommendation : Include features in range of -1.96 to 1.96");
    print_pairs(f, call_getter(self, "get_skew_check"), "Skew");
    pyglue::print(std::string("2. ") + kKurtosis);
    pyglue::print(std::string("Tips: \n\t") + kKurtosisTips);
    pyglue::print("Generic Recommendation : Include features in the range of -2 to 2.");
    print_pairs(f, call_getter(self, "get_kurtosis_check"), "Kurtosis");
}

void markdown_distribution(py::object self, const Family&, Document& doc) {
    doc.header(2, "Distribution Checks :");
    doc.header(3, "Skewness :");
    doc.paragraph_kw(kNormality);
    doc.blank();
    doc.line_kw("``Tips`` : Skewness is the measure of symmetry or asymmetry of data distribution.");
    doc.blank();
    py::list ranges;
    for (const char* text :
         {"Value range", "Inference", "skewness = 0", "normally distributed.", "skewness > 0",
          "more weight in the left tail of the distribution.", "skewness < 0",
          "more weight in the right tail of the distribution.", "-1.96 to 1.96",
          "Generic Recommendation is to include features in this range."}) {
        ranges.append(text);
    }
    doc.table(2, py::int_(5), ranges);
    reporting::pairs_table(doc, call_getter(self, "get_skew_check"), "Feature", "Skewness");

    doc.header(3, "Kurtosis");
    doc.paragraph(kKurtosis);
    doc.blank();
    doc.line(py::str(std::string("``Tips``: ") + kKurtosisTips));
    doc.blank();
    doc.line("``Generic Recommendation`` : Include features in the range of -2 to 2.");
    reporting::pairs_table(doc, call_getter(self, "get_kurtosis_check"), "Feature", "Kurtosis");
}

const Family& family() {
    static const Family f = [] {
        Family f;
        f.module = kModule;
        f.target_type = "numeric";

        f.echo_sparsity = false;
        f.sparsity_none = "There are no sparse columns in the given data.\n";
        f.sparsity_tail =
            " has more than 40 percentage missing values. These columns are sparse and it is "
            "recommended to remove these columns.\n";
        f.console_distribution = &console_distribution;
        f.correlation_heading = "\nCorrelation Checks :";
        f.correlation_heading_first = false;
        f.correlation_notes = {
            "\tCorrelation is a statistical measure that expresses the extent to which two "
            "variables are linearly related",
        };
        f.metrics_header = "Generic Recommendations";
        f.separators_after_metrics = 0;
        f.mutual_information_text =
            "\tMutual information is calculated between two variables and measures the reduction "
            "in uncertainty for one variable given a known value of the other variable. The known "
            "variable will be the features in the model and the other variable will be the "
            "actual target";
        f.separators_after_mutual_information = 1;
        f.console_visuals = {
            print_step("1. A residual plot is a graph that shows the residuals on the vertical "
                       "axis and the independent variable on the horizontal axis. The most "
                       "important assumption of a linear regression model is that the errors are "
                       "independent and normally distributed. If the points in a residual plot "
                       "are randomly dispersed around the horizontal axis, a linear regression "
                       "model is appropriate for the data; otherwise if a pattern is formed, a "
                       "nonlinear model is more appropriate."),
            print_step("\tA good distribution has a high density of points close to the centre of "
                       "distribution and a low density of points away from the centre and "
                       "symmetric about the centre"),
            show_step("get_residual_plot"),
            print_step("2. A relation plot will be useful in finding significant relations between "
                       "features and target."),
            show_step("get_data_relation"),
        };

        f.console_metrics = {
            {"R square", "get_r_square", ">0.8"},
            {"R square adjusted", "get_r_square_adjusted", ">0.8"},
            {"Mean squared error", "get_mse", "const_smaller_better", true},
            {"Mean absolute error", "get_mae", "const_smaller_better", true},
            {"Root mean squared error", "get_rmse", "const_smaller_better", true},
        };
        f.document_metrics = f.console_metrics;
        f.mutual_information_getter = "get_mutual_information_regression";

        f.title = "Linear Regression Report";
        f.file_base = "./Reports/Linear_regression_report";
        f.markdown_distribution = &markdown_distribution;
        f.mutual_information_paragraph =
            "Mutual information is calculated between two variables and measures the reduction "
            "in uncertainty for one variable given a known value of the other variable. The known "
            "variable will be the features in the model and the other variable will be the "
            "actual target.";
        f.markdown_visuals = {
            md_step(Op::H2, "Residual Plot :"),
            md_step(Op::Paragraph,
                    "A residual plot is a graph that shows the residuals on the vertical axis and "
                    "the independent variable on the horizontal axis. The most important "
                    "assumption of a linear regression model is that the errors are independent "
                    "and normally distributed. If the points in a residual plot are randomly "
                    "dispersed around the horizontal axis, a linear regression model is "
                    "appropriate for the data; otherwise if a pattern is formed, a nonlinear model "
                    "is more appropriate."),
            draw_step({"get_residual_plot", "./Reports/residual_plot{}.png", "Residual Plot",
                       nullptr, "residual plot"}),
            md_step(Op::H2, "Relational Plots :"),
            md_step(Op::ParagraphKw,
                    "A relation plot will be useful in understanding whether there are any "
                    "significant relations between features and target."),
            draw_step({"get_data_relation", "./Reports/relation_plot{}.png", "Relation Plot",
                       nullptr, "relation plot"}),
            md_step(Op::Blank),
        };
        return f;
    }();
    return f;
}

void print_report(py::object self) { console_report(self, family()); }
void markdown_report(py::object self) { document_report(self, family()); }
void linear_review(py::object self) { dispatch(self, family()); }

}  // namespace

PYGLUE_MODULE(linear_review, m) {
    py::options options;
    options.disable_function_signatures();
    bind_report_names(m);
    m.attr("const_target_correlation") = py::str("Target Correlation");
    m.attr("const_smaller_better") = py::str("Smaller the better");
    m.def("print_report", &print_report, py::arg("self"));
    m.def("markdown_report", &markdown_report, py::arg("self"));
    m.def("linear_review", &linear_review, py::arg("self"));
}
