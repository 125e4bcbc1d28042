// The phase pieces that the validation reports of the three model families
// (linear, logistic, tree) share. Each family's module writes its console and
// Markdown reports as a sequence of named phase functions built from these
// pieces and from its own texts.
//
// The reports read the routine object's settings and call its getters; they
// compute nothing themselves. A section whose getter gave None (the check
// could not be computed) says so in one sentence with the getter's reason, in
// place of what it would have shown, and the report goes on. Module-level
// names (plt, tabulate, MdUtils, os, datetime, display, Markdown,
// find_columns_type and the module constants) are looked up in the report's
// own module when they are used, so patching them there takes effect. The Markdown reports are built on the reporting library
// (src/reporting): document, caller text, tables, charts, the names claimed under
// a free suffix and the removal of a report cut short.
#pragma once

#include "pyglue/failures.hpp"
#include "pyglue/function.hpp"
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"
#include "reporting/reporting.hpp"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace review {

namespace py = pybind11;
using namespace pyglue;
using reporting::code_span;
using reporting::Document;
using reporting::is_empty_sentinel;
using reporting::join_names;
using reporting::Answer;
using reporting::ask;
using reporting::not_computed;
using reporting::not_computed_note;

// ---------------------------------------------------------------- the routine object

// The getter is looked up on the routine object when it is called.
inline py::object call_getter(py::handle self, const char* getter) { return py::getattr(self, getter)(); }

// Types the feature columns as the detection mode says and keeps the
// categorical list as the object's cat_columns: "datatype" types by data type,
// a mode containing "auto" by the distinct-value threshold after its last "-";
// any other mode leaves cat_columns as it is. A mode whose threshold is not a
// number fails here. When the typing itself cannot read the data (none was
// given, or a numpy table without column names), `why` says why, cat_columns
// is left as it is and the result is false.
inline bool type_columns(py::object self, std::string& why) {
    py::object mode = self.attr("detect_type");
    py::object typing = global("find_columns_type");
    py::object data = self.attr("data");
    std::optional<py::object> pair;
    if (eq_true(mode, py::str("datatype"))) {
        pair = guarded([&] { return typing(data); }, why);
    } else if (contains(mode, py::str("auto"))) {
        py::object last = mode.attr("split")("-")[py::int_(-1)];
        py::object threshold = global("int")(last);
        pair = guarded([&] { return typing(data, threshold); }, why);
    } else {
        return true;
    }
    if (!pair) {
        // Told as the data checks tell it.
        if (data.is_none()) why = "data is missing (used as features for model)";
        return false;
    }
    self.attr("cat_columns") = unpack(*pair, 2)[0];
    return true;
}

constexpr const char* kTypingFailed = "The column typing for the chi square check";

// While a report runs, its frame is typed once: the checks that ask for the
// typing again (the association with the target, the report's own chi-square
// section, the chi-square getter) share that result. Each report opens one
// of these first.
class TypingOnce {
public:
    TypingOnce() : prep_(py::module_::import("quorvia.code_generation.prep_snippets")) {
        prep_.attr("_shared_typing_begin")();
    }
    ~TypingOnce() {
        clean_up("ending the shared column typing", [&] { prep_.attr("_shared_typing_end")(); });
    }
    TypingOnce(const TypingOnce&) = delete;
    TypingOnce& operator=(const TypingOnce&) = delete;

private:
    py::object prep_;
};

// The chi-square section is written for three or more categorical columns.
// A detection mode that types nothing leaves the list an earlier typing (or
// the caller) set; without one, the error names the modes that type.
inline bool chi_square_section(py::handle self) {
    py::object cat_columns = attribute_or_advice(self, "cat_columns", [&] {
        return "detect_type " + text_of(py::repr(self.attr("detect_type"))) +
               " types no columns; set detect_type to 'datatype' or to 'auto-' followed by a whole number, such as "
               "'auto-2'";
    });
    return py::len(cat_columns) > 2;
}

