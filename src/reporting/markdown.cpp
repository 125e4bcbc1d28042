// Caller text in a rendered document, the document wrapper and its tables.
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"
#include "reporting/reporting.hpp"

namespace reporting {


// Outside code spans caller text is escaped so that it shows as written and
// cannot add markup: HTML special characters become entities, Markdown
// punctuation is backslash-escaped, "|" becomes an entity (it would end a
// table cell) and line breaks become blanks.
std::string escape_markdown(const std::string& s) {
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

// Names made of ordinary characters go into a ``code span`` as they are. A
// name with a character that could end the span or that a renderer might take
// for HTML (< > & ` or a line break) goes into a <code> element instead,
// escaped like any other text.
std::string code_span(const std::string& names) {
    if (names.find_first_of("<>&`\n\r") == std::string::npos) return "``" + names + "``";
    return "<code>" + escape_markdown(names) + "</code>";
}

py::object cell(py::handle value) {
    if (value.is_none()) return py::reinterpret_borrow<py::object>(value);
    py::object number = py::module_::import("numbers").attr("Number");
    if (py::isinstance(value, number)) return py::reinterpret_borrow<py::object>(value);
    return py::str(escape_markdown(text_of(value)));
}

std::string join_names(py::handle names) {
    if (names.is_none()) pyglue::raise(PyExc_TypeError, "can only join an iterable");
    std::string joined;
    bool first = true;
    for (py::handle name : names) {
        if (!first) joined += ',';
        joined += text_of(name);
        first = false;
    }
    return joined;
}

bool is_empty_sentinel(py::handle result) { return pyglue::eq_true(result, py::str("Empty_list")); }

void Document::header(int level, const char* title) {
    md_.attr("new_header")(py::arg("level") = level, py::arg("title") = title);
}
void Document::paragraph(const py::str& text) { md_.attr("new_paragraph")(text); }
void Document::paragraph_kw(const py::str& text) { md_.attr("new_paragraph")(py::arg("text") = text); }
void Document::line(const py::str& text) { md_.attr("new_line")(text); }
void Document::line_kw(const py::str& text) { md_.attr("new_line")(py::arg("text") = text); }
void Document::blank() { md_.attr("new_line")(); }
void Document::table(py::ssize_t columns, py::object rows, const py::list& cells) {
    md_.attr("new_table")(py::arg("columns") = columns, py::arg("rows") = std::move(rows),
                          py::arg("text") = cells, py::arg("text_align") = "center");
}
py::object Document::inline_image(const char* text, const py::str& path) {
    return md_.attr("new_inline_image")(py::arg("text") = text, py::arg("path") = path);
}
void Document::write() { md_.attr("create_md_file")(); }

void frame_table(Document& doc, py::handle frame, const std::vector<const char*>& columns) {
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

void image_pair(Document& doc, const char* first_tag, py::handle first_src, const char* second_tag,
                py::handle second_src) {
    doc.line(py::str(pyglue::format(first_tag, first_src) + pyglue::format(second_tag, second_src)));
}

void pairs_table(Document& doc, py::handle pairs, const char* name_title, const char* value_title) {
    py::ssize_t count = py::len(pairs);
    py::list cells;
    cells.append(name_title);
    cells.append(value_title);
    for (py::handle pair : pairs) {
        auto items = pyglue::unpack(pair, 2);
        cells.append(cell(items[0]));
        cells.append(cell(items[1]));
    }
    doc.blank();
    doc.table(2, py::int_(count + 1), cells);
}

}  // namespace reporting
