// Validation report of a linear regression model: the console report
// (print_report), the Markdown report under ./Reports (markdown_report), and
// the dispatcher that runs them as the routine object's two switches say.
// Each report is its four phases in order; the pieces the three model
// families share are in review_pieces.hpp. The distribution checks (skewness
// and kurtosis) are the linear report's own.
#include "review_pieces.hpp"

namespace py = pybind11;
using namespace review;

namespace {

// Shared by both reports: the console prints it after "1. " and the Markdown report writes it as
// the skewness paragraph, so changing it changes both.
constexpr const char* kNormality =
    "Every regression model has an assumption of multivariate normaility.\nMultivariate normality "
    "means that regression requires all its variables to be normal. By having skewed data we "
    "violate the assumption of normality.";
// Used by both reports: after "2. " on the console and as the kurtosis paragraph in the document.
constexpr const char* kKurtosis =
    "Kurtosis refers to the degree of presence of outliers in the distribution. Kurtosis is a "
    "statistical measure, whether the data is heavy-tailed or light-tailed in a normal "
    "distribution.";
// Follows "Tips: " plus a newline and tab on the console, and "``Tips``: " in the document.
constexpr const char* kKurtosisTips =
    "A large kurtosis value often means that the tails of the distribution are getting more "
    "extreme values than the tail of the normal distribution. This may lead to a length of 6 or 7 "
    "standard deviations from the mean. Similarly, If the kurtosis value is very low, the tail of "
    "the distribution will be less lengthy than the tail of a normal distribution (less than 3 "
    "standard deviations).";

// These check names go to print_pairs and document_pairs; when an answer is missing,
// document_pairs passes the name, together with the answer's reason, to not_computed_note.
constexpr const char* kSkewFailed = "The skewness check";
constexpr const char* kKurtosisFailed = "The kurtosis check";

// Both reports use these rows. The two R square rows give their recommendation literally. The
// three error rows carry true and name const_smaller_better, which this module sets below to
// "Smaller the better".
constexpr std::initializer_list<MetricRow> kMetrics = {
    {"R square", "get_r_square", ">0.8"},
    {"R square adjusted", "get_r_square_adjusted", ">0.8"},
    {"Mean squared error", "get_mse", "const_smaller_better", true},
    {"Mean absolute error", "get_mae", "const_smaller_better", true},
    {"Root mean squared error", "get_rmse", "const_smaller_better", true},
};

// The "{}" in the image path stays a placeholder here. Both charts are listed for Report in
// markdown_report and drawn in the same order in document_visualisations.
constexpr Chart kResidualChart{"get_residual_plot", "./Reports/residual_plot{}.png", "Residual Plot", nullptr,
                               "residual plot"};
constexpr Chart kRelationChart{"get_data_relation", "./Reports/relation_plot{}.png", "Relation Plot", nullptr,
                               "relation plot"};

// ---------------------------------------------------------------- console report

void print_distribution(py::object self) {
    pyglue::print("Distribution checks :");
    pyglue::print(std::string("1. ") + kNormality);
    pyglue::print("Tips :\n\tSkewness is the measure of symmetry or asymmetry of data distribution.\n"
                  "\tskewness = 0 : normally distributed.\n"
                  "\tskewness > 0 : more weight in the left tail of the distribution.\n"
                  "\tskewness < 0 : more weight in the right tail of the distribution.\n"
                  "Generic Recommendation : Include features in range of -1.96 to 1.96");
    // The console table titles its values "Skew", while the document titles them "Skewness".
    print_pairs(ask(self, "get_skew_check"), "Skew", kSkewFailed);
    pyglue::print(std::string("2. ") + kKurtosis);
    pyglue::print(std::string("Tips: \n\t") + kKurtosisTips);
    pyglue::print("Generic Recommendation : Include features in the range of -2 to 2.");
    print_pairs(ask(self, "get_kurtosis_check"), "Kurtosis", kKurtosisFailed);
}

void print_nature_of_data(py::object self) {
    print_heading("Phase 1 : Nature of Data: \n");
    // The newline-suffixed texts are temporaries, so their c_str() pointers stay valid only until
    // this full expression ends. print_sparsity must not keep them.
    print_sparsity(ask(self, "get_check_sparsity"), (std::string(kNoSparseColumns) + "\n").c_str(),
                   (std::string(kSparseTail) + ".\n").c_str(), "\n");
    // The distribution checks sit between sparsity and correlation, matching
    // document_nature_of_data.
    print_distribution(self);
    // The correlation getter runs before its heading is printed, so anything it prints appears
    // above "Correlation Checks :".
    Answer correlation = ask(self, "get_intra_correlation");
    pyglue::print("\nCorrelation Checks :");
    pyglue::print("\tCorrelation is a statistical measure that expresses the extent to which two variables "
                  "are linearly related");
    print_correlation_findings(self, correlation);
}

void print_visualisations(py::object self) {
    print_heading("Phase 4 : Visualizations");
    pyglue::print("1. A residual plot is a graph that shows the residuals on the vertical axis and the "
                  "independent variable on the horizontal axis. The most important assumption of a "
                  "linear regression model is that the errors are independent and normally "
                  "distributed. If the points in a residual plot are randomly dispersed around the "
                  "horizontal axis, a linear regression model is appropriate for the data; otherwise "
                  "if a pattern is formed, a nonlinear model is more appropriate.");
    pyglue::print("\tA good distribution has a high density of points close to the centre of "
                  "distribution and a low density of points away from the centre and symmetric about "
                  "the centre");
    show(self, "get_residual_plot", "residual plot");
    pyglue::print("2. A relation plot will be useful in finding significant relations between features "
                  "and target.");
    show(self, "get_data_relation", "relation plot");
}

void print_report(py::object self) {
    // This guard lives for the whole report. Its destructor runs when the function leaves, whether
    // it returns or throws.
    TypingOnce typing_once;
    // Set before any getter is asked, so every phase sees a numeric target. The Markdown report
    // hands "numeric" to Report instead.
    self.attr("target_type") = py::str("numeric");
    print_nature_of_data(self);
    // The console version titles the recommendation column "Generic Recommendations" (plural).
    print_model_validation(self, kMetrics, "Generic Recommendations");
    // The console indents the mutual information text with a tab. The document appends a full stop
    // instead.
    print_prediction_analysis(self, std::string("\t") + kMutualInformation, "get_mutual_information_regression");
    print_separator();
    print_visualisations(self);
}

// ---------------------------------------------------------------- Markdown report

// The (feature, value) table of a distribution check, or why it could not be
// computed.
void document_pairs(Document& doc, const Answer& answer, const char* value_title, const char* check) {
    // A missing answer gives a blank line and the not-computed sentence in place of the table.
    if (answer.missing()) {
        doc.blank();
        doc.paragraph(not_computed_note(check, answer.why));
        return;
    }
    // Otherwise the answer's result is written as a Feature / value table.
    reporting::pairs_table(doc, answer.result, "Feature", value_title);
}

void document_distribution(Document& doc, py::object self) {
    doc.header(2, "Distribution Checks :");
    doc.header(3, "Skewness :");
    doc.paragraph_kw(kNormality);
    doc.blank();
    doc.line_kw("``Tips`` : Skewness is the measure of symmetry or asymmetry of data distribution.");
    doc.blank();
    // Ten cells fill a two-column table row by row: the header "Value range | Inference", three
    // skewness rows, and the recommendation row. That makes 10 = 2 × 5.
    py::list ranges;
    for (const char* text :
         {"Value range", "Inference", "skewness = 0", "normally distributed.", "skewness > 0",
          "more weight in the left tail of the distribution.", "skewness < 0",
          "more weight in the right tail of the distribution.", "-1.96 to 1.96",
          "Generic Recommendation is to include features in this range."}) {
        ranges.append(text);
    }
    // The column and row counts must multiply to the number of cells appended above.
    doc.table(2, py::int_(5), ranges);
    document_pairs(doc, ask(self, "get_skew_check"), "Skewness", kSkewFailed);

    doc.header(3, "Kurtosis");
    doc.paragraph(kKurtosis);
    doc.blank();
    doc.line(py::str(std::string("``Tips``: ") + kKurtosisTips));
    doc.blank();
    doc.line("``Generic Recommendation`` : Include features in the range of -2 to 2.");
    document_pairs(doc, ask(self, "get_kurtosis_check"), "Kurtosis", kKurtosisFailed);
}

void document_nature_of_data(Document& doc, py::object self) {
    // The order matches the console: sparsity, then distribution, then correlation.
    document_sparsity(doc, self);
    document_distribution(doc, self);
    doc.header(2, "Correlation Checks :");
    document_correlation_findings(doc, self, ask(self, "get_intra_correlation"));
}

// The Charts object comes from report.write. Each draw uses one of the Chart constants also given
// to Report.
void document_visualisations(Document& doc, Charts& charts) {
    doc.header(1, "Phase 4 - Visualizations :");
    doc.header(2, "Residual Plot :");
    doc.paragraph("A residual plot is a graph that shows the residuals on the vertical axis and the "
                  "independent variable on the horizontal axis. The most important assumption of a "
                  "linear regression model is that the errors are independent and normally "
                  "distributed. If the points in a residual plot are randomly dispersed around the "
                  "horizontal axis, a linear regression model is appropriate for the data; otherwise "
                  "if a pattern is formed, a nonlinear model is more appropriate.");
    charts.draw(kResidualChart);
    doc.header(2, "Relational Plots :");
    doc.paragraph_kw("A relation plot will be useful in understanding whether there are any significant "
                     "relations between features and target.");
    charts.draw(kRelationChart);
    doc.blank();
}

void markdown_report(py::object self) {
    TypingOnce typing_once;
    // Report is given the target type, title, file base "./Reports/Linear_regression_report" and
    // the same two charts that document_visualisations draws.
    Report report(self, "numeric", "Linear Regression Report", "./Reports/Linear_regression_report",
                  {kResidualChart, kRelationChart});
    // Phases 1 to 3 are written into report.doc() before write is called.
    document_nature_of_data(report.doc(), self);
    document_model_validation(report.doc(), self, kMetrics);
    document_prediction_analysis(report.doc(), self, std::string(kMutualInformation) + ".",
                                 "get_mutual_information_regression");
    // Phase 4 runs inside write through this callback. The callback captures report by reference,
    // which is valid because write calls it before markdown_report returns.
    report.write([&](Charts& charts) { document_visualisations(report.doc(), charts); });
}

// The Python-facing entry point hands the object straight to dispatch.
void linear_review(py::object self) { dispatch(self); }

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Validation report of a linear regression model: the console report, the Markdown report under ./Reports, and the dispatcher that runs them as the routine object's switches say.";
    // The shared module names are bound first. The constants read by name from kMetrics follow.
    bind_report_names(m);
    m.attr("const_target_correlation") = py::str("Target Correlation");
    // Looked up by name through the error rows of kMetrics, so the name must match those rows.
    m.attr("const_smaller_better") = py::str("Smaller the better");
    // Each function takes the routine object as its single argument, named self.
    def_function(m, "print_report", &print_report, py::arg("self"));
    def_function(m, "markdown_report", &markdown_report, py::arg("self"));
    def_function(m, "linear_review", &linear_review, py::arg("self"));
}