// The table of correlation with the target has no rows: nothing to remove.
inline bool no_rows(py::handle table) { return eq_true(table.attr("shape")[py::int_(0)], py::int_(0)); }

constexpr const char* kChiSquareUnavailable =
    "The chi square check could not be computed for the categorical columns of the given data: ";
constexpr const char* kNoSparseColumns = "There are no sparse columns in the given data.";
constexpr const char* kSparseTail =
    " has more than 40 percentage missing values. These columns are sparse and it is recommended to "
    "remove these columns";
constexpr const char* kTargetSummary =
    "A summary of table is generated below that recommends some columns to be removed which "
    "performs different test based on the type of variables and relation between them";
constexpr const char* kMutualInformation =
    "Mutual information is calculated between two variables and measures the reduction in "
    "uncertainty for one variable given a known value of the other variable. The known variable "
    "will be the features in the model and the other variable will be the actual target";

// One row of the phase 2 table: the method, its getter, and the generic
// recommendation, or (from_constant) the module constant that holds it.
struct MetricRow {
    const char* method;
    const char* getter;
    const char* recommendation;
    bool from_constant = false;
};

// The rows both classification families show.
constexpr MetricRow kAccuracyRow{"Accuracy", "get_accuracy", ">0.7"};
constexpr MetricRow kPrecisionRow{"Precision", "get_precision", ">0.8"};
constexpr MetricRow kRecallRow{"Recall", "get_recall", ">0.8"};
constexpr MetricRow kLogLossRow{"Log Loss", "get_log_loss", "Close to 0"};

inline py::object recommendation(const MetricRow& row) {
    return row.from_constant ? global(row.recommendation) : py::object(py::str(row.recommendation));
}

// ---------------------------------------------------------------- console pieces

inline const std::string kBoldOn = "\x1b[1m";
inline const std::string kBoldOff = "\x1b[0m";

inline std::string bold(const std::string& text) { return kBoldOn + text + kBoldOff; }
inline void print_heading(const std::string& text) { pyglue::print(bold(text)); }
inline void print_separator() { pyglue::print(std::string(127, '-')); }

// "Sparsity Check :" and its sentence; `none` when nothing is sparse, else
// the bold column list followed by `tail`; when the check could not be
// computed, why, followed by `after`.
inline void print_sparsity(const Answer& sparsity, const char* none, const char* tail, const char* after = "") {
    pyglue::print("Sparsity Check :");
    if (sparsity.missing()) {
        pyglue::print(not_computed("The sparsity check", sparsity.why) + after);
    } else if (is_empty_sentinel(sparsity.result)) {
        pyglue::print(none);
    } else {
        pyglue::print("The columns " + bold(join_names(sparsity.result)) + tail);
    }
}

// The Pearson (1.) and VIF (2.) sentences of the correlation result.
inline void print_pearson_and_vif(py::handle self, const Answer& answer) {
    if (answer.missing()) {
        pyglue::print("1. " + not_computed("The Pearson correlation check", answer.why));
        pyglue::print("2. " + not_computed("The VIF check", answer.why));
        return;
    }
    py::handle correlation = answer.result;
    py::object threshold = self.attr("correlation_threshold");
    py::object pearson = correlation[py::str("Pearson")];
    if (is_empty_sentinel(pearson)) {
        pyglue::print(format("1. There are no columns in the given data that has pearson correlation "
                             "greater than {} between themselves",
                             threshold));
    } else {
        pyglue::print("1. The columns " + bold(join_names(pearson)) +
                      text_of(format(" has it's pearson correlation greater than {} with other features "
                                     ".It is recommended to remove these columns",
                                     threshold)));
    }
    py::object vif_factor = self.attr("vif_factor");
    py::object vif = correlation[py::str("VIF")];
    if (is_empty_sentinel(vif)) {
        pyglue::print("2. There are no columns in the given data that has VIF factor above ", vif_factor);
    } else {
        pyglue::print("2. The columns " + bold(join_names(vif)) +
                      text_of(format(" has it's vif factor greater than {} with other features .It is "
                                     "recommended to remove these columns as there is multicollinearity.",
                                     vif_factor)));
    }
}

