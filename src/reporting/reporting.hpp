// Reporting: the pieces every Markdown report of the package is built from.
//
// The validation reports (./Reports) and the enactment reports
// (./Enacting_Reports) write one Markdown document with chart images beside
// it and render it in the notebook. What they share lives here; what they say
// lives in their modules. A report reads its library names (os, plt, MdUtils,
// ...) in its own module's namespace when it uses them and hands them in, so
// that patching them in that module takes effect.
//
// Text from the caller's data
//   text_of(o)             str(o) as UTF-8 (pyglue's); text UTF-8 cannot hold
//                          raises the interpreter's UnicodeEncodeError.
//   escape_markdown(s)     caller text shown as written in a rendered document.
//   code_span(names)       names shown as code inside a sentence.
//   cell(value)            a table cell: numbers and None as they are, anything
//                          else escaped text.
//   join_names(names)      ",".join(str(name) for name in names): names that are
//                          not text (integers, tuples) as Python writes them;
//                          TypeError for None. is_empty_sentinel(result) tests a check's
//                          or removal step's result against "Empty_list".
//
// The document
//   Document doc(MdUtils(file_name=..., title=...));
//   doc.header(1, "..."); doc.paragraph(text); doc.line(text); doc.blank();
//   doc.table(columns, rows, cells); doc.inline_image(label, path); doc.write();
//   The *_kw forms pass the text by keyword. frame_table(doc, frame, columns)
//   and pairs_table(doc, pairs, ...) write a table of a frame's named columns or
//   of (name, value) pairs, every cell through cell(). image_pair(doc, tag_a,
//   src_a, tag_b, src_b) writes two HTML image tags side by side on one line
//   (each tag template's "{}" takes its image's address): a chart beside its
//   illustration, or before beside after.
//
// Files: a report names its folder and every file it may write
//   ReportFiles files{"Reports", "./Reports", {"./Reports/Report{}.md", "./Reports/chart{}.png"}};
//   ensure_folder(os, files);
//       os.mkdir when os.listdir() lacks the folder; a folder that another
//       report makes in the meantime is taken as it is.
//   ClaimedFiles claimed(os, files, stamp);
//       Claims every file of the report under one suffix, the first of
//       stamp, stamp_2, stamp_3, ... under which it can create all of them
//       anew (exclusive creation: os.open with O_CREAT | O_EXCL). A name that
//       exists already, made by an earlier report or by one running at the
//       same moment in another process or thread, moves the report on to the
//       next suffix, so that reports started in the same second never write
//       over one another's files. claimed.suffix() is the suffix taken.
//   claimed.add(path);   before the report starts writing one of its files
//   claimed.keep();      when the report is whole: the files it wrote stay,
//                        the names it claimed and did not use are given back
//       Until keep(), leaving the scope (a failure of any kind,
//       KeyboardInterrupt included) removes every file the claim created, and
//       those only: a report cut short leaves nothing of itself behind,
//       neither charts saved so far nor half a document, and never removes a
//       file of another report.
//
// Charts
//   bool saved = save_new_chart(plt, draw, path, claimed);
//       Calls draw() (a chart getter) and saves the figure it opened and left
//       current under `path` (cropped to a tight bounding box, so that labels,
//       titles and legends drawn past the figure's edges stay in the image),
//       adding the path to `claimed`, then closes the
//       figures the getter opened. A getter that returned None, or opened no
//       figure of its own, has drawn nothing worth keeping: the figures it
//       opened are closed unsaved, the current figure (someone else's) is left
//       alone, and the result is false, for the report to say the chart could
//       not be drawn.
//   doc.line(chart_not_drawn("K-S chart", why));
//       "``Note`` : The K-S chart could not be drawn from the given inputs: <why>.",
//       the line that stands in for such a chart (without a reason, it ends
//       at "inputs.").
//
// Checks that gave no result
//   Answer a = ask(routine, "get_check_sparsity");
//       Calls the getter. When it returns None, a.why holds the reason the
//       getter noted (pyglue/failures.hpp: the reason of its printed line), or
//       a plain "its getter gave no result" for a getter that noted none.
//   not_computed("The sparsity check", why)       console sentence:
//       "The sparsity check could not be computed: <why>."
//   not_computed_note("The sparsity check", why)  document line, escaped:
//       "``Note`` : The sparsity check could not be computed: <why>."
//   A section whose getter gave None says so in one such sentence, in place of
//   what it would have shown, and the report goes on with the next section.
//
// The validation reports use all of it: see the classes Report and Charts in
// src/quorvia/validations/routines/review_pieces.hpp.
#pragma once

