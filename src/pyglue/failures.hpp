// Why a computation gave no result.
//
// A getter of the routine object that cannot compute its result says why in
// one printed line and returns None. The report section that asked for it
// lives in another module and needs the same reason for its own sentence: the
// getter notes the reason here, and the section reads it right after the
// getter returned None.
//
//   forget_failure(routine, "get_mse");    // before asking
//   py::object r = routine.attr("get_mse")();
//   if (r.is_none()) auto why = noted_failure(routine, "get_mse");
//
// Notes are kept in the binding library's data that every module of the
// process shares, per thread (the latest few, newest first when read): a
// getter running on another thread cannot change what this one reads. A note
// names the object and the getter (or step) it belongs to, so a getter that
// was replaced (a stub that returns None without a word) leaves nothing to
// read; forget_failure() forgets the notes of one object's getter,
// clear_failure() all of this thread's notes.
#pragma once

#include "pyglue/pyglue.hpp"

#include <optional>
#include <string>

namespace pyglue {

void note_failure(py::handle owner, const std::string& getter, const std::string& reason);
void clear_failure();
void forget_failure(py::handle owner, const std::string& getter);
std::optional<std::string> noted_failure(py::handle owner, const std::string& getter);

// The error's own message (str of the exception) on one line: line breaks
// become blanks; an empty message gives the exception's type name. Raises
// nothing that derives from Exception.
std::string error_message(py::error_already_set& e);

// Run f. Returns its value, or nothing when it raised something deriving from
// Exception, whose message (error_message) is then left in `why`. Anything
// else propagates.
template <class F>
auto guarded(F&& f, std::string& why) -> std::optional<decltype(f())> {
    try {
        return f();
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) throw;
        why = error_message(e);
        return std::nullopt;
    } catch (std::exception& e) {
        why = e.what();
        return std::nullopt;
    }
}

}  // namespace pyglue