// The correlation with the target (3.): a sentence, or the table of columns to remove.
inline void print_target_correlation(py::handle self) {
    Answer answer = ask(self, "get_target_correlation");
    py::object target = answer.result;
    if (answer.missing()) {
        pyglue::print("3. " + not_computed("The correlation with the target", answer.why));
    } else if (no_rows(target)) {
        pyglue::print("3. There are no columns in the given data that has correlation with the target in "
                      "the range of -0.1 to 0.1.");
    } else {
        pyglue::print(kTargetSummary);
        pyglue::print(target);
    }
}

// Types the columns, then the chi-square section (4.) when it is written.
inline void print_chi_square(py::object self) {
    std::string why;
    if (!type_columns(self, why)) {
        pyglue::print("4. " + not_computed(kTypingFailed, why));
        return;
    }
    if (!chi_square_section(self)) return;
    pyglue::print("4. The chi square scores between the categorical columns are listed below. If the "
                  "score is below 0.05, the features are dependant on each other and can be removed");
    Answer chi = ask(self, "get_chi_square");
    if (chi.missing()) {
        pyglue::print(kChiSquareUnavailable + reporting::sentence_end(chi.why));
    } else {
        pyglue::print(chi.result);
    }
}

// The findings of the correlation checks: Pearson and VIF, the correlation
// with the target, the chi-square section; the separator ends phase 1.
inline void print_correlation_findings(py::object self, const Answer& correlation) {
    print_pearson_and_vif(self, correlation);
    print_target_correlation(self);
    print_chi_square(self);
    print_separator();
}

// Phase 2: its lead and its table of method, result and recommendation,
// whose third column is titled `header`.
inline void print_model_validation(py::handle self, std::initializer_list<MetricRow> rows, const char* header) {
    print_heading("Phase 2 : Model Validation \n");
    pyglue::print("This phase provides a quantitative measure of agreement between the prediction and "
                  "the real observation");
    py::list table;
    for (const MetricRow& row : rows) {
        py::list cells;
        cells.append(py::str(row.method));
        cells.append(call_getter(self, row.getter));
        cells.append(recommendation(row));
        table.append(cells);
    }
    py::list headers;
    for (const char* title : {"Method", "Result", header}) headers.append(title);
    pyglue::print(global("tabulate")(table, py::arg("headers") = headers, py::arg("tablefmt") = "orgtbl"));
}

constexpr const char* kMutualInformationFailed = "The mutual information test";

// Phase 3: "Mutual Information Test :", its explanation and the getter's table.
inline void print_prediction_analysis(py::handle self, const std::string& text, const char* getter) {
    print_heading("Phase 3 : Prediction Analysis \n");
    pyglue::print("Mutual Information Test :");
    pyglue::print(text);
    Answer mi = ask(self, getter);
    if (mi.missing()) {
        pyglue::print(not_computed(kMutualInformationFailed, mi.why));
    } else {
        pyglue::print(mi.result);
    }
}

// A (name, value) sequence as a two-column table; `check` names the check in
// the sentence said instead when it could not be computed.
inline void print_pairs(const Answer& answer, const char* value_title, const char* check) {
    if (answer.missing()) {
        pyglue::print(not_computed(check, answer.why));
        return;
    }
    py::handle pairs = answer.result;
    py::list headers;
    headers.append("Feature");
    headers.append(value_title);
    pyglue::print(global("tabulate")(pairs, py::arg("headers") = headers, py::arg("tablefmt") = "orgtbl"));
}

// A chart shown right after its getter drew it; a chart that could not be
// drawn is a sentence instead (`chart` names it), and nothing is shown.
inline void show(py::handle self, const char* getter, const char* chart) {
    Answer answer = ask(self, getter);
    if (answer.missing()) {
        pyglue::print("The " + std::string(chart) + " could not be drawn: " + reporting::sentence_end(answer.why));
        return;
    }
    global("plt").attr("show")();
}

