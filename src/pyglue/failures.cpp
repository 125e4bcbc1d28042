#include "pyglue/failures.hpp"

#include <pybind11/detail/internals.h>
#include <pythread.h>

#include <cstdint>
#include <deque>
#include <unordered_map>

namespace pyglue {

namespace {

struct Note {
    std::uintptr_t owner = 0;
    std::string getter;
    std::string reason;
};

// Shared by every module of the process (each links its own copy of this
// library); read and written with the interpreter's lock held. Each thread
// keeps its latest notes, at most kKept, so that notes nobody reads (a
// notebook asking getters in a loop) cannot pile up.
constexpr std::size_t kKept = 32;
struct Notes {
    std::unordered_map<unsigned long, std::deque<Note>> by_thread;
};

Notes& notes() { return py::get_or_create_shared_data<Notes>("quorvia.pyglue.failure_notes.v1"); }

std::uintptr_t address(py::handle o) { return reinterpret_cast<std::uintptr_t>(o.ptr()); }

// One line of text, whatever the message holds (text that UTF-8 cannot
// hold is shown with backslash escapes).
std::string one_line(py::handle text) {
    py::object bytes = py::str(text).attr("encode")("utf-8", "backslashreplace");
    std::string s = bytes.cast<std::string>();
    std::string out;
    out.reserve(s.size());
    for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

void note_failure(py::handle owner, const std::string& getter, const std::string& reason) {
    std::deque<Note>& kept = notes().by_thread[PyThread_get_thread_ident()];
    kept.push_back(Note{address(owner), getter, reason});
    if (kept.size() > kKept) kept.pop_front();
}

void clear_failure() { notes().by_thread.erase(PyThread_get_thread_ident()); }

void forget_failure(py::handle owner, const std::string& getter) {
    auto& by_thread = notes().by_thread;
    auto it = by_thread.find(PyThread_get_thread_ident());
    if (it == by_thread.end()) return;
    std::deque<Note>& kept = it->second;
    for (auto note = kept.begin(); note != kept.end();) {
        note = (note->owner == address(owner) && note->getter == getter) ? kept.erase(note) : note + 1;
    }
}

std::optional<std::string> noted_failure(py::handle owner, const std::string& getter) {
    auto& by_thread = notes().by_thread;
    auto it = by_thread.find(PyThread_get_thread_ident());
    if (it == by_thread.end()) return std::nullopt;
    for (auto note = it->second.rbegin(); note != it->second.rend(); ++note)
        if (note->owner == address(owner) && note->getter == getter) return note->reason;
    return std::nullopt;
}

std::string error_message(py::error_already_set& e) {
    std::string message;
    std::string type_name = "error";
    try {
        type_name = one_line(py::type::handle_of(e.value()).attr("__name__"));
        message = one_line(e.value());
    } catch (py::error_already_set& inner) {
        if (!is_exception(inner)) throw;  // an interrupt is not a message
        // str() of the error failed: its type name has to do
    }
    return message.empty() ? type_name : message;
}

}  // namespace pyglue
