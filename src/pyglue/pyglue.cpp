/*
 * Implements the binding helpers: name lookup and import binding done through the interpreter on
 * each call, UTF-8 text, Python comparison and truth, raising, classes built with type(), warning
 * scopes, silencing of the listed library notices, and conversion of array-likes to float64. The
 * notice table feeds both the scoped filters of QuietNotices and the process-wide filters a worker
 * start installs. QuietWorkers replaces joblib's active loky backend with one whose workers start
 * through a module's worker start, which def_worker_start binds.
 */
#include "pyglue/pyglue.hpp"

#include "pyglue/function.hpp"

namespace pyglue {

py::object global(const char* module, const char* name) {
    // The module's __dict__ is read on every call, so a name rebound later (by
    // unittest.mock.patch, for one) is the one returned.
    py::dict ns = py::module_::import(module).attr("__dict__");
    if (ns.contains(name)) return ns[name];
    py::dict builtins = py::module_::import("builtins").attr("__dict__");
    if (builtins.contains(name)) return builtins[name];
    // raise is [[noreturn]], so control never reaches the end of the function without a value.
    raise(PyExc_NameError, "name '" + std::string(name) + "' is not defined");
}

void bind_module(py::module_& m, const char* alias, const char* module) {
    // The import runs while binding, so a library that is not installed raises its own
    // ModuleNotFoundError out of the module body.
    m.attr(alias) = py::module_::import(module);
}

py::object from_import(const char* module, const char* name) {
    py::module_ source = py::module_::import(module);
    // Checked with hasattr, so only names that are attributes of the imported module count as
    // importable.
    if (!py::hasattr(source, name)) {
        raise(PyExc_ImportError, "cannot import name '" + std::string(name) + "' from '" +
                                     std::string(module) + "'");
    }
    return source.attr(name);
}

void bind_from(py::module_& m, const char* module,
               std::initializer_list<std::pair<const char*, const char*>> names) {
    // Each pair is (source name, alias); a missing name stops the loop with the earlier aliases
    // already bound.
    for (const auto& [name, alias] : names) m.attr(alias) = from_import(module, name);
}

void bind_from(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    for (const char* name : names) m.attr(name) = from_import(module, name);
}

std::string text_of(py::handle o) {
    // py::str calls str() on o, so errors from its __str__ propagate; the UTF-8 buffer belongs to
    // that str and is copied, with size keeping any embedded NUL bytes.
    py::str text(o);
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!data) throw py::error_already_set();
    return std::string(data, static_cast<std::size_t>(size));
}

static py::object richcompare(py::handle a, py::handle b, int op) {
    PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), op);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::object eq(py::handle a, py::handle b) { return richcompare(a, b, Py_EQ); }
py::object gt(py::handle a, py::handle b) { return richcompare(a, b, Py_GT); }