// ---------------------------------------------------------------- document pieces

// A chart of a document: the getter that draws it as the current figure, the
// image path template ("{}" takes the suffix), and how the document links it:
// an inline image labelled `label`, or (label null) the chart beside the
// fixed illustration at `illustration`. `name` is the chart's name in the
// sentence written when it cannot be drawn.
struct Chart {
    const char* getter;
    const char* image;
    const char* label;
    const char* illustration;
    const char* name;
};

// The charts of phase 4, drawn while the document is being finished.
class Charts {
public:
    Charts(py::object self, Document& doc, py::str suffix, reporting::ClaimedFiles& claimed)
        : self_(std::move(self)), doc_(doc), suffix_(std::move(suffix)), claimed_(claimed) {}

    // Draws the chart, saves it beside the document and links it; a chart that
    // could not be drawn is a sentence instead.
    void draw(const Chart& chart) {
        py::str path = format(chart.image, suffix_);
        Answer answer;
        const bool saved = reporting::save_new_chart(
            global("plt"),
            [&] {
                answer = ask(self_, chart.getter);
                return answer.result;
            },
            path, claimed_);
        if (!saved) {
            doc_.line(reporting::chart_not_drawn(
                chart.name, answer.missing() ? answer.why : "its getter drew no chart of its own"));
        } else if (chart.label) {
            doc_.line(doc_.inline_image(chart.label, path));
        } else {
            reporting::image_pair(doc_, "<img align=\"left\" src=\"{}\" title=\"Actual\"/>", path,
                                  "<img align=\"left\" src=\"{}\" title=\"Actual\" width = \"400\" "
                                  "height = \"400\"/><br clear=\"all\" />",
                                  py::str(chart.illustration));
        }
    }

private:
    py::object self_;
    Document& doc_;
    py::str suffix_;
    reporting::ClaimedFiles& claimed_;
};

// One Markdown report of a routine object: its target type is set first;
// the document under ./Reports is named by the second the report started (the
// first suffix under which it can claim all of its files), written once at the
// end and then shown in the notebook.
class Report {
public:
    Report(py::object self, const char* target_type, const char* title, const char* file_base,
           std::initializer_list<Chart> charts)
        : self_(std::move(self)), file_base_(file_base),
          files_{"Reports", "./Reports", {std::string(file_base) + "{}.md"}} {
        self_.attr("target_type") = py::str(target_type);
        os_ = global("os");
        for (const Chart& chart : charts) files_.templates.push_back(chart.image);
        py::str stamp = global("datetime").attr("now")().attr("strftime")("_%d_%m_%Y__%H-%M-%S");
        reporting::ensure_folder(os_, files_);
        claimed_ = std::make_unique<reporting::ClaimedFiles>(os_, files_, stamp);
        suffix_ = claimed_->suffix();
        py::object file_name = os_.attr("path").attr("join")(py::str(file_base_ + text_of(suffix_)));
        doc_ = std::make_unique<Document>(
            global("MdUtils")(py::arg("file_name") = file_name, py::arg("title") = title));
    }

    Document& doc() { return *doc_; }

    // Runs the last phase, whose charts are saved beside the document, then
    // writes the document. A report that fails on the way, here or in an
    // earlier phase, leaves nothing of itself under ./Reports: neither the
    // charts saved so far nor a document cut short. The written document is
    // shown in the notebook.
    template <class Phase>
    void write(Phase&& last_phase) {
        py::str path = format((file_base_ + "{}.md").c_str(), suffix_);
        Charts charts(self_, *doc_, suffix_, *claimed_);
        last_phase(charts);
        claimed_->add(path);  // the document's own file, from its first byte
        doc_->write();
        claimed_->keep();
        if (truth(os_.attr("path").attr("isfile")(path))) global("display")(global("Markdown")(path));
    }

private:
    py::object self_;
    py::object os_;
    std::string file_base_;
    reporting::ReportFiles files_;
    std::unique_ptr<reporting::ClaimedFiles> claimed_;  // until the report is whole
    py::str suffix_;
    std::unique_ptr<Document> doc_;
};

