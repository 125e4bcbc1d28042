// The skeleton shared by the three model validation reports (linear, logistic,
// tree): the console report and the Markdown report run the same four phases,
// and each model family fills in its own pieces through a `Family` descriptor:
// target type, metric rows, texts that differ, charts, and an optional
// distribution section.
//
// Both reports read the routine object's settings and call its getters; they
// compute nothing themselves. The Markdown report is built on the reporting
// library (src/reporting): document, caller text, tables, charts, the free
// suffix and the roll-back of a report cut short. Module-level names (plt, tabulate, MdUtils, os,
// datetime, display, Markdown, find_columns_type and the module constants) are
// looked up in the family's module when they are used, so patching them there
// takes effect.
#pragma once

#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"
#include "reporting/reporting.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace review {

// Illustrations shown beside the K-S, ROC and AUC charts of the classification documents.
constexpr const char* kKsIllustration =
    "https://commons.wikimedia.org/wiki/Special:FilePath/KS_Example.png";
constexpr const char* kRocIllustration =
    "https://commons.wikimedia.org/wiki/Special:FilePath/Roc_curve.svg";
constexpr const char* kAucIllustration =
    "https://commons.wikimedia.org/wiki/Special:FilePath/Roc-draft-xkcd-style.svg";

namespace py = pybind11;
using namespace pyglue;
using reporting::code_span;
using reporting::Document;
using reporting::frame_table;
using reporting::is_empty_sentinel;
using reporting::join_names;
using reporting::text_of;

// ---------------------------------------------------------------- descriptors

// One row of the phase 2 table. When `from_constant` is set, `recommendation`
// names a module-level constant that holds the text.
struct MetricRow {
    const char* method;
    const char* getter;
    const char* recommendation;
    bool from_constant = false;
};

// A chart of the Markdown report: the getter that draws it as the current
// figure, the image path template ("{}" takes the timestamp suffix), and how
// the document links it: an inline image labelled `label`, or (label null) the
// chart beside the fixed illustration at `illustration`. `name` is the chart's
// name in the sentence written when it cannot be drawn.
struct Chart {
    const char* getter;
    const char* image;
    const char* label;
    const char* illustration;
    const char* name;
};

// One step of a family's own part of a report.
//   console: Print (one print call), Show (getter, then plt.show())
//   Markdown: H1..H3, Paragraph / ParagraphKw (text positional / keyword),
//             Line / LineKw, Blank (empty line), Draw (a chart)
enum class Op { Print, Show, H1, H2, H3, Paragraph, ParagraphKw, Line, LineKw, Blank, Draw };

struct Step {
    Op op;
    const char* text = nullptr;  // the text, or the getter for Show
    Chart chart = {};
};

inline Step print_step(const char* text) { return {Op::Print, text, {}}; }
inline Step show_step(const char* getter) { return {Op::Show, getter, {}}; }
inline Step md_step(Op op, const char* text = nullptr) { return {op, text, {}}; }
inline Step draw_step(Chart chart) { return {Op::Draw, nullptr, chart}; }

struct Family;

using ConsoleHook = void (*)(py::object self, const Family& family);
using MarkdownHook = void (*)(py::object self, const Family& family, Document& doc);

struct Family {
    const char* module = nullptr;  // dotted module name, for the call-time lookups
    const char* target_type = nullptr;  // written on the routine object first

    // console report
    bool echo_sparsity = false;  // print the sparsity result itself first
    const char* sparsity_none = nullptr;  // sentence when nothing is sparse
    const char* sparsity_tail = nullptr;  // text after the bold column list
    ConsoleHook console_distribution = nullptr;  // after the sparsity check, or null
    const char* correlation_heading = nullptr;
    bool correlation_heading_first = false;  // print it before the check runs
    std::vector<const char*> correlation_notes;
    const char* metrics_header = nullptr;  // third column title of the phase 2 table
    int separators_after_metrics = 0;
    const char* mutual_information_text = nullptr;
    int separators_after_mutual_information = 0;
    std::vector<Step> console_visuals;  // phase 4, after its heading

    // phase 2 rows of the console table and of the document table
    std::vector<MetricRow> console_metrics;
    std::vector<MetricRow> document_metrics;
    const char* mutual_information_getter = nullptr;  // both reports

