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
// line, in that order (checked when the module loads). def_snippet reads the
// text's `def` line when the module loads and defines the function under the
// text's name with pyglue::def_function (function.hpp), the one argument
// binder of the package: calls are matched to the text's parameters as Python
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

#include "pyglue/function.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace pyglue {

namespace py = pybind11;

// The name of the namespace entry that holds a module's code texts.
inline constexpr const char* kCodeTextsEntry = "__code_texts__";

// What a code text's `def` line declares: the function's name, and its
// parameters with the text's docstring as a list def_function takes.
struct SnippetDefinition {
    std::string name;
    ParameterList parameters;
};

// Reads the text (one function definition) with the interpreter's parser.
// Raises ValueError for a text that is anything else, and for parameters a
// snippet does not use (*args, **kwargs, keyword-only, positional-only) or a
// default that is not a literal.
SnippetDefinition read_snippet_definition(const char* text);

// Records `text` as the code text of `name` in the module's registry.
void register_code_text(py::module_& m, const std::string& name, const char* text);

// The code text of a snippet function, found through the function's own
// module, wherever it is registered; or, given a name (str), the text of the
// snippet of that name registered in `home` (a module's dotted name). Anything
// else raises ValueError naming what was not found.
py::str code_text(py::handle function_or_name, const char* home);
py::str code_text(py::handle function);

// Defines the snippet function of `text` in module `m`, implemented by `f`
// (one py::object parameter per parameter of the text), and registers the text.
template <class F>
py::object def_snippet(py::module_& m, const char* text, F&& f) {
    SnippetDefinition definition = read_snippet_definition(text);
    py::object function =
        def_function(m, definition.name.c_str(), std::forward<F>(f), definition.parameters);
    register_code_text(m, definition.name, text);
    return function;
}

}  // namespace pyglue