// Phase 1 opens with the sparsity check.
inline void document_sparsity(Document& doc, py::handle self) {
    doc.header(1, "Phase 1 - Nature of Data :");
    doc.header(2, "Sparsity Check :");
    Answer answer = ask(self, "get_check_sparsity");
    py::object sparsity = answer.result;
    if (answer.missing()) {
        doc.paragraph(not_computed_note("The sparsity check", answer.why));
    } else if (is_empty_sentinel(sparsity)) {
        doc.paragraph(kNoSparseColumns);
    } else {
        doc.paragraph(format("The columns {} has more than 40 percentage missing values. These "
                             "columns are sparse and it is recommended to remove these columns",
                             code_span(join_names(sparsity))));
    }
}

inline void document_pearson_and_vif(Document& doc, py::handle self, const Answer& answer) {
    if (answer.missing()) {
        doc.header(3, "Pearson :");
        doc.paragraph(not_computed_note("The Pearson correlation check", answer.why));
        doc.header(3, "VIF :");
        doc.paragraph(not_computed_note("The VIF check", answer.why));
        return;
    }
    py::handle correlation = answer.result;
    doc.header(3, "Pearson :");
    py::object threshold = self.attr("correlation_threshold");
    py::object pearson = correlation[py::str("Pearson")];
    if (is_empty_sentinel(pearson)) {
        doc.paragraph(format("There are no columns in the given features data that has pearson "
                             "correlation greater than {} between themselves",
                             threshold));
    } else {
        doc.paragraph(format("The columns {} has it's pearson correlation greater than {} with "
                             "other features .It is recommended to remove these columns",
                             code_span(join_names(pearson)), threshold));
    }
    doc.header(3, "VIF :");
    py::object vif_factor = self.attr("vif_factor");
    py::object vif = correlation[py::str("VIF")];
    if (is_empty_sentinel(vif)) {
        doc.paragraph(py::str("There are no columns in the given data that has VIF factor above " +
                              text_of(vif_factor)));
    } else {
        doc.paragraph(format("The columns {} has it's vif factor greater than {} with other "
                             "features .It is recommended to remove these columns as there is "
                             "multicollinearity.",
                             code_span(join_names(vif)), vif_factor));
    }
}

inline void document_target_correlation(Document& doc, py::handle self) {
    doc.header(3, "Correlation with Target :");
    Answer answer = ask(self, "get_target_correlation");
    py::object target = answer.result;
    if (answer.missing()) {
        doc.paragraph(not_computed_note("The correlation with the target", answer.why));
    } else if (no_rows(target)) {
        doc.paragraph("There are no columns in the given data that has correlation with the target "
                      "in the specified range.");
    } else {
        doc.line(kTargetSummary);
        doc.blank();
        reporting::frame_table(doc, target,
                               {"Method used", "Linearity relation with target", "Column Type",
                                "Target Type", "Columns to Remove"});
    }
}

// Types the columns, then the chi-square section when it is written.
inline void document_chi_square(Document& doc, py::object self) {
    std::string why;
    if (!type_columns(self, why)) {
        doc.paragraph(not_computed_note(kTypingFailed, why));
        return;
    }
    if (!chi_square_section(self)) return;
    doc.header(3, "Chi square");
    doc.paragraph("The chi square scores between the categorical columns are listed below. If "
                  "the score is below 0.05, the features are dependant on each other and can "
                  "be removed.");
    doc.blank();
    Answer chi = ask(self, "get_chi_square");
    if (chi.missing()) {
        doc.paragraph(py::str(kChiSquareUnavailable + reporting::escape_markdown(reporting::sentence_end(chi.why))));
    } else {
        reporting::frame_table(doc, chi.result, {"Categorical Column 1", "Categorical Column 2", "Chi square value"});
    }
}