    // Markdown report
    const char* title = nullptr;
    const char* file_base = nullptr;  // "./Reports/<name>", the suffix and ".md" follow
    MarkdownHook markdown_distribution = nullptr;  // after the sparsity check, or null
    std::vector<const char*> correlation_paragraphs;
    const char* mutual_information_paragraph = nullptr;
    std::vector<Step> markdown_visuals;  // phase 4 after its header, up to the write
};

// ---------------------------------------------------------------- small helpers

inline const std::string kBoldOn = "\x1b[1m";
inline const std::string kBoldOff = "\x1b[0m";

// A module-level name of the family's module (then builtins), read now.
inline py::object module_global(const Family& f, const char* name) { return global(f.module, name); }

// The getter is looked up on the routine object when it is called.
inline py::object call_getter(py::handle self, const char* getter) {
    return py::getattr(self, getter)();
}

// first, second = pair
inline std::pair<py::object, py::object> unpack_two(py::handle pair) {
    auto items = unpack(pair, 2);
    return {items[0], items[1]};
}

// Types the feature columns as the detection mode says and keeps the
// categorical list as the object's cat_columns: "datatype" types by data type,
// a mode containing "auto" by the distinct-value threshold after its last "-";
// any other mode leaves cat_columns as it is.
inline void type_columns(py::object self, const Family& f) {
    py::object mode = self.attr("detect_type");
    py::object pair;
    if (eq_true(mode, py::str("datatype"))) {
        pair = module_global(f, "find_columns_type")(self.attr("data"));
    } else if (contains(mode, py::str("auto"))) {
        py::object last = mode.attr("split")("-")[py::int_(-1)];
        py::object threshold = module_global(f, "int")(last);
        pair = module_global(f, "find_columns_type")(self.attr("data"), threshold);
    } else {
        return;
    }
    self.attr("cat_columns") = unpack_two(pair).first;
}

inline bool chi_square_section(py::handle self) {
    return py::len(self.attr("cat_columns")) > 2;
}

constexpr const char* kChiSquareUnavailable =
    "The chi square check could not be computed for the categorical columns of the given data.";

// ---------------------------------------------------------------- console report

inline void print_heading(const std::string& text) { pyglue::print(kBoldOn + text + kBoldOff); }

inline void print_separators(int count) {
    for (int i = 0; i < count; ++i) pyglue::print(std::string(127, '-'));
}

