// Checks that gave no result: asking a getter, and the sentence a section
// writes in place of what the check would have shown.
#include "pyglue/failures.hpp"
#include "pyglue/pyglue.hpp"
#include "reporting/reporting.hpp"

namespace reporting {

std::string sentence_end(const std::string& text) {
    if (!text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?')) return text;
    return text + ".";
}

Answer ask(py::handle routine, const char* getter) {
    pyglue::forget_failure(routine, getter);
    Answer answer{py::getattr(routine, getter)(), ""};
    if (answer.missing()) {
        auto noted = pyglue::noted_failure(routine, getter);
        answer.why = noted ? *noted : "its getter gave no result";
    }
    return answer;
}

std::string not_computed(const std::string& subject, const std::string& why) {
    return subject + " could not be computed: " + sentence_end(why);
}

py::str not_computed_note(const std::string& subject, const std::string& why) {
    return py::str("``Note`` : " + escape_markdown(subject) + " could not be computed: " +
                   escape_markdown(sentence_end(why)));
}

}  // namespace reporting
