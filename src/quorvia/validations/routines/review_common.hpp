// The skeleton shared by the three model validation reports (linear, logistic,
// tree): the console report and the Markdown report run the same four phases,
// and each model family fills in its own pieces through a `Family` descriptor:
// target type, metric rows, texts that differ, charts, and an optional
// distribution section.
//
// Both reports read the routine object's settings and call its getters; they
// compute nothing themselves. Module-level names (plt, tabulate, MdUtils, os,
// datetime, display, Markdown, find_columns_type and the module constants) are
// looked up in the family's module when they are used, so patching them there
// takes effect.
#pragma once

#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"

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
class Doc;

using ConsoleHook = void (*)(py::object self, const Family& family);
using MarkdownHook = void (*)(py::object self, const Family& family, Doc& doc);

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

// str(o) as UTF-8. Text that UTF-8 cannot hold (a name decoded with
// surrogateescape) raises the interpreter's UnicodeEncodeError, as writing it
// to the document or the console would.
inline std::string text_of(py::handle o) {
    py::str text(o);
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!data) throw py::error_already_set();
    return std::string(data, static_cast<std::size_t>(size));
}

// A module-level name of the family's module (then builtins), read now.
inline py::object module_global(const Family& f, const char* name) { return global(f.module, name); }

// The getter is looked up on the routine object when it is called.
inline py::object call_getter(py::handle self, const char* getter) {
    return py::getattr(self, getter)();
}

// ",".join(names): raises TypeError for None or for a name that is not text.
inline std::string join_names(py::handle names) {
    return text_of(py::str(",").attr("join")(names));
}

inline bool is_empty_sentinel(py::handle result) { return eq_true(result, py::str("Empty_list")); }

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

// While a report runs, its frame is typed once and the checks that ask for
// the typing again (the association with the target, the report's own
// chi-square section, the chi-square getter) share that result.
class TypingOnce {
   public:
    TypingOnce() : prep_(py::module_::import("quorvia.code_generation.prep_snippets")) {
        prep_.attr("_shared_typing_begin")();
    }
    ~TypingOnce() {
        // May run while an error propagates: that error is kept.
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        guard([&] { prep_.attr("_shared_typing_end")(); });
        PyErr_Restore(type, value, trace);
    }
    TypingOnce(const TypingOnce&) = delete;
    TypingOnce& operator=(const TypingOnce&) = delete;

   private:
    py::object prep_;
};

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
    TypingOnce typing_once;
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

// ---------------------------------------------------------------- Markdown text

