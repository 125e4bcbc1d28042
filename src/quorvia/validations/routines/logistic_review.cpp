// Validation report of a binary logistic regression model: the console report
// (print_report), the Markdown report under ./Reports (markdown_report), and
// the dispatcher that runs them as the routine object's two switches say.
// Each report is its four phases in order; the pieces the three model
// families share are in review_pieces.hpp.
#include "review_pieces.hpp"

namespace py = pybind11;
using namespace review;

namespace {

// Four shared classification rows come first. The two pseudo R square rows carry true and name
// const_close_to_one, which this module sets to "Close to 1".
constexpr std::initializer_list<MetricRow> kMetrics = {
    kAccuracyRow,
    kPrecisionRow,
    kRecallRow,
    kLogLossRow,
    {"R square cox snell", "get_r_square_cox_snell", "const_close_to_one", true},
    {"R square mcfadden", "get_r_square_mcfadden", "const_close_to_one", true},
};

// ---------------------------------------------------------------- console report

void print_nature_of_data(py::object self) {
    print_heading("Phase 1 : Nature of Data: \n");
    Answer sparsity = ask(self, "get_check_sparsity");
    // Only when the answer is present is the raw sparsity result printed ahead of its sentence. A
    // missing answer is still handed to print_sparsity.
    if (!sparsity.missing()) pyglue::print(sparsity.result);  // the result itself, before its sentence
    // Unlike the linear report, no newlines are appended to the sparsity texts.
    print_sparsity(sparsity, kNoSparseColumns, kSparseTail);
    // The getter runs before the heading is printed. No explanatory sentence follows the heading,
    // unlike the linear report.
    Answer correlation = ask(self, "get_intra_correlation");
    pyglue::print("\nCorrelation Checks :");
    print_correlation_findings(self, correlation);
}

void print_visualisations(py::object self) {
    print_heading("Phase 4 : Visualizations");
    pyglue::print(kKsExplanation);
    pyglue::print(kKsAdvice);
    show(self, "get_ks_plot", "K-S chart");
    // The ROC explanation and its quoted ending are printed as one line.
    pyglue::print(std::string(kRocExplanation) + kRocQuotedEnd);
    pyglue::print(std::string("\tRecommendation : ") + kRocAdvice);
    show(self, "get_roc", "ROC curve");
    pyglue::print(kAucExplanation);
    pyglue::print(std::string("\tRecommendation : ") + kAucAdvice);
    // The AUC tip is followed by kTipBlanks on the same print.
    pyglue::print(std::string("\tTips : ") + kAucTip + kTipBlanks);
    show(self, "get_auc", "AUC curve");
}

void print_report(py::object self) {
    TypingOnce typing_once;
    // Set before any getter runs, so every phase sees a categorical target.
    self.attr("target_type") = py::str("categorical");
    print_nature_of_data(self);
    // The console version titles the recommendation column "Generic Recommendation" (singular).
    print_model_validation(self, kMetrics, "Generic Recommendation");
    // Phase 3 gets a separator on both sides here.
    print_separator();
    // Uses the classification variant of the mutual information getter, and the text is printed
    // without a tab.
    print_prediction_analysis(self, kMutualInformation, "get_mutual_information_classification");
    print_separator();
    print_visualisations(self);
}

// ---------------------------------------------------------------- Markdown report

void document_nature_of_data(Document& doc, py::object self) {
    // There is no distribution section, so correlation follows sparsity directly.
    document_sparsity(doc, self);
    doc.header(2, "Correlation Checks :");
    document_correlation_findings(doc, self, ask(self, "get_intra_correlation"));
}

void document_visualisations(Document& doc, Charts& charts) {
    doc.header(1, "Phase 4 - Visualizations :");
    document_classification_charts(doc, charts);
    doc.blank();
}

void markdown_report(py::object self) {
    TypingOnce typing_once;
    // kClassificationCharts goes to Report in place of a hand-written chart list.
    Report report(self, "categorical", "Logistic Regression Report", "./Reports/Logistic_regression_report", kClassificationCharts);
    document_nature_of_data(report.doc(), self);
    // This single call stands where the linear report writes phases 2 and 3 separately.
    document_classification_results(report.doc(), self, kMetrics);
    report.write([&](Charts& charts) { document_visualisations(report.doc(), charts); });
}

void logistic_review(py::object self) { dispatch(self); }

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Validation report of a binary logistic regression model: the console report, the Markdown report under ./Reports, and the dispatcher that runs them as the routine object's switches say.";
    bind_report_names(m);
    // Read by name through the two pseudo R square rows of kMetrics.
    m.attr("const_close_to_one") = py::str("Close to 1");
    def_function(m, "print_report", &print_report, py::arg("self"));
    def_function(m, "markdown_report", &markdown_report, py::arg("self"));
    def_function(m, "logistic_review", &logistic_review, py::arg("self"));
}
