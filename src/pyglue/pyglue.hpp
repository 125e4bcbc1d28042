// Binding toolkit shared by every quorvia module.
//
// The modules of the package behave like ordinary Python modules: they print
// through builtins.print as it is bound when a line is written, look their
// module-level names up when a function runs (so unittest.mock.patch works),
// compare with Python's ==, build classes with type() and catch only what
// derives from Exception. Everything that needs one of these semantics goes
// through the helpers below; no module re-implements them.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pyglue {

namespace py = pybind11;

// ---------------------------------------------------------------- names

// Look `name` up in the namespace of the (already imported) module `module`,
// then in builtins, at the moment of the call. Raises NameError when bound
// nowhere, as a Python global lookup does.
py::object global(const char* module, const char* name);

// `import module` bound as `alias` in the namespace of `m`.
void bind_module(py::module_& m, const char* alias, const char* module);

// `from module import name [as alias]` for each pair, in order, bound in `m`.
// A missing name raises ImportError, as the import statement does.
void bind_from(py::module_& m, const char* module,
               std::initializer_list<std::pair<const char*, const char*>> names);
void bind_from(py::module_& m, const char* module, std::initializer_list<const char*> names);

// `from module import name`, the value itself; a missing name raises
// ImportError, as the import statement does.
py::object from_import(const char* module, const char* name);

// ---------------------------------------------------------------- output

// builtins.print(*args, **kwargs), with print looked up at call time.
template <class... Args>
void print(Args&&... args) {
    py::module_::import("builtins").attr("print")(std::forward<Args>(args)...);
}

// str(o) as UTF-8. Text that UTF-8 cannot hold (a name decoded with
// surrogateescape) raises the interpreter's UnicodeEncodeError.
std::string text_of(py::handle o);

// str.format on a Python string: format("{} -> {}", a, b).
template <class... Args>
py::str format(const char* fmt, Args&&... args) {
    return py::str(fmt).attr("format")(std::forward<Args>(args)...);
}

// ---------------------------------------------------------------- Python values

// a == b through the rich comparison; the result may be an array.
py::object eq(py::handle a, py::handle b);
// a > b through the rich comparison.
py::object gt(py::handle a, py::handle b);
// bool(o); raises what __bool__ raises (an array with several elements, ...).
bool truth(py::handle o);
// bool(a == b): `x == True`, `x == None`, `x == "auto"` as Python reads them.
bool eq_true(py::handle a, py::handle b);
inline bool is_true(py::handle o) { return eq_true(o, Py_True); }
inline bool is_false(py::handle o) { return eq_true(o, Py_False); }
inline bool equals_none(py::handle o) { return eq_true(o, Py_None); }

// True when the exception currently held is an instance of Exception (so that
// KeyboardInterrupt, SystemExit and GeneratorExit pass through).
bool is_exception(const py::error_already_set& e);

// Run f. Returns its value, or nothing when it raised something deriving from
// Exception (the error is discarded). Anything else propagates.
template <class F>
auto guarded(F&& f) -> std::optional<decltype(f())> {
    try {
        return f();
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) throw;
        return std::nullopt;
    } catch (py::builtin_exception&) {
        return std::nullopt;
    } catch (std::exception&) {
        return std::nullopt;
    }
}

// Run f (returning void). True when it completed, false when it raised
// something deriving from Exception.
template <class F>
bool guard(F&& f) {
    return guarded([&] {
               f();
               return true;
           })
        .has_value();
}

// ---------------------------------------------------------------- warnings and clean-up

// Runs f where a destructor cleans up: an error that is propagating at that
// moment is kept as it is, and an error f raises (a KeyboardInterrupt too) never
// leaves the destructor, which would end the process: one deriving from
// Exception is dropped, anything else goes to sys.unraisablehook, described by
// `what`.
template <class F>
void clean_up(const char* what, F&& f) noexcept {
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    try {
        f();
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) e.discard_as_unraisable(what);
    } catch (...) {
    }
    PyErr_Restore(type, value, trace);
}

// warnings.catch_warnings(record=record), entered when made and left when it
// goes out of scope (whatever propagates, an interrupt included), so the
// analyst's warning filters and showwarning are always given back.
class WarningScope {
public:
    explicit WarningScope(bool record = false);
    ~WarningScope();
    WarningScope(const WarningScope&) = delete;
    WarningScope& operator=(const WarningScope&) = delete;

    // warnings.filterwarnings(action, message=message, category=category)
    void filter(const char* action, const char* message, py::handle category) const;
    // warnings.simplefilter(action[, category])
    void simple(const char* action, py::handle category = py::handle()) const;
    // The warnings recorded so far (record=true only).
    py::list caught() const { return caught_; }

private:
    py::object warnings_;
    py::object manager_;
    py::list caught_;
};