inline void console_report(py::object self, const Family& f) {
    self.attr("target_type") = py::str(f.target_type);

    // Phase 1: nature of the data
    print_heading("Phase 1 : Nature of Data: \n");
    py::object sparsity = call_getter(self, "get_check_sparsity");
    if (f.echo_sparsity) pyglue::print(sparsity);
    pyglue::print("Sparsity Check :");
    if (is_empty_sentinel(sparsity)) {
        pyglue::print(f.sparsity_none);
    } else {
        pyglue::print("The columns " + kBoldOn + join_names(sparsity) + kBoldOff + f.sparsity_tail);
    }
    if (f.console_distribution) f.console_distribution(self, f);

    py::object correlation;
    if (f.correlation_heading_first) {
        pyglue::print(f.correlation_heading);
        correlation = call_getter(self, "get_intra_correlation");
    } else {
        correlation = call_getter(self, "get_intra_correlation");
        pyglue::print(f.correlation_heading);
    }
    for (const char* note : f.correlation_notes) pyglue::print(note);

    py::object threshold = self.attr("correlation_threshold");
    py::object pearson = correlation[py::str("Pearson")];
    if (is_empty_sentinel(pearson)) {
        pyglue::print(format("1. There are no columns in the given data that has pearson correlation "
                     "greater than {} between themselves",
                     threshold));
    } else {
        pyglue::print("1. The columns " + kBoldOn + join_names(pearson) + kBoldOff +
              text_of(format(" has it's pearson correlation greater than {} with other features "
                             ".It is recommended to remove these columns",
                             threshold)));
    }
    py::object vif_factor = self.attr("vif_factor");
    py::object vif = correlation[py::str("VIF")];
    if (is_empty_sentinel(vif)) {
        pyglue::print("2. There are no columns in the given data that has VIF factor above ", vif_factor);
    } else {
        pyglue::print("2. The columns " + kBoldOn + join_names(vif) + kBoldOff +
              text_of(format(" has it's vif factor greater than {} with other features .It is "
                             "recommended to remove these columns as there is multicollinearity.",
                             vif_factor)));
    }

    py::object target = call_getter(self, "get_target_correlation");
    if (eq_true(target.attr("shape")[py::int_(0)], py::int_(0))) {
        pyglue::print("3. There are no columns in the given data that has correlation with the target in "
              "the range of -0.1 to 0.1.");
    } else {
        pyglue::print("A summary of table is generated below that recommends some columns to be removed "
              "which performs different test based on the type of variables and relation between "
              "them");
        pyglue::print(target);
    }

    type_columns(self, f);
    if (chi_square_section(self)) {
        pyglue::print("4. The chi square scores between the categorical columns are listed below. If the "
              "score is below 0.05, the features are dependant on each other and can be removed");
        py::object chi = call_getter(self, "get_chi_square");
        if (chi.is_none()) {
            pyglue::print(kChiSquareUnavailable);
        } else {
            pyglue::print(chi);
        }
    }
    print_separators(1);

    // Phase 2: model validation
    print_heading("Phase 2 : Model Validation \n");
    pyglue::print("This phase provides a quantitative measure of agreement between the prediction and the "
          "real observation");
    py::list rows;
    for (const MetricRow& row : f.console_metrics) {
        py::list cells;
        cells.append(py::str(row.method));
        cells.append(call_getter(self, row.getter));
        cells.append(row.from_constant ? module_global(f, row.recommendation)
                                       : py::object(py::str(row.recommendation)));
        rows.append(cells);
    }
    py::list headers;
    headers.append("Method");
    headers.append("Result");
    headers.append(f.metrics_header);
    pyglue::print(module_global(f, "tabulate")(rows, py::arg("headers") = headers,
                                     py::arg("tablefmt") = "orgtbl"));
    print_separators(f.separators_after_metrics);

    // Phase 3: prediction analysis
    print_heading("Phase 3 : Prediction Analysis \n");
    pyglue::print("Mutual Information Test :");
    pyglue::print(f.mutual_information_text);
    pyglue::print(call_getter(self, f.mutual_information_getter));
    print_separators(f.separators_after_mutual_information);

    // Phase 4: visualisations, each chart shown right after its getter drew it
    print_heading("Phase 4 : Visualizations");
    for (const Step& step : f.console_visuals) {
        if (step.op == Op::Print) {
            pyglue::print(step.text);
        } else {
            call_getter(self, step.text);
            module_global(f, "plt").attr("show")();
        }
    }
}

// Prints a (name, value) sequence as a two-column table.
inline void print_pairs(const Family& f, py::handle pairs, const char* value_title) {
    py::list headers;
    headers.append("Feature");
    headers.append(value_title);
    pyglue::print(module_global(f, "tabulate")(pairs, py::arg("headers") = headers,
                                     py::arg("tablefmt") = "orgtbl"));
}

// ---------------------------------------------------------------- Markdown report

inline void run_step(Document& doc, const Step& step) {
    switch (step.op) {
        case Op::H1: doc.header(1, step.text); break;
        case Op::H2: doc.header(2, step.text); break;
        case Op::H3: doc.header(3, step.text); break;
        case Op::Paragraph: doc.paragraph(step.text); break;
        case Op::ParagraphKw: doc.paragraph_kw(step.text); break;
        case Op::Line: doc.line(step.text); break;
        case Op::LineKw: doc.line_kw(step.text); break;
        case Op::Blank: doc.blank(); break;
        default: raise(PyExc_RuntimeError, "not a document step");
    }
}

// Draws one chart through its getter and saves it beside the document (the
// figure the getter opened), then links it; a chart that could not be drawn is
// a sentence instead.
inline void draw_chart(py::object self, const Family& f, Document& doc, const Chart& chart,
                       const py::str& suffix, reporting::WrittenFiles& written) {
    py::str path = format(chart.image, suffix);
    const bool saved = reporting::save_new_chart(
        module_global(f, "plt"), [&] { return call_getter(self, chart.getter); }, path, written);
    if (!saved) {
        doc.line(format("``Note`` : The {} could not be drawn from the given inputs.", chart.name));
    } else if (chart.label) {
        doc.line(doc.inline_image(chart.label, path));
    } else {
        py::str image_a_html_code("<img align=\"left\" src=\"{}\" title=\"Actual\"/>");
        py::str image_b_html_code(
            "<img align=\"left\" src=\"{}\" title=\"Actual\" width = \"400\" height = \"400\"/>"
            "<br clear=\"all\" />");
        doc.line(py::str(text_of(image_a_html_code.attr("format")(path)) +
                         text_of(image_b_html_code.attr("format")(chart.illustration))));
    }
}