// The findings of the correlation checks: Pearson and VIF, the correlation
// with the target, the chi-square section.
inline void document_correlation_findings(Document& doc, py::object self, const Answer& correlation) {
    document_pearson_and_vif(doc, self, correlation);
    document_target_correlation(doc, self);
    document_chi_square(doc, self);
}

// Phase 2: its lead and its table of method, result and generic
// recommendation; under the table, why each measure left empty could not be
// computed.
inline void document_model_validation(Document& doc, py::handle self, std::initializer_list<MetricRow> rows) {
    doc.header(1, "Phase 2 - Model Validation :");
    doc.paragraph_kw("This phase provides a quantitative measure of agreement between the "
                     "prediction and the real observation.");
    doc.blank();
    py::list cells;
    std::vector<py::str> notes;
    for (const char* title : {"Method", "Result", "Generic Recommendation"}) cells.append(title);
    for (const MetricRow& row : rows) {
        Answer answer = ask(self, row.getter);
        cells.append(py::str(row.method));
        cells.append(reporting::cell(answer.result));
        cells.append(recommendation(row));
        if (answer.missing()) notes.push_back(not_computed_note(row.method, answer.why));
    }
    doc.table(3, py::int_(rows.size() + 1), cells);
    for (const py::str& note : notes) doc.line(note);
}

// Phase 3: the mutual information test.
inline void document_prediction_analysis(Document& doc, py::handle self, const std::string& paragraph,
                                         const char* getter) {
    doc.header(1, "Phase 3 - Prediction Analysis :");
    doc.header(2, "Mutual Information Test :");
    doc.paragraph(py::str(paragraph));
    doc.blank();
    Answer mi = ask(self, getter);
    if (mi.missing()) {
        doc.paragraph(not_computed_note(kMutualInformationFailed, mi.why));
    } else {
        reporting::frame_table(doc, mi.result, {"Features", "Mutual Information Score"});
    }
}

// ---------------------------------------------------------------- classification charts

// Illustrations shown beside the K-S, ROC and AUC charts of the classification documents.
constexpr const char* kKsIllustration = "https://commons.wikimedia.org/wiki/Special:FilePath/KS_Example.png";
constexpr const char* kRocIllustration = "https://commons.wikimedia.org/wiki/Special:FilePath/Roc_curve.svg";
constexpr const char* kAucIllustration =
    "https://commons.wikimedia.org/wiki/Special:FilePath/Roc-draft-xkcd-style.svg";

constexpr Chart kConfusionChart{"get_confusion_matrix", "./Reports/confusion_matrix{}.png", "Confusion Matrix",
                                nullptr, "confusion matrix"};
constexpr Chart kKsChart{"get_ks_plot", "./Reports/ks_chart{}.png", nullptr, kKsIllustration, "K-S chart"};
constexpr Chart kRocChart{"get_roc", "./Reports/roc_curve{}.png", nullptr, kRocIllustration, "ROC curve"};
constexpr Chart kAucChart{"get_auc", "./Reports/auc_curve{}.png", nullptr, kAucIllustration, "AUC curve"};
constexpr std::initializer_list<Chart> kClassificationCharts = {kConfusionChart, kKsChart, kRocChart, kAucChart};

// Phases 2 and 3 of the classification documents: the family's metric rows,
// then the mutual information with the class labels.
inline void document_classification_results(Document& doc, py::handle self, std::initializer_list<MetricRow> rows) {
    document_model_validation(doc, self, rows);
    document_prediction_analysis(doc, self, kMutualInformation, "get_mutual_information_classification");
}

// Sentences on the K-S, ROC and AUC charts, in both forms of the
// classification reports.
constexpr const char* kKsExplanation =
    "The K-S statistic plot, or the Kolmogorov Smirnov statistic plot, is a plot that tells you whether "
    "the model gets confused when it comes to predicting the different labels in your dataset.";
constexpr const char* kKsAdvice =
    "When the K-S value drops below 0.1, it indicates that the model's fit is not significant in "
    "distinguishing classes. It is recommended to hypertune or try other modelling approaches.";
