// Code-text registry: snippet functions and the Python definitions handed to
// the notebook.
//
// A snippet function exists twice: compiled, as a function of its module, and
// as its code text, a self-contained Python definition of the same function
// (imports inside its body) that the notebook cell writer places into a cell.
// The text is the one statement of the function's name, parameters, defaults
// and documentation: def_snippet reads them from it, so they are never written
// a second time in C++.
//
// How a snippet module registers (one call per function, in the module body):
//
//     #include "pyglue/code_texts.hpp"
//
//     constexpr const char* kGiniText = R"py(def gini_index(actual, predicted):
//         """..."""
//         from sklearn.metrics import roc_auc_score
//         ...
//     )py";
//
//     py::object gini_index(py::object actual, py::object predicted) { ... }
//
//     QUORVIA_MODULE(m) {
//         pyglue::def_snippet(m, kGiniText, &gini_index);
//     }
//
// The C++ function takes one py::object per parameter of the text's `def`
// line, in that order (checked when the module loads). def_snippet binds it
// under the text's name: calls are matched to the parameters as Python
// matches them (positional or keyword, the text's defaults, the interpreter's
// messages for wrong calls); __doc__ is the text's docstring and
// inspect.signature() reads the text's parameters. The text is recorded in
// the module's namespace, under `__code_texts__` (function name -> text).
//
// Reading a text, from any module (the cell writer does this):
//
//     py::str text = pyglue::code_text(function);   // any registered snippet
//
// The registry lives in the namespaces of the snippet modules themselves:
// every extension module links its own copy of this library, so nothing in
// C++ globals could be shared between them. A function leads to its module
// (its __module__), the module's `__code_texts__` to the text.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pyglue {

namespace py = pybind11;

// The name of the namespace entry that holds a module's code texts.
inline constexpr const char* kCodeTextsEntry = "__code_texts__";

// What a code text's `def` line declares: the function's name, its
// parameters (positional or keyword; a default, or none for a required one),
// the parameter list as written, and the docstring.
struct SnippetSignature {
    struct Parameter {
        std::string name;
        py::object default_value;  // null: required
    };
    std::string name;
    std::vector<Parameter> parameters;
    std::string parameter_list;  // "dataframe, unique_no_threshold=None"
    py::object doc;              // str, or None
};

// Reads the text (one function definition) with the interpreter's parser.
// Raises ValueError for a text that is anything else, and for parameters a
// snippet does not use (*args, **kwargs, keyword-only, positional-only) or a
// default that is not a literal.
SnippetSignature read_snippet_signature(const char* text);

// The values of the parameters for one call, in parameter order, or the
// interpreter's TypeError for a call that does not match them.
std::vector<py::object> bind_call(const SnippetSignature& signature, const py::args& args,
                                  const py::kwargs& kwargs);

// Records `text` as the code text of `name` in the module's registry.
void register_code_text(py::module_& m, const std::string& name, const char* text);

// The code text of a snippet function, found through the function's own
// module, wherever it is registered; or, given a name (str), the text of the
// snippet of that name registered in `home` (a module's dotted name). Anything
// else raises ValueError naming what was not found.
py::str code_text(py::handle function_or_name, const char* home);
py::str code_text(py::handle function);

namespace detail {
template <class F, std::size_t... I>
py::object call_with(F f, const std::vector<py::object>& values, std::index_sequence<I...>) {
    return py::object(f(values[I]...));
}
py::cpp_function make_snippet(const py::module_& m, const SnippetSignature& signature,
                              std::function<py::object(const std::vector<py::object>&)> body);
}  // namespace detail

// Defines the snippet function of `text` in module `m`, implemented by `f`
// (one py::object parameter per parameter of the text), and registers the text.
template <class R, class... A>
void def_snippet(py::module_& m, const char* text, R (*f)(A...)) {
    static_assert((std::is_same_v<std::decay_t<A>, py::object> && ...),
                  "a snippet function takes one py::object per parameter");
    SnippetSignature signature = read_snippet_signature(text);
    if (signature.parameters.size() != sizeof...(A)) {
        throw std::runtime_error("the code text of " + signature.name + " declares " +
                                 std::to_string(signature.parameters.size()) +
                                 " parameters; its function takes " +
                                 std::to_string(sizeof...(A)));
    }
    py::cpp_function function = detail::make_snippet(
        m, signature, [f](const std::vector<py::object>& values) {
            return detail::call_with(f, values, std::index_sequence_for<A...>{});
        });
    m.add_object(signature.name.c_str(), function);
    register_code_text(m, signature.name, text);
}

}  // namespace pyglue
