// Validation report of a tree-based classification model: the console report
// (print_report), the Markdown report under ./Reports (markdown_report), and
// the dispatcher that runs them as the routine object's two switches say.
// Each report is its four phases in order; the pieces the three model
// families share are in review_pieces.hpp.
#include "review_pieces.hpp"

namespace py = pybind11;
using namespace review;

namespace {

// The console's metric table: the four shared rows, in the same order as the document's table but
// without its F1 row.
constexpr std::initializer_list<MetricRow> kConsoleMetrics = {
    kAccuracyRow,
    kPrecisionRow,
    kRecallRow,
    kLogLossRow,
};

// The document's table has an F1 score row, which the console table has not.
constexpr std::initializer_list<MetricRow> kDocumentMetrics = {
    kAccuracyRow,
    kPrecisionRow,
    kRecallRow,
    {"F1 Score", "get_f1_score", ">0.8"},
    kLogLossRow,
};

// ---------------------------------------------------------------- console report

void print_nature_of_data(py::object self) {
    print_heading("Phase 1 : Nature of Data: \n");
    print_sparsity(ask(self, "get_check_sparsity"), kNoSparseColumns, kSparseTail);
    pyglue::print("Correlation Checks :");  // before the check runs
    // The answer is held while the two explanatory paragraphs print, and its findings are printed
    // only after them, so the explanation comes before the results.
    Answer correlation = ask(self, "get_intra_correlation");
    pyglue::print("Decision trees are by nature immune to multi-collinearity. For example, if you have 2 "
                  "features which are 99% correlated, when deciding upon a split the tree will choose "
                  "only one of them.");
    pyglue::print("Since boosted trees use individual decision trees, they also are unaffected by "
                  "multi-collinearity. However, its a good practice to remove any redundant features "
                  "from any dataset used for training, irrespective of the model's algorithm.");
    print_correlation_findings(self, correlation);
}

void print_visualisations(py::object self) {
    print_heading("Phase 4 : Visualizations");
    pyglue::print(std::string("1. ") + kKsExplanation);
    pyglue::print(kKsAdvice);
    // Each chart is shown only after its numbered explanation and recommendation have been
    // printed.
    show(self, "get_ks_plot", "K-S chart");
    pyglue::print(std::string("2. ") + kRocExplanation + kRocQuotedEnd);
    pyglue::print(std::string("Recommendation : ") + kRocAdvice);
    show(self, "get_roc", "ROC curve");
    pyglue::print(std::string("3. ") + kAucExplanation);
    pyglue::print(std::string("Recommendation : ") + kAucAdvice);
    // This phase alone adds a tip, the AUC one, with kTipBlanks appended after it.
    pyglue::print(std::string("Tips : ") + kAucTip + kTipBlanks);
    show(self, "get_auc", "AUC curve");
}

// Runs phases 1, 2, 3 and 4 in order, with two separators between phase 3 and phase 4; typing_once
// lives until the whole report has printed.
void print_report(py::object self) {
    TypingOnce typing_once;
    // This is set before any phase runs, so every phase that reads self.target_type sees the
    // categorical value.
    self.attr("target_type") = py::str("categorical");
    print_nature_of_data(self);
    print_model_validation(self, kConsoleMetrics, "Generic Recommendation");
    // Phase 3 ranks the features by the mutual information method for classification.
    print_prediction_analysis(self, kMutualInformation, "get_mutual_information_classification");
    print_separator();
    print_separator();
    print_visualisations(self);
}

// ---------------------------------------------------------------- Markdown report

void document_nature_of_data(Document& doc, py::object self) {
    // The sparsity section comes from the shared document_sparsity, which reads self itself
    // instead of taking an answer from here.
    document_sparsity(doc, self);
    doc.header(2, "Correlation Checks :");
    // As in the console phase, the correlation answer is fetched before the paragraphs and written
    // after them.
    Answer correlation = ask(self, "get_intra_correlation");
    doc.paragraph("``Decision trees are by nature immune to multi-collinearity.`` For example, if you "
                  "have 2 features which are 99% correlated, when deciding upon a split the tree will "
                  "choose only one of them.");
    doc.paragraph(" ``Also since boosted trees use individual decision trees, they also are unaffected "
                  "by multi-collinearity.`` However, its a good practice to remove any redundant "
                  "features from any dataset used for training, irrespective of the model's algorithm.");
    document_correlation_findings(doc, self, correlation);
}

void document_visualisations(Document& doc, Charts& charts) {
    // Phase 4 holds only the shared classification charts, taken from the Charts object that write
    // supplies, not from calls on self.
    doc.header(1, "Phase 4 - Visualizations :");
    document_classification_charts(doc, charts);
}

void markdown_report(py::object self) {
    TypingOnce typing_once;
    // The report is built with the categorical target type and the classification chart set, and
    // every phase writes to report.doc().
    Report report(self, "categorical", "Classification Report", "./Reports/Tree_based_classification_report", kClassificationCharts);
    document_nature_of_data(report.doc(), self);
    // Phases 2 and 3 are written by one shared call, using the five-row table that includes F1.
    document_classification_results(report.doc(), self, kDocumentMetrics);
    // Phase 4 runs inside write as a callback given the report's charts, so it is documented last.
    report.write([&](Charts& charts) { document_visualisations(report.doc(), charts); });
}

// The routine object is passed unchanged to dispatch.
void tree_review(py::object self) { dispatch(self); }

}  // namespace

QUORVIA_MODULE(m) {
    // This docstring is what Python's help shows for the module.
    m.doc() = "Validation report of a tree-based classification model: the console report, the Markdown report under ./Reports, and the dispatcher that runs them as the routine object's switches say.";
    bind_report_names(m);
    // Each entry point takes the routine object as its single argument, named self.
    def_function(m, "print_report", &print_report, py::arg("self"));
    def_function(m, "markdown_report", &markdown_report, py::arg("self"));
    def_function(m, "tree_review", &tree_review, py::arg("self"));
}