constexpr const char* kRocExplanation =
    "The Receiver Operator Characteristic (ROC) curve is an evaluation metric for binary classification "
    "problems. It is a probability curve that plots the TPR against FPR at various threshold values and "
    "essentially separates the ";
constexpr const char* kRocAdvice =
    "It is recommended that curves should not be closer to the baseline diagonal. If it's closer then "
    "the model will not be accurate";
constexpr const char* kAucExplanation =
    "The Area Under the Curve (AUC) is the measure of the ability of a classifier to distinguish between "
    "classes and is used as a summary of the ROC curve.";
constexpr const char* kAucAdvice =
    "It is recommended to have the AUC in range of 0.5 to 1 and if so there is a high chance that the "
    "classifier will be able to distinguish the positive class values from the negative class values.";
constexpr const char* kAucTip =
    "When AUC=0.5, the classifier is either predicting random class or constant class for all the data "
    "points.";
// The console's ending of the ROC explanation, and the blanks after its AUC tip.
constexpr const char* kRocQuotedEnd = "\xE2\x80\x98signal\xE2\x80\x99 from the \xE2\x80\x98noise\xE2\x80\x99.";
constexpr const char* kTipBlanks = "        ";

// Phase 4 of the two classification documents after its header: the
// confusion matrix, then the K-S, ROC and AUC charts, each beside its
// illustration.
inline void document_classification_charts(Document& doc, Charts& charts) {
    doc.header(2, "Confusion Matrix :");
    doc.paragraph("A confusion matrix is a summary of prediction results on a classification problem. "
                  "The number of correct and incorrect predictions are summarized with count values "
                  "and broken down by each class. It provides accurate insight into how correctly the "
                  "model has classified the classes depending upon the data fed or how the classes "
                  "are misclassified.");
    doc.line("``Recommendation`` : True positive and True Negative should be always higher, the "
             "diagonal sum should be above 85%");
    charts.draw(kConfusionChart);
    doc.line("``True Positive``  : You predicted positive and it's true.                  "
             "``True Negative``  : You predicted negative and it's true.");
    doc.line("``False Positive`` : You predicted positive and it's false.                 "
             "``False Negative`` : You predicted negative and it's false.");

    doc.header(2, "K-S Plot :");
    doc.paragraph(kKsExplanation);
    doc.blank();
    doc.line(py::str(std::string("``Recommendation`` : ") + kKsAdvice));
    charts.draw(kKsChart);

    doc.header(2, "ROC Curve :");
    doc.paragraph(py::str(std::string(kRocExplanation) + "signal from the noise."));
    doc.blank();
    doc.line(py::str(std::string("``Recommendation`` : ") + kRocAdvice));
    charts.draw(kRocChart);

    doc.header(2, "AUC Curve :");
    doc.paragraph(kAucExplanation);
    doc.blank();
    doc.line(py::str(std::string("``Recommendation`` : ") + kAucAdvice));
    doc.line(py::str(std::string("``Tips`` : ") + kAucTip));
    charts.draw(kAucChart);
    doc.blank();
}

// ---------------------------------------------------------------- dispatcher and module names

// Console report when print_report == True, then (read only afterwards) the
// Markdown report when markdown_report == True.
inline void dispatch(py::object self) {
    if (is_true(self.attr("print_report"))) global("print_report")(self);
    if (is_true(self.attr("markdown_report"))) global("markdown_report")(self);
}

// The module-level names every report module binds at load, in this order.
inline void bind_report_names(py::module_& m) {
    bind_module(m, "os", "os");
    bind_from(m, "datetime", {"datetime"});
    bind_from(m, "IPython.display", {"Markdown", "display"});
    bind_from(m, "mdutils", {"MdUtils"});
    bind_from(m, "tabulate", {"tabulate"});
    bind_module(m, "plt", "matplotlib.pyplot");
    bind_from(m, "quorvia.code_generation.prep_snippets", {"find_columns_type"});
}

}  // namespace review
