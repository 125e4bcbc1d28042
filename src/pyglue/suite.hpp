// Loading and asserting in the shipped self-check suites.
//
// A suite imports the package functions it checks in a guarded block: a
// package that cannot be found is passed over (its cases then fail on the
// unbound names), any other import error is raised once the suite's library
// imports have run. The check methods themselves are added with def_check
// (testcase.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <utility>

namespace pyglue {

namespace py = pybind11;

// True when `e` says that a module cannot be found: a ModuleNotFoundError, or
// an ImportError whose chain of causes leads to one (as pybind11's own module
// entry reports the failed import of a module it loads).
bool module_not_found(const py::error_already_set& e);

// Runs `imports`. A module that cannot be found is passed over, after
// `on_missing` has run; another error deriving from Exception is handed back,
// for the caller to raise when its remaining imports have run; anything else
// (KeyboardInterrupt, SystemExit) propagates at once.
template <class F, class G>
std::optional<py::error_already_set> deferred_imports(F&& imports, G&& on_missing) {
    try {
        imports();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        if (!module_not_found(e)) return std::move(e);
        on_missing();
    }
    return std::nullopt;
}

template <class F>
std::optional<py::error_already_set> deferred_imports(F&& imports) {
    return deferred_imports(std::forward<F>(imports), [] {});
}

// The statement `assert holds`: AssertionError without a message, and nothing
// at all when the interpreter runs with assertions disabled (-O).
void bare_assert(bool holds);

}  // namespace pyglue