bool truth(py::handle o) {
    // -1 means __bool__ raised, as a numpy array of several elements does with ValueError.
    int r = PyObject_IsTrue(o.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// eq may return an array, which truth refuses when it has several elements, so this suits scalar
// comparisons such as x == None or x == "auto".
bool eq_true(py::handle a, py::handle b) { return truth(eq(a, b)); }

bool is_exception(const py::error_already_set& e) { return e.matches(PyExc_Exception); }

void raise(PyObject* type, const std::string& message) {
    // The error indicator is set first so that the error_already_set thrown next captures this
    // exception.
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

void raise_missing_attribute(py::handle obj, const char* name, const std::string& advice) {
    // For example, a DataFrame without 'model' gives "'DataFrame' object has no attribute 'model':
    // " followed by the advice.
    raise(PyExc_AttributeError, "'" + text_of(py::type::of(obj).attr("__name__")) + "' object has no attribute '" +
                                    name + "': " + advice);
}

py::object make_class(const py::module_& m, const char* name, std::vector<py::object> bases,
                      const char* doc) {
    // An empty bases list still gets a one-slot tuple, filled with object below.
    py::tuple base_tuple(bases.empty() ? 1 : bases.size());
    if (bases.empty()) {
        base_tuple[0] = py::module_::import("builtins").attr("object");
    } else {
        for (size_t i = 0; i < bases.size(); ++i) base_tuple[i] = bases[i];
    }
    py::dict ns;
    // Setting __module__ and __qualname__ makes the class report m and name as a class statement
    // in m would; a null doc leaves __doc__ None.
    ns["__module__"] = m.attr("__name__");
    ns["__qualname__"] = py::str(name);
    ns["__doc__"] = doc ? py::object(py::str(doc)) : py::object(py::none());
    py::object type = py::module_::import("builtins").attr("type");
    return type(py::str(name), base_tuple, ns);
}

namespace {

// Notices the libraries raise about the package's own calls, each by a
// pattern of the start of its message and its category.
struct LibraryNotice {
    const char* message;
    const char* category;
};

// Each message is a regular expression that warnings.filterwarnings matches against the start of
// the warning text, which is why dots and backticks' neighbours are escaped.
constexpr LibraryNotice kLibraryNotices[] = {
    // scikit-plot's ROC chart announces its own removal on every call,
    {"Function plot_roc_curve is deprecated", "FutureWarning"},
    // and its code calls scipy's interp and matplotlib's get_cmap, both going away
    // (matplotlib's notice derives from DeprecationWarning);
    {"scipy\\.interp is deprecated", "DeprecationWarning"},
    {"The get_cmap function was deprecated", "DeprecationWarning"},
    // importing scikit-plot imports its old module layout, which announces its end.
    {"This module was deprecated in version 0\\.3\\.0", "DeprecationWarning"},
    // scikit-learn's get_feature_names, which the one-hot encoder calls;
    {"Function get_feature_names is deprecated", "FutureWarning"},
    // pandas' describe, which the numerical summary calls, of datetime columns.
    {"Treating datetime data as categorical rather than numeric in `\\.describe` is deprecated",
     "FutureWarning"},
    // The model searches' fixed lists: scikit-learn's `normalize` of a linear
    // regression and its note that penalty='none' leaves C unused, XGBoost's
    // `use_label_encoder` and its early stopping given to fit.
    {"'normalize' was deprecated in version 1\\.0", "FutureWarning"},
    {"Setting penalty='none' will ignore the C and l1_ratio parameters", "UserWarning"},
    {"`use_label_encoder` is deprecated", "UserWarning"},
    {"`early_stopping_rounds` in `fit` method is deprecated", "UserWarning"},
};

// add(message, category) for each notice.
template <class Add>
void each_notice(Add&& add) {
    py::dict builtins = py::module_::import("builtins").attr("__dict__");
    // Categories are looked up by name in builtins, so each entry must name a builtin warning
    // class.
    for (const LibraryNotice& notice : kLibraryNotices) add(notice.message, builtins[notice.category]);
}

// Runs in a loky worker as its initializer: notices are silenced for the whole worker, then the
// analyst's initializer, if any, is called with the initargs QuietWorkers packed alongside it.
void start_quiet_worker(py::object initializer, py::object initargs) {
    silence_library_notices();
    if (!initializer.is_none()) initializer(*initargs);
}

}  // namespace

void silence_library_notices() {
    py::module_ warnings = py::module_::import("warnings");
    each_notice([&](const char* message, py::handle category) {
        // filterwarnings inserts each filter at the front, so these ignores win over filters
        // installed earlier, for the rest of the process.
        warnings.attr("filterwarnings")("ignore", py::arg("message") = message, py::arg("category") = category);
    });
}

void def_worker_start(py::module_& m) {
    // The defaults let the start be called with no arguments, meaning no analyst initializer.
    def_function(m, kWorkerStart, &start_quiet_worker, py::arg("initializer") = py::none(),
                 py::arg("initargs") = py::tuple());
}

namespace detail {

QuietNotices::QuietNotices() {
    // The filters land inside scope_'s catch_warnings context, so they disappear when the
    // QuietNotices is destroyed.
    each_notice([&](const char* message, py::handle category) { scope_.filter("ignore", message, category); });
}

QuietWorkers::QuietWorkers(const char* module) {
    py::module_ parallel = py::module_::import("joblib.parallel");
    // joblib has no process backend where multiprocessing is not available.
    py::object loky = parallel.attr("BACKENDS").attr("get")("loky");
    py::object active = parallel.attr("get_active_backend")()[py::int_(0)];
    // Only a backend whose exact type is the registered loky class is replaced; threads,
    // sequential work, subclasses and other backends leave the configuration alone.
    if (loky.is_none() || !py::type::handle_of(active).is(loky)) return;
    // Looked up in that module's namespace, so def_worker_start must have run when it loaded,
    // otherwise NameError is raised here.
    py::object start = global(module, kWorkerStart);
    py::dict settings(active.attr("backend_kwargs"));  // a copy
    py::object theirs = settings.attr("get")("initializer", py::none());
    // A nested call finds this start already installed and sets nothing more, leaving config_
    // empty.
    if (theirs.is(start)) return;
    // initargs is read before initializer is overwritten: initializer f with initargs (1,) becomes
    // initializer start with initargs (f, (1,)), and the worker then calls f(1).
    settings["initargs"] = py::make_tuple(theirs, settings.attr("get")("initargs", py::tuple()));
    settings["initializer"] = start;
    // The new backend keeps the active one's nesting level and thread cap along with every other
    // keyword setting it was made with.
    py::object backend = loky(py::arg("nesting_level") = active.attr("nesting_level"),
                              py::arg("inner_max_num_threads") = active.attr("inner_max_num_threads"), **settings);
    // Set when made; unregister() sets the configuration it found back.
    config_ = py::module_::import("joblib").attr("parallel_config")(py::arg("backend") = backend);
}

QuietWorkers::~QuietWorkers() {
    // config_ stays empty after any early return in the constructor, so only a configuration
    // actually set is unregistered.
    if (config_) clean_up("setting joblib's configuration back", [&] { config_.attr("unregister")(); });
}

}  // namespace detail

WarningScope::WarningScope(bool record) : warnings_(py::module_::import("warnings")) {
    py::object manager = warnings_.attr("catch_warnings")(py::arg("record") = record);
    py::object entered = manager.attr("__enter__")();
    // With record=true __enter__ returns the list collecting warnings; otherwise caught_ stays an
    // empty list.
    if (record) caught_ = entered;
    // manager_ is stored only after __enter__ succeeded; if it raises, the constructor fails, no
    // destructor runs and __exit__ is never called on a manager that was not entered.
    manager_ = std::move(manager);
}

WarningScope::~WarningScope() {
    // __exit__ with three Nones restores the filters and showwarning saved on entry, whatever
    // ended the scope; clean_up preserves an error already propagating.
    clean_up("leaving a warning scope", [&] { manager_.attr("__exit__")(py::none(), py::none(), py::none()); });
}

void WarningScope::filter(const char* action, const char* message, py::handle category) const {
    warnings_.attr("filterwarnings")(action, py::arg("message") = message, py::arg("category") = category);
}

void WarningScope::simple(const char* action, py::handle category) const {
    // An empty handle means no category is passed, so simplefilter uses its default of every
    // warning.
    if (category) {
        warnings_.attr("simplefilter")(action, category);
    } else {
        warnings_.attr("simplefilter")(action);
    }
}

py::list as_list(py::handle values) {
    // PySequence_List accepts any iterable and returns a new list.
    PyObject* list = PySequence_List(values.ptr());
    if (!list) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(list);
}

py::ssize_t first_dim(py::handle o) {
    // Anything with a shape uses its first entry, e.g. a (3, 4) array gives 3; a shape of ()
    // raises rather than falling back to len.
    if (py::hasattr(o, "shape")) {
        py::tuple shape = py::tuple(o.attr("shape"));
        if (shape.empty()) raise(PyExc_TypeError, "a zero-dimensional value has no length");
        return shape[0].cast<py::ssize_t>();
    }
    return py::len(o);
}

py::array_t<double, py::array::c_style | py::array::forcecast> as_f64(py::handle o,
                                                                       const char* what) {
    if (o.is_none()) raise(PyExc_TypeError, std::string(what) + " is None");
    py::module_ np = py::module_::import("numpy");
    py::object arr = np.attr("asarray")(o);
    py::object kind = arr.attr("dtype").attr("kind");
    std::string k = kind.cast<std::string>();
    // Kinds f, i, u and b pass straight on; object arrays are retried as float64 so numpy raises
    // its own error for non-numbers, and every other kind, strings and datetimes among them, is
    // refused here.
    if (k != "f" && k != "i" && k != "u" && k != "b") {
        // Object columns that hold numbers (a frame mixing ints and floats)
        // convert; anything else is refused with the library's own error.
        if (k == "O") {
            arr = np.attr("asarray")(o, py::arg("dtype") = np.attr("float64"));
        } else {
            raise(PyExc_TypeError, std::string(what) + " must hold numbers, not dtype " +
                                       py::str(arr.attr("dtype")).cast<std::string>());
        }
    }
    // ensure converts to C-contiguous float64, copying only when needed; on failure it clears the
    // Python error and returns a null array, reported as TypeError naming what.
    auto out = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(arr);
    if (!out) raise(PyExc_TypeError, std::string(what) + " cannot be read as numbers");
    return out;
}

}  // namespace pyglue