#include "pyglue/pyglue.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace reporting {

namespace py = pybind11;

// ---------------------------------------------------------------- text

using pyglue::text_of;
std::string escape_markdown(const std::string& s);
std::string code_span(const std::string& names);
py::object cell(py::handle value);
std::string join_names(py::handle names);  // str() of each name
bool is_empty_sentinel(py::handle result);

// ---------------------------------------------------------------- document

// An MdUtils document, written once at the end.
class Document {
public:
    explicit Document(py::object md) : md_(std::move(md)) {}

    void header(int level, const char* title);
    void paragraph(const py::str& text);
    void paragraph_kw(const py::str& text);
    void line(const py::str& text);
    void line_kw(const py::str& text);
    void blank();
    void table(py::ssize_t columns, py::object rows, const py::list& cells);
    py::object inline_image(const char* text, const py::str& path);
    void write();

private:
    py::object md_;
};

// A table of a frame: the header row is the frame's own column labels, then
// the named cells of each row, in row order.
void frame_table(Document& doc, py::handle frame, const std::vector<const char*>& columns);

// One line of two image tags, the first tag template formatted with
// `first_src`, the second with `second_src`, nothing between them.
void image_pair(Document& doc, const char* first_tag, py::handle first_src, const char* second_tag,
                py::handle second_src);

// A table of a (name, value) sequence: the two titles, then each pair's name
// and value; an empty line first.
void pairs_table(Document& doc, py::handle pairs, const char* name_title, const char* value_title);

// ---------------------------------------------------------------- files

struct ReportFiles {
    const char* folder_entry;            // the folder's name as os.listdir() lists it
    const char* folder_path;             // the path os.mkdir() is given
    std::vector<std::string> templates;  // every file of the report, "{}" taking the suffix
};

void ensure_folder(py::handle os, const ReportFiles& files);

// The files of one report, claimed under one suffix (above).
class ClaimedFiles {
public:
    ClaimedFiles(py::object os, const ReportFiles& files, const py::str& stamp);
    ~ClaimedFiles();
    ClaimedFiles(const ClaimedFiles&) = delete;
    ClaimedFiles& operator=(const ClaimedFiles&) = delete;

    const py::str& suffix() const { return suffix_; }
    void add(const py::str& path);
    void keep();

private:
    // Removes each of `paths` that is still there; raises nothing that
    // derives from Exception.
    void remove(const std::vector<py::str>& paths) const;

    py::object os_;
    py::str suffix_;
    std::vector<py::str> claimed_;  // created by this claim, empty until written
    std::vector<py::str> written_;
    bool kept_ = false;
};

// ---------------------------------------------------------------- charts

bool save_new_chart(py::handle plt, const std::function<py::object()>& draw, const py::str& path,
                    ClaimedFiles& claimed);

py::str chart_not_drawn(const std::string& chart, const std::string& why = "");

// ---------------------------------------------------------------- checks that gave no result

struct Answer {
    py::object result;
    std::string why;  // when result is None
    bool missing() const { return result.is_none(); }
};

Answer ask(py::handle routine, const char* getter);
std::string not_computed(const std::string& subject, const std::string& why);
std::string sentence_end(const std::string& text);  // a full stop added unless it ends in one
py::str not_computed_note(const std::string& subject, const std::string& why);

}  // namespace reporting