// The report's files: its document and its charts under ./Reports. The
// logistic and tree reports share their chart names.
inline reporting::ReportFiles report_files(const Family& f) {
    reporting::ReportFiles files{"Reports", "./Reports", {std::string(f.file_base) + "{}.md"}};
    for (const Step& step : f.markdown_visuals)
        if (step.op == Op::Draw) files.templates.push_back(step.chart.image);
    return files;
}

inline void document_report(py::object self, const Family& f) {
    self.attr("target_type") = py::str(f.target_type);
    py::str stamp =
        module_global(f, "datetime").attr("now")().attr("strftime")("_%d_%m_%Y__%H-%M-%S");
    py::object os = module_global(f, "os");
    const reporting::ReportFiles files = report_files(f);
    reporting::ensure_folder(os, files);
    py::str suffix = reporting::free_suffix(os, files, stamp);
    py::object file_name = os.attr("path").attr("join")(py::str(f.file_base + text_of(suffix)));
    Document doc(module_global(f, "MdUtils")(py::arg("file_name") = file_name, py::arg("title") = f.title));

    // Phase 1: nature of the data
    doc.header(1, "Phase 1 - Nature of Data :");
    doc.header(2, "Sparsity Check :");
    py::object sparsity = call_getter(self, "get_check_sparsity");
    if (is_empty_sentinel(sparsity)) {
        doc.paragraph("There are no sparse columns in the given data.");
    } else {
        doc.paragraph(format("The columns {} has more than 40 percentage missing values. These "
                             "columns are sparse and it is recommended to remove these columns",
                             code_span(join_names(sparsity))));
    }
    if (f.markdown_distribution) f.markdown_distribution(self, f, doc);

    doc.header(2, "Correlation Checks :");
    py::object correlation = call_getter(self, "get_intra_correlation");
    for (const char* text : f.correlation_paragraphs) doc.paragraph(text);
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

    doc.header(3, "Correlation with Target :");
    py::object target = call_getter(self, "get_target_correlation");
    if (eq_true(target.attr("shape")[py::int_(0)], py::int_(0))) {
        doc.paragraph("There are no columns in the given data that has correlation with the target "
                      "in the specified range.");
    } else {
        doc.line("A summary of table is generated below that recommends some columns to be "
                 "removed which performs different test based on the type of variables and "
                 "relation between them");
        doc.blank();
        frame_table(doc, target,
                    {"Method used", "Linearity relation with target", "Column Type", "Target Type",
                     "Columns to Remove"});
    }

    type_columns(self, f);
    if (chi_square_section(self)) {
        doc.header(3, "Chi square");
        doc.paragraph("The chi square scores between the categorical columns are listed below. If "
                      "the score is below 0.05, the features are dependant on each other and can "
                      "be removed.");
        doc.blank();
        py::object chi = call_getter(self, "get_chi_square");
        if (chi.is_none()) {
            doc.paragraph(kChiSquareUnavailable);
        } else {
            frame_table(doc, chi,
                        {"Categorical Column 1", "Categorical Column 2", "Chi square value"});
        }
    }

    // Phase 2: model validation
    doc.header(1, "Phase 2 - Model Validation :");
    doc.paragraph_kw("This phase provides a quantitative measure of agreement between the "
                     "prediction and the real observation.");
    doc.blank();
    py::list cells;
    cells.append("Method");
    cells.append("Result");
    cells.append("Generic Recommendation");
    for (const MetricRow& row : f.document_metrics) {
        cells.append(py::str(row.method));
        cells.append(reporting::cell(call_getter(self, row.getter)));
        cells.append(row.from_constant ? module_global(f, row.recommendation)
                                       : py::object(py::str(row.recommendation)));
    }
    doc.table(3, py::int_(f.document_metrics.size() + 1), cells);

    // Phase 3: prediction analysis
    doc.header(1, "Phase 3 - Prediction Analysis :");
    doc.header(2, "Mutual Information Test :");
    doc.paragraph(f.mutual_information_paragraph);
    doc.blank();
    frame_table(doc, call_getter(self, f.mutual_information_getter),
                {"Features", "Mutual Information Score"});

    // Phase 4: visualisations, then the document, written once at the end. A
    // report that fails on the way leaves nothing of itself under ./Reports:
    // neither the charts saved so far nor a document cut short.
    py::str path = format((std::string(f.file_base) + "{}.md").c_str(), suffix);
    reporting::write_or_roll_back(os, [&](reporting::WrittenFiles& written) {
        doc.header(1, "Phase 4 - Visualizations :");
        for (const Step& step : f.markdown_visuals) {
            if (step.op == Op::Draw) {
                draw_chart(self, f, doc, step.chart, suffix, written);
            } else {
                run_step(doc, step);
            }
        }
        written.add(path);  // the document's own file, from its first byte
        doc.write();
    });

    // Shown in the notebook.
    if (truth(os.attr("path").attr("isfile")(path))) {
        module_global(f, "display")(module_global(f, "Markdown")(path));
    }
}