// Text from the caller's data (column names, table cells) goes into a document
// that the notebook renders as HTML. Outside code spans it is escaped so that
// it shows as written and cannot add markup: HTML special characters become
// entities, Markdown punctuation is backslash-escaped, "|" becomes an entity
// (it would end a table cell) and line breaks become blanks.
inline std::string escape_markdown(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '|': out += "&#124;"; break;
            case '\n':
            case '\r': out += ' '; break;
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            case ']':
            case '~':
            case '$':
                out += '\\';
                out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

// Column names shown as code in a sentence. Names made of ordinary characters
// go into a ``code span`` as they are. A name with a character that could end
// the span or that a renderer might take for HTML (< > & ` or a line break)
// goes into a <code> element instead, escaped like any other text, so that it
// shows as written and adds no markup.
inline std::string code_span(const std::string& names) {
    if (names.find_first_of("<>&`\n\r") == std::string::npos) return "``" + names + "``";
    return "<code>" + escape_markdown(names) + "</code>";
}

// A table cell taken from a frame: numbers and None stay as they are (the
// document writes their text form), anything else is escaped text.
inline py::object cell(py::handle value) {
    if (value.is_none()) return py::reinterpret_borrow<py::object>(value);
    py::object number = py::module_::import("numbers").attr("Number");
    if (py::isinstance(value, number)) return py::reinterpret_borrow<py::object>(value);
    return py::str(escape_markdown(text_of(value)));
}

// ---------------------------------------------------------------- Markdown document

// The report document: an MdUtils object, written once at the end.
class Doc {
public:
    explicit Doc(py::object md) : md_(std::move(md)) {}

    void header(int level, const char* title) {
        md_.attr("new_header")(py::arg("level") = level, py::arg("title") = title);
    }
    void paragraph(const py::str& text) { md_.attr("new_paragraph")(text); }
    void paragraph_kw(const py::str& text) { md_.attr("new_paragraph")(py::arg("text") = text); }
    void line(const py::str& text) { md_.attr("new_line")(text); }
    void line_kw(const py::str& text) { md_.attr("new_line")(py::arg("text") = text); }
    void blank() { md_.attr("new_line")(); }
    void table(py::ssize_t columns, py::object rows, const py::list& cells) {
        md_.attr("new_table")(py::arg("columns") = columns, py::arg("rows") = rows,
                              py::arg("text") = cells, py::arg("text_align") = "center");
    }
    py::object inline_image(const char* text, const py::str& path) {
        return md_.attr("new_inline_image")(py::arg("text") = text, py::arg("path") = path);
    }
    void write() { md_.attr("create_md_file")(); }

    void run(const Step& step) {
        switch (step.op) {
            case Op::H1: header(1, step.text); break;
            case Op::H2: header(2, step.text); break;
            case Op::H3: header(3, step.text); break;
            case Op::Paragraph: paragraph(step.text); break;
            case Op::ParagraphKw: paragraph_kw(step.text); break;
            case Op::Line: line(step.text); break;
            case Op::LineKw: line_kw(step.text); break;
            case Op::Blank: blank(); break;
            default: raise(PyExc_RuntimeError, "not a document step");
        }
    }

private:
    py::object md_;
};

// A table of a frame: the header row is the frame's own column labels, then
// the named cells of each row, in row order.
inline void frame_table(Doc& doc, py::handle frame, const std::vector<const char*>& columns) {
    py::list cells;
    for (py::handle label : frame.attr("columns")) cells.append(cell(label));
    for (py::handle item : frame.attr("iterrows")()) {
        py::object row = py::reinterpret_borrow<py::object>(item)[py::int_(1)];
        for (const char* name : columns) cells.append(cell(row[py::str(name)]));
    }
    py::object count = frame.attr("shape")[py::int_(0)];
    py::object rows = py::reinterpret_steal<py::object>(PyNumber_Add(count.ptr(), py::int_(1).ptr()));
    if (!rows) throw py::error_already_set();
    doc.table(static_cast<py::ssize_t>(columns.size()), rows, cells);
}

// Draws one chart through its getter and saves it beside the document, adding
// the path to `saved`. The chart is the figure the getter opened and left
// current. A getter that failed (it returns None) has drawn nothing worth
// keeping, and one that opened no figure of its own has not drawn its chart:
// the current figure then belongs to someone else (the analyst, or a console
// report that left its charts open for show) and is neither saved nor closed.
// Either way the figures the getter opened are closed unsaved, and the
// document says that the chart could not be drawn.
inline void draw_chart(py::object self, const Family& f, Doc& doc, const Chart& chart,
                       const py::str& suffix, std::vector<py::str>& saved) {
    py::object plt = module_global(f, "plt");
    py::list before = plt.attr("get_fignums")();
    py::object drawn = call_getter(self, chart.getter);
    py::list opened;
    for (py::handle number : plt.attr("get_fignums")()) {
        if (!contains(before, number)) opened.append(number);
    }
    auto close_opened = [&] {
        for (py::handle number : opened) plt.attr("close")(number);
    };
    // With a figure open, gcf() returns the current one without opening another.
    const bool own_chart = !drawn.is_none() && !opened.empty() &&
                           contains(opened, plt.attr("gcf")().attr("number"));
    if (!own_chart) {
        close_opened();
        doc.line(format("``Note`` : The {} could not be drawn from the given inputs.", chart.name));
        return;
    }
    py::str path = format(chart.image, suffix);
    try {
        plt.attr("savefig")(path);
    } catch (...) {
        close_opened();
        throw;
    }
    saved.push_back(path);
    plt.attr("close")();
    close_opened();
    if (chart.label) {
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

// Report files are named by the second the report started, and the logistic
// and tree reports share their chart names: a report started in the same
// second as an earlier one would overwrite that report's files under its
// links. It takes the first of "<stamp>", "<stamp>_2", "<stamp>_3", ... under
// which none of its own files (document and charts) exists yet.
inline py::str unused_suffix(py::object os, const Family& f, const py::str& stamp) {
    py::object exists = os.attr("path").attr("exists");
    auto in_use = [&](const py::str& suffix) {
        if (truth(exists(format((std::string(f.file_base) + "{}.md").c_str(), suffix)))) return true;
        for (const Step& step : f.markdown_visuals) {
            if (step.op == Op::Draw && truth(exists(format(step.chart.image, suffix)))) return true;
        }
        return false;
    };
    py::str suffix = stamp;
    for (int n = 2; in_use(suffix); ++n) suffix = format("{}_{}", stamp, n);
    return suffix;
}

inline void document_report(py::object self, const Family& f) {
    TypingOnce typing_once;
    self.attr("target_type") = py::str(f.target_type);
    py::str stamp =
        module_global(f, "datetime").attr("now")().attr("strftime")("_%d_%m_%Y__%H-%M-%S");
    py::object os = module_global(f, "os");
    if (!contains(os.attr("listdir")(), py::str("Reports"))) os.attr("mkdir")("./Reports");
    py::str suffix = unused_suffix(os, f, stamp);
    py::object file_name = os.attr("path").attr("join")(py::str(f.file_base + text_of(suffix)));
    Doc doc(module_global(f, "MdUtils")(py::arg("file_name") = file_name, py::arg("title") = f.title));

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
        cells.append(cell(call_getter(self, row.getter)));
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
    std::vector<py::str> saved;
    try {
        doc.header(1, "Phase 4 - Visualizations :");
        for (const Step& step : f.markdown_visuals) {
            if (step.op == Op::Draw) {
                draw_chart(self, f, doc, step.chart, suffix, saved);
            } else {
                doc.run(step);
            }
        }
        saved.push_back(path);  // the document's own file, from its first byte
        doc.write();
    } catch (...) {
        for (const py::str& file : saved) {
            guard([&] {
                if (truth(os.attr("path").attr("isfile")(file))) os.attr("remove")(file);
            });
        }
        throw;
    }

    // Shown in the notebook.
    if (truth(os.attr("path").attr("isfile")(path))) {
        module_global(f, "display")(module_global(f, "Markdown")(path));
    }
}

// A (name, value) sequence as a two-column table: its header cells, then each
// pair's name and value.
inline void pairs_table(Doc& doc, py::handle pairs, const char* value_title) {
    py::ssize_t count = py::len(pairs);
    py::list cells;
    cells.append("Feature");
    cells.append(value_title);
    for (py::handle pair : pairs) {
        auto [name, value] = unpack_two(pair);
        cells.append(cell(name));
        cells.append(cell(value));
    }
    doc.blank();
    doc.table(2, py::int_(count + 1), cells);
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