// ---------------------------------------------------------------- library notices

namespace detail {
// A warning scope with the library notices ignored.
class QuietNotices {
public:
    QuietNotices();

private:
    WarningScope scope_;
};
}  // namespace detail

// Runs f with the notices that the libraries raise about the package's own
// calls silenced: notices the analyst cannot act on, such as scikit-plot
// announcing the removal of plot_roc_curve, the scipy and matplotlib functions
// scikit-plot's code still calls, scikit-learn's get_feature_names, pandas'
// describe of datetime columns, matplotlib's tight layout of a figure too
// small for it and the settings of the model searches' fixed lists that
// scikit-learn and XGBoost announce as going away (the list, each notice by its message and category, is in
// pyglue.cpp). Only the library
// call inside f is quieted, never the process: every other warning f raises
// reaches the analyst, and the warning filters are as they were once f
// returns or raises. Wrap the one library call, not a whole function.
template <class F>
auto without_library_notices(F&& f) -> decltype(f()) {
    detail::QuietNotices quiet;
    return f();
}

// Silences the library notices in this whole process, for as long as it runs:
// for a worker process that runs only the package's own library calls.
void silence_library_notices();

// The name under which def_worker_start binds a module's worker start.
inline constexpr const char* kWorkerStart = "__quiet_worker__";

// Defines, in module m, the function that starts the joblib worker processes
// of without_library_notices_in_workers: it silences the library notices in
// the worker, then runs the start function the analyst's own joblib
// configuration gives its workers, if any. Bound under a dunder name, it is
// none of the module's public names; a worker finds it by that name.
void def_worker_start(py::module_& m);

namespace detail {
// joblib's configuration set for as long as this lives: process workers of
// joblib's default backend that start through `module`'s worker start. Sets
// nothing where the analyst has made joblib send work elsewhere (threads, one
// process, another backend), or where it already starts them so.
class QuietWorkers {
public:
    explicit QuietWorkers(const char* module);
    ~QuietWorkers();
    QuietWorkers(const QuietWorkers&) = delete;
    QuietWorkers& operator=(const QuietWorkers&) = delete;

private:
    py::object config_;
};
}  // namespace detail

// Runs f, a library call that hands work to joblib (a scikit-learn search with
// n_jobs), with the library notices silenced here, as without_library_notices
// does, and in the worker processes joblib starts for it. Those processes do
// not share this one's warning filters: with joblib's default backend, f's work
// goes to workers started through the worker start of `module` (a module that
// called def_worker_start when it loaded). The analyst's later joblib work
// never runs on them (joblib starts new workers when the start function
// differs), and joblib's configuration, the warning filters and the
// environment are as they were once f returns or raises.
template <class F>
auto without_library_notices_in_workers(const char* module, F&& f) -> decltype(f()) {
    detail::QuietWorkers workers(module);
    return without_library_notices(std::forward<F>(f));
}

// Raise a Python exception of the given type with the given message.
[[noreturn]] void raise(PyObject* type, const std::string& message);

// obj.<name>; where it is absent, the interpreter's AttributeError ("'<Type>'
// object has no attribute '<name>'") followed by ": " and the text advice()
// gives, which says how to set it.
[[noreturn]] void raise_missing_attribute(py::handle obj, const char* name, const std::string& advice);
template <class Advice>
py::object attribute_or_advice(py::handle obj, const char* name, Advice&& advice) {
    try {
        return obj.attr(name);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_AttributeError)) throw;
    }
    raise_missing_attribute(obj, name, advice());
}

// ---------------------------------------------------------------- classes

// type(name, bases, {"__module__": ..., "__qualname__": name, "__doc__": doc}).
// `bases` empty means (object,). Pass doc == nullptr for no documentation text.
// Its methods, `__init__` included, are defined with def_function (function.hpp).
py::object make_class(const py::module_& m, const char* name, std::vector<py::object> bases = {},
                      const char* doc = nullptr);

// ---------------------------------------------------------------- arrays

// list(values)
py::list as_list(py::handle values);

// Length of the first dimension of an object with a shape, else of len(o).
py::ssize_t first_dim(py::handle o);

// A C-contiguous float64 view (or converted copy) of o, via numpy.asarray.
// None, strings and non-numeric data raise TypeError/ValueError naming `what`.
py::array_t<double, py::array::c_style | py::array::forcecast> as_f64(py::handle o,
                                                                       const char* what);

}  // namespace pyglue