// Phase 4 of the two classification documents: the confusion matrix, then the
// K-S, ROC and AUC charts, each beside its illustration.
inline std::vector<Step> classification_visuals(const char* ks_illustration,
                                                const char* roc_illustration,
                                                const char* auc_illustration) {
    return {
        md_step(Op::H2, "Confusion Matrix :"),
        md_step(Op::Paragraph,
                "A confusion matrix is a summary of prediction results on a classification "
                "problem. The number of correct and incorrect predictions are summarized with "
                "count values and broken down by each class. It provides accurate insight into "
                "how correctly the model has classified the classes depending upon the data fed "
                "or how the classes are misclassified."),
        md_step(Op::Line,
                "``Recommendation`` : True positive and True Negative should be always higher, "
                "the diagonal sum should be above 85%"),
        draw_step({"get_confusion_matrix", "./Reports/confusion_matrix{}.png", "Confusion Matrix",
                   nullptr, "confusion matrix"}),
        md_step(Op::Line,
                "``True Positive``  : You predicted positive and it's true.                  "
                "``True Negative``  : You predicted negative and it's true."),
        md_step(Op::Line,
                "``False Positive`` : You predicted positive and it's false.                 "
                "``False Negative`` : You predicted negative and it's false."),

        md_step(Op::H2, "K-S Plot :"),
        md_step(Op::Paragraph,
                "The K-S statistic plot, or the Kolmogorov Smirnov statistic plot, is a plot that "
                "tells you whether the model gets confused when it comes to predicting the "
                "different labels in your dataset."),
        md_step(Op::Blank),
        md_step(Op::Line,
                "``Recommendation`` : When the K-S value drops below 0.1, it indicates that the "
                "model's fit is not significant in distinguishing classes. It is recommended to "
                "hypertune or try other modelling approaches."),
        draw_step({"get_ks_plot", "./Reports/ks_chart{}.png", nullptr, ks_illustration,
                   "K-S chart"}),

        md_step(Op::H2, "ROC Curve :"),
        md_step(Op::Paragraph,
                "The Receiver Operator Characteristic (ROC) curve is an evaluation metric for "
                "binary classification problems. It is a probability curve that plots the TPR "
                "against FPR at various threshold values and essentially separates the signal "
                "from the noise."),
        md_step(Op::Blank),
        md_step(Op::Line,
                "``Recommendation`` : It is recommended that curves should not be closer to the "
                "baseline diagonal. If it's closer then the model will not be accurate"),
        draw_step({"get_roc", "./Reports/roc_curve{}.png", nullptr, roc_illustration,
                   "ROC curve"}),

        md_step(Op::H2, "AUC Curve :"),
        md_step(Op::Paragraph,
                "The Area Under the Curve (AUC) is the measure of the ability of a classifier to "
                "distinguish between classes and is used as a summary of the ROC curve."),
        md_step(Op::Blank),
        md_step(Op::Line,
                "``Recommendation`` : It is recommended to have the AUC in range of 0.5 to 1 and "
                "if so there is a high chance that the classifier will be able to distinguish the "
                "positive class values from the negative class values."),
        md_step(Op::Line,
                "``Tips`` : When AUC=0.5, the classifier is either predicting random class or "
                "constant class for all the data points."),
        draw_step({"get_auc", "./Reports/auc_curve{}.png", nullptr, auc_illustration,
                   "AUC curve"}),
        md_step(Op::Blank),
    };
}

// ---------------------------------------------------------------- dispatcher

// Console report when print_report == True, then (read only afterwards) the
// Markdown report when markdown_report == True.
inline void dispatch(py::object self, const Family& f) {
    if (is_true(self.attr("print_report"))) module_global(f, "print_report")(self);
    if (is_true(self.attr("markdown_report"))) module_global(f, "markdown_report")(self);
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
