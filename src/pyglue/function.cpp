// Compiled functions with Python's signatures, argument binding and errors.
//
// The argument binding follows CPython 3.11's for a `def` (initialize_locals in
// Python/ceval.c) step by step, so that every refusal carries the interpreter's
// own message, in the same order of checks:
//   1. positional arguments fill the positional parameters; the rest go to *args;
//   2. each keyword, in the order given, fills its parameter or goes to **kwargs,
//      else: positional-only names passed as keywords, an unexpected keyword, a
//      value given twice;
//   3. too many positional arguments;
//   4. missing positional parameters, then the positional defaults;
//   5. the keyword-only defaults, then missing keyword-only parameters.
#include "pyglue/function.hpp"

#include <structmember.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_set>

namespace pyglue::detail {

namespace {

// The five kinds a parameter can have. make_signature maps each one to the inspect.Parameter kind
// of the same name, and lay_out decides which kind each parameter gets.
enum class Kind : unsigned char {
    positional_only,
    positional_or_keyword,
    var_positional,
    keyword_only,
    var_keyword
};

// One parameter. kind starts as positional_or_keyword, and lay_out rewrites it to positional_only
// for every parameter that comes before a "/".
struct Parameter {
    py::str name;  // interned
    Kind kind;
    py::object default_value;  // null: none
};

// A parameter list in the terms of CPython's code objects.
struct Layout {
    // positional, keywordable and keyword_only hold indices into params. var_pos and var_kw are
    // indices into params as well.
    std::vector<Parameter> params;         // order of the list: the body's argument order
    // The positional-only parameters come first here: the first posonly entries. The number of
    // parameters that must be given is positional.size() - defaults.
    std::vector<std::size_t> positional;   // the positional parameters (co_argcount)
    // After lay_out, this holds the positional-or-keyword parameters followed by the keyword-only
    // ones. Positional-only parameters, *args and **kwargs are never here, so find_keyword cannot
    // match them.
    std::vector<std::size_t> keywordable;  // names a keyword may fill, in the def's order
    std::vector<std::size_t> keyword_only;
    // The number of leading entries of positional that come before the "/".
    Py_ssize_t posonly = 0;
    Py_ssize_t defaults = 0;  // positional parameters with a default, the trailing ones
    // Index in params of *args, or -1 when there is none. var_kw below follows the same rule for
    // **kwargs.
    std::ptrdiff_t var_pos = -1;
    std::ptrdiff_t var_kw = -1;
};

// The instance layout. Every module of the process shares the one type made
// first (through pybind11's shared data); the key carries a version, to be
// raised whenever this struct or Layout changes.
constexpr const char* kSharedTypeKey = "quorvia.pyglue.compiled_function.v1";

// The memory of one function instance. The members table publishes where vectorcall, dict and
// weakrefs sit, and the type reads those offsets. name, qualname, doc and dict are owned
// references. layout and body are owned C++ objects, deleted in dealloc.
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* name;
    PyObject* qualname;
    PyObject* doc;
    PyObject* dict;
    PyObject* weakrefs;
    PyObject* signature;  // inspect.Signature, made when first asked for
    Layout* layout;
    Body* body;
};

// Valid only for objects of function_type's type. Each caller here is one of that type's slots, so
// self is always such an object.
FunctionObject* as_function(PyObject* o) { return reinterpret_cast<FunctionObject*>(o); }

// ---------------------------------------------------------------- the interpreter's messages

PyObject* join(const std::vector<py::object>& names, const char* separator) {
    // Builds the result with str.join and returns a new reference, which the caller must steal.
    py::list list;
    for (const auto& n : names) list.append(n);
    return py::str(separator).attr("join")(list).release().ptr();
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'" (format_missing).
void missing_arguments(const FunctionObject* f, const char* kind, const std::vector<std::size_t>& which,
                       PyObject* const* locals) {
    // Only the entries of which whose locals slot is still null are listed, so n counts the
    // arguments actually missing. Both callers call this only after finding at least one null
    // slot, so n is at least 1.
    const Layout& L = *f->layout;
    std::vector<py::object> names;
    for (std::size_t i : which) {
        if (!locals[i]) names.push_back(py::repr(L.params[i].name));
    }
    const std::size_t n = names.size();
    py::object listed;
    if (n == 1) {
        listed = names[0];
    } else if (n == 2) {
        listed = py::str("{} and {}").format(names[0], names[1]);
    } else {
        // For 'a', 'b', 'c': head is ['a'] and tail is ", 'b', and 'c'", which together give "'a',
        // 'b', and 'c'".
        std::vector<py::object> head(names.begin(), names.end() - 2);
        py::str tail = py::str(", {}, and {}").format(names[n - 2], names[n - 1]);
        listed = py::reinterpret_steal<py::object>(join(head, ", ")) + tail;
    }
    PyErr_Format(PyExc_TypeError, "%U() missing %zd required %s argument%s: %U", f->qualname,
                 static_cast<Py_ssize_t>(n), kind, n == 1 ? "" : "s", listed.ptr());
}

// Keywords are bound before this runs, so locals already shows which keyword-only parameters were
// filled. kwonly_given counts them for the "(and N keyword-only arguments)" part of the message.
void too_many_positional(const FunctionObject* f, Py_ssize_t given, PyObject* const* locals) {
    const Layout& L = *f->layout;
    const Py_ssize_t argcount = static_cast<Py_ssize_t>(L.positional.size());
    Py_ssize_t kwonly_given = 0;
    for (std::size_t i : L.keyword_only) kwonly_given += locals[i] != nullptr;
    bool plural;
    py::object sig;
    // For def f(a, b=1) called with 3 arguments: defaults is 1 and argcount is 2. sig becomes
    // "from 1 to 2", and the message reads "f() takes from 1 to 2 positional arguments but 3 were
    // given".
    if (L.defaults) {
        plural = true;
        sig = py::reinterpret_steal<py::object>(
            PyUnicode_FromFormat("from %zd to %zd", argcount - L.defaults, argcount));
    } else {
        plural = argcount != 1;
        sig = py::reinterpret_steal<py::object>(PyUnicode_FromFormat("%zd", argcount));
    }
    py::object kwonly_sig;
    if (kwonly_given) {
        kwonly_sig = py::reinterpret_steal<py::object>(PyUnicode_FromFormat(
            " positional argument%s (and %zd keyword-only argument%s)", given != 1 ? "s" : "",
            kwonly_given, kwonly_given != 1 ? "s" : ""));
    } else {
        kwonly_sig = py::str("");
    }
    PyErr_Format(PyExc_TypeError, "%U() takes %U positional argument%s but %zd%U %s given",
                 f->qualname, sig.ptr(), plural ? "s" : "", given, kwonly_sig.ptr(),
                 given == 1 && !kwonly_given ? "was" : "were");
}

// True (error set) when a keyword names a positional-only parameter.
bool positional_only_as_keyword(const FunctionObject* f, PyObject* kwnames) {
    const Layout& L = *f->layout;
    std::vector<py::object> conflicts;
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    // Conflicts are gathered in the order of the parameters, and one call can gather several. They
    // are joined inside a single pair of quotes, so 'a' and 'b' show as 'a, b'.
    for (Py_ssize_t k = 0; k < L.posonly; ++k) {
        PyObject* name = L.params[L.positional[k]].name.ptr();
        for (Py_ssize_t j = 0; j < nkw; ++j) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, j);
            // The identity test skips the comparison when the key is the same interned string. A
            // negative result means the comparison raised, and that error is left set.
            int equal = key == name ? 1 : PyObject_RichCompareBool(name, key, Py_EQ);
            if (equal < 0) return true;
            if (equal) conflicts.push_back(py::reinterpret_borrow<py::object>(key));
        }
    }
    if (conflicts.empty()) return false;
    py::object names = py::reinterpret_steal<py::object>(join(conflicts, ", "));
    PyErr_Format(PyExc_TypeError,
                 "%U() got some positional-only arguments passed as keyword arguments: '%U'",
                 f->qualname, names.ptr());
    return true;
}

// Index of the parameter a keyword fills; -1 for none, -2 on error.
std::ptrdiff_t find_keyword(const Layout& L, PyObject* key) {
    // First pass: pointer identity. Parameter names are interned, and keyword names from ordinary
    // calls usually are too, so this pass often finds the match without any comparison.
    for (std::size_t i : L.keywordable) {
        if (L.params[i].name.ptr() == key) return static_cast<std::ptrdiff_t>(i);
    }
    // Second pass: equality, for keyword strings that are equal but not interned. -2 passes on an
    // error raised by the comparison.
    for (std::size_t i : L.keywordable) {
        int equal = PyObject_RichCompareBool(key, L.params[i].name.ptr(), Py_EQ);
        if (equal < 0) return -2;
        if (equal) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

// ---------------------------------------------------------------- the call

constexpr std::size_t kInlineArguments = 24;

// The vectorcall entry point. args holds nargs positional values, followed by one value for each
// name in kwnames. Binding runs in the order of the numbered steps above, and the first refusal
// returns nullptr.
PyObject* call_function(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    FunctionObject* f = as_function(self);
    const Layout& L = *f->layout;
    // Strips the PY_VECTORCALL_ARGUMENTS_OFFSET flag from nargsf.
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const std::size_t count = L.params.size();

    // Arguments in the order of the parameter list, borrowed; *args and
    // **kwargs are owned by the holders below.
    PyObject* inline_locals[kInlineArguments];
    // Parameter lists longer than kInlineArguments use the heap. The unique_ptr frees that memory
    // on every return path.
    std::unique_ptr<PyObject*[]> heap_locals;
    PyObject** locals = inline_locals;
    if (count > kInlineArguments) {
        heap_locals.reset(new PyObject*[count]);
        locals = heap_locals.get();
    }
    // A null slot means "not yet bound". Every later check, including the duplicate check and the
    // missing check, relies on this.
    std::fill_n(locals, count, nullptr);

    const Py_ssize_t argcount = static_cast<Py_ssize_t>(L.positional.size());
    // n caps binding by position at argcount. Any extra arguments go to *args, or cause the
    // too-many error further down.
    const Py_ssize_t n = std::min(nargs, argcount);
    for (Py_ssize_t i = 0; i < n; ++i) locals[L.positional[i]] = args[i];

    py::object var_pos, var_kw;
    if (L.var_pos >= 0) {
        // When nargs is at most argcount, nargs - n is 0 and *args is an empty tuple. The holder
        // var_pos keeps the tuple alive until the body has returned.
        PyObject* rest = PyTuple_New(nargs - n);
        if (!rest) return nullptr;
        for (Py_ssize_t i = n; i < nargs; ++i) {
            Py_INCREF(args[i]);
            PyTuple_SET_ITEM(rest, i - n, args[i]);
        }
        var_pos = py::reinterpret_steal<py::object>(rest);
        locals[L.var_pos] = rest;
    }
    if (L.var_kw >= 0) {
        PyObject* extra = PyDict_New();
        if (!extra) return nullptr;
        var_kw = py::reinterpret_steal<py::object>(extra);
        locals[L.var_kw] = extra;
    }

    // Keywords are handled in the order given, so the first bad keyword decides which error is
    // raised.
    if (kwnames) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            PyObject* value = args[nargs + k];
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, "%U() keywords must be strings", f->qualname);
                return nullptr;
            }
            const std::ptrdiff_t j = find_keyword(L, key);
            if (j == -2) return nullptr;
            if (j == -1) {
                // A name that matches no parameter goes into **kwargs when there is one. This
                // includes a positional-only name, as it does for a def.
                if (var_kw) {
                    if (PyDict_SetItem(var_kw.ptr(), key, value) < 0) return nullptr;
                    continue;
                }
                // Without **kwargs, a positional-only name passed as a keyword is reported ahead
                // of "unexpected keyword". When there is no such conflict, the function returns
                // false and the code falls through to "unexpected".
                if (L.posonly && positional_only_as_keyword(f, kwnames)) return nullptr;
                PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'",
                             f->qualname, key);
                return nullptr;
            }
            // The slot was already filled, either by position or by an earlier keyword with the
            // same name.
            if (locals[j]) {
                PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%S'",
                             f->qualname, key);
                return nullptr;
            }
            locals[j] = value;
        }
    }

    // This check runs after the keywords, so any keyword error raised above takes precedence.
    if (nargs > argcount && L.var_pos < 0) {
        too_many_positional(f, nargs, locals);
        return nullptr;
    }

    if (nargs < argcount) {
        // For def f(a, b, c=0) called as f(1): argcount is 3 and required is 2. Index 1 is past
        // nargs and still null, so missing becomes true and the message lists only 'b'.
        const Py_ssize_t required = argcount - L.defaults;
        std::vector<std::size_t> needed;
        bool missing = false;
        for (Py_ssize_t i = 0; i < required; ++i) {
            needed.push_back(L.positional[i]);
            if (i >= nargs && !locals[L.positional[i]]) missing = true;
        }
        if (missing) {
            missing_arguments(f, "positional", needed, locals);
            return nullptr;
        }
        // Slots below nargs were filled by position, and slots below required are known to be
        // filled here. Defaults are therefore applied only from max(nargs, required) on. The
        // default is a borrowed pointer owned by the Layout.
        for (Py_ssize_t i = std::max(nargs, required); i < argcount; ++i) {
            const std::size_t p = L.positional[i];
            if (!locals[p]) locals[p] = L.params[p].default_value.ptr();
        }
    }

    // Defaults are applied to every keyword-only parameter before any error is raised, so a single
    // message lists all the keyword-only parameters that are still missing.
    if (!L.keyword_only.empty()) {
        bool missing = false;
        for (std::size_t p : L.keyword_only) {
            if (locals[p]) continue;
            if (L.params[p].default_value) {
                locals[p] = L.params[p].default_value.ptr();
            } else {
                missing = true;
            }
        }
        if (missing) {
            missing_arguments(f, "keyword-only", L.keyword_only, locals);
            return nullptr;
        }
    }

    // locals is in params order, the order the body's parameters were checked against in lay_out.
    // var_pos and var_kw release their containers only after this call returns.
    return f->body->call(locals);
}

// ---------------------------------------------------------------- the type

py::object make_signature(const Layout& L) {
    // The Signature is rebuilt from the layout on each call. get_signature keeps the result.
    py::module_ inspect = py::module_::import("inspect");
    py::object parameter = inspect.attr("Parameter");
    py::object empty = parameter.attr("empty");
    py::list params;
    for (const Parameter& p : L.params) {
        const char* kind = "POSITIONAL_OR_KEYWORD";
        switch (p.kind) {
            case Kind::positional_only: kind = "POSITIONAL_ONLY"; break;
            case Kind::positional_or_keyword: kind = "POSITIONAL_OR_KEYWORD"; break;
            case Kind::var_positional: kind = "VAR_POSITIONAL"; break;
            case Kind::keyword_only: kind = "KEYWORD_ONLY"; break;
            case Kind::var_keyword: kind = "VAR_KEYWORD"; break;
        }
        // A null default becomes Parameter.empty, which makes inspect treat the parameter as
        // required.
        params.append(parameter(p.name, parameter.attr(kind),
                                py::arg("default") = p.default_value ? p.default_value : empty));
    }
    return inspect.attr("Signature")(params);
}

PyObject* get_signature(PyObject* self, void*) {
    FunctionObject* f = as_function(self);
    // If building fails, signature stays null, so the next read tries again.
    if (!f->signature) {
        try {
            f->signature = make_signature(*f->layout).release().ptr();
        } catch (...) {
            // Turns the C++ exception, or a pending error_already_set, into a Python error, which
            // the nullptr return then reports.
            py::detail::try_translate_exceptions();
            return nullptr;
        }
    }
    return Py_NewRef(f->signature);
}

int set_signature(PyObject* self, PyObject* value, void*) {
    // Assigning stores any object. Deleting passes null and clears the field, so the next read
    // rebuilds the signature from the layout.
    Py_XSETREF(as_function(self)->signature, Py_XNewRef(value));
    return 0;
}

// name, qualname and doc are set in new_function, and the setters never store null, so Py_NewRef
// always gets an object.
PyObject* get_name(PyObject* self, void*) { return Py_NewRef(as_function(self)->name); }
PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(as_function(self)->qualname); }
PyObject* get_doc(PyObject* self, void*) { return Py_NewRef(as_function(self)->doc); }

int set_text(PyObject* value, PyObject** field, const char* what) {
    // value is null on del. As with a def, deleting __name__ or __qualname__, or assigning a
    // non-str, raises TypeError.
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    Py_SETREF(*field, Py_NewRef(value));
    return 0;
}
int set_name(PyObject* self, PyObject* value, void*) {
    return set_text(value, &as_function(self)->name, "__name__");
}
int set_qualname(PyObject* self, PyObject* value, void*) {
    return set_text(value, &as_function(self)->qualname, "__qualname__");
}
int set_doc(PyObject* self, PyObject* value, void*) {
    // Deleting __doc__ stores None in it.
    Py_SETREF(as_function(self)->doc, Py_NewRef(value ? value : Py_None));
    return 0;
}

PyGetSetDef getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__doc__", get_doc, set_doc, nullptr, nullptr},
    {"__signature__", get_signature, set_signature, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// PyType_FromSpec reads these three names to set tp_dictoffset, tp_weaklistoffset and
// tp_vectorcall_offset. This is how the vectorcall field is found and how __dict__ and weak
// references work.
PyMemberDef members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(FunctionObject, weakrefs), READONLY, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Pickled by reference, as functions are: module and qualified name.
PyObject* reduce(PyObject* self, PyObject*) { return Py_NewRef(as_function(self)->qualname); }

// When __reduce__ returns a str, pickle stores the object as a global by that name. The module
// comes from __module__, which new_function puts in the instance dict.
PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Bound to an instance it gives a method, from the class the function itself.
PyObject* descr_get(PyObject* self, PyObject* obj, PyObject*) {
    // obj is null or None when the attribute is read from the class. The METHOD_DESCRIPTOR flag
    // lets the interpreter call the function with self directly, without building this bound
    // method.
    if (!obj || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject* repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualname, self);
}

int traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* f = as_function(self);
    // Instances of a heap type hold a reference to their type, which dealloc releases. The type is
    // therefore visited.
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->doc);
    Py_VISIT(f->dict);
    Py_VISIT(f->signature);
    if (f->layout) {
        // The defaults are owned by the Layout, so the collector only sees them through this loop.
        for (const Parameter& p : f->layout->params) Py_VISIT(p.default_value.ptr());
    }
    return 0;
}

int clear(PyObject* self) {
    FunctionObject* f = as_function(self);
    // Only dict and signature are cleared. name, qualname and doc are left for dealloc, so the
    // getters never meet null while the object lives.
    Py_CLEAR(f->dict);
    Py_CLEAR(f->signature);
    return 0;
}

void dealloc(PyObject* self) {
    FunctionObject* f = as_function(self);
    PyTypeObject* type = Py_TYPE(self);
    // The object is untracked first, so the collector never sees it half torn down. Weak
    // references are cleared while the fields are still intact.
    PyObject_GC_UnTrack(self);
    if (f->weakrefs) PyObject_ClearWeakRefs(self);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->signature);
    // Deleting the layout releases the references to the default values.
    delete f->body;
    delete f->layout;
    PyObject_GC_Del(self);
    // The type goes last, releasing the reference that PyObject_GC_New took on the heap type.
    Py_DECREF(type);
}

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(descr_get)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getset},
    {Py_tp_members, members},
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec function_type_layout = {
    "quorvia.function",
    sizeof(FunctionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
        Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_IMMUTABLETYPE |
        Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

PyTypeObject* function_type() {
    // The first caller in the process creates the type, and later modules reuse it from pybind11's
    // shared data. The shared reference is never released.
    if (void* shared = py::get_shared_data(kSharedTypeKey)) {
        return static_cast<PyTypeObject*>(shared);
    }
    PyObject* type = PyType_FromSpec(&function_type_layout);
    if (!type) throw py::error_already_set();
    // The process keeps this reference: functions outlive every module.
    py::set_shared_data(kSharedTypeKey, type);
    return reinterpret_cast<PyTypeObject*>(type);
}

// ---------------------------------------------------------------- the parameter list

[[noreturn]] void refuse(const std::string& qualname, const std::string& why) {
    // Example: a duplicate in a method gives "def Cls.f(...): duplicate argument 'x' in function
    // definition".
    throw std::invalid_argument("def " + qualname + "(...): " + why);
}

// Walks the entries once, in order, applying the compiler's checks. Any refusal throws before a
// function object exists.
Layout lay_out(const std::string& qualname, const Definition& d) {
    Layout L;
    std::unordered_set<std::string> seen;
    bool keyword_only = false;  // after "*" or *args
    bool slash = false;
    bool saw_default = false;
    bool bare_star_pending = false;
    for (const Entry& e : d.entries) {
        // Anything after **kwargs is refused, including a "/" or a "*".
        if (L.var_kw >= 0) refuse(qualname, "a parameter follows **" + L.params[L.var_kw].name.cast<std::string>());
        switch (e.tag) {
            case Entry::pos_only:
                if (slash) refuse(qualname, "/ may appear only once");
                if (keyword_only) refuse(qualname, "/ must be ahead of *");
                if (L.params.empty()) refuse(qualname, "at least one argument must precede /");
                slash = true;
                // No keyword-only marker has been seen yet, so every parameter so far is
                // positional. posonly therefore equals the current length of positional.
                for (Parameter& p : L.params) p.kind = Kind::positional_only;
                L.posonly = static_cast<Py_ssize_t>(L.params.size());
                continue;
            case Entry::kw_only:
                if (keyword_only) refuse(qualname, "* argument may appear only once");
                keyword_only = true;
                // The flag stays set until a named keyword-only parameter follows the bare "*". A
                // "**kwargs" right after it, or the end of the list, is refused.
                bare_star_pending = true;
                continue;
            default:
                break;
        }
        // The duplicate check covers every kind of parameter, so a name used for *args or **kwargs
        // also counts.
        if (!seen.insert(e.name).second) {
            refuse(qualname, "duplicate argument '" + e.name + "' in function definition");
        }
        // Names are interned so that find_keyword's identity pass matches interned keyword names.
        Parameter p{py::reinterpret_steal<py::str>(PyUnicode_InternFromString(e.name.c_str())),
                    Kind::positional_or_keyword, e.default_value};
        if (!p.name) throw py::error_already_set();
        const std::size_t index = L.params.size();
        if (e.tag == Entry::var_pos) {
            // This refuses *args after a bare "*" as well as a second *args.
            if (keyword_only) refuse(qualname, "* argument may appear only once");
            if (e.default_value) refuse(qualname, "*" + e.name + " cannot have a default");
            keyword_only = true;
            p.kind = Kind::var_positional;
            L.var_pos = static_cast<std::ptrdiff_t>(index);
        } else if (e.tag == Entry::var_kw) {
            if (e.default_value) refuse(qualname, "**" + e.name + " cannot have a default");
            if (bare_star_pending) refuse(qualname, "named arguments must follow bare *");
            p.kind = Kind::var_keyword;
            L.var_kw = static_cast<std::ptrdiff_t>(index);
        } else if (keyword_only) {
            // Keyword-only parameters may have defaults in any order. Only positional parameters
            // must not have a non-default after a default.
            bare_star_pending = false;
            p.kind = Kind::keyword_only;
            L.keyword_only.push_back(index);
            L.keywordable.push_back(index);
        } else {
            // def f(a=1, b) is refused at b. A parameter with a default is counted in L.defaults.
            if (p.default_value) {
                saw_default = true;
                ++L.defaults;
            } else if (saw_default) {
                refuse(qualname, "non-default argument follows default argument");
            }
            L.positional.push_back(index);
        }
        L.params.push_back(std::move(p));
    }
    if (bare_star_pending) refuse(qualname, "named arguments must follow bare *");
    // For def f(a, /, b, c, *, d): params are a=0, b=1, c=2, d=3; positional is [0,1,2], posonly
    // is 1, and keywordable is [3]. Indices 1 and 2 go in at positions 0 and 1, giving [1,2,3].
    for (std::size_t i = static_cast<std::size_t>(L.posonly); i < L.positional.size(); ++i) {
        L.keywordable.insert(L.keywordable.begin() + static_cast<std::ptrdiff_t>(i - L.posonly),
                             L.positional[i]);
    }
    // The body receives the arguments in the list's order.
    if (d.slots.size() != L.params.size()) {
        refuse(qualname, "the body takes " + std::to_string(d.slots.size()) +
                             " arguments, the parameter list has " +
                             std::to_string(L.params.size()));
    }
    for (std::size_t i = 0; i < L.params.size(); ++i) {
        const Slot s = d.slots[i];
        const Kind k = L.params[i].kind;
        // py::object or py::handle is accepted for any kind. py::tuple and py::dict are accepted
        // only for the container they receive.
        if ((s == Slot::tuple && k != Kind::var_positional) ||
            (s == Slot::dict && k != Kind::var_keyword)) {
            refuse(qualname, "the body takes py::tuple only for *args and py::dict only for **kwargs");
        }
    }
    return L;
}

}  // namespace

// A module scope gives the qualname "name"; a class scope gives "Class.name" and takes __module__
// from the class.
py::object new_function(py::handle scope, const char* name, Definition definition,
                        std::unique_ptr<Body> body) {
    py::str module_name;
    py::str qualname;
    if (PyModule_Check(scope.ptr())) {
        module_name = py::str(scope.attr("__name__"));
        qualname = py::str(name);
    } else {
        module_name = py::str(scope.attr("__module__"));
        qualname = py::str(scope.attr("__qualname__")) + py::str(".") + py::str(name);
    }
    // The layout is built before allocation, so a refused list throws without creating an object.
    // If allocation fails, the unique_ptrs free the layout and the body.
    auto layout = std::make_unique<Layout>(lay_out(qualname.cast<std::string>(), definition));
    py::dict dict;
    // __module__ lives in the instance dict, because the type has no getter for it. help, pickle
    // and inspect read it from there.
    dict["__module__"] = module_name;

    PyTypeObject* type = function_type();
    // PyObject_GC_New leaves the fields uninitialised and takes a reference to the heap type.
    // Every field is set below before the object is tracked or used.
    FunctionObject* f = PyObject_GC_New(FunctionObject, type);
    if (!f) throw py::error_already_set();
    f->vectorcall = call_function;
    f->name = py::str(name).release().ptr();
    f->qualname = qualname.release().ptr();
    // doc is either None or a str, as collect or ParameterList::doc set it.
    f->doc = definition.doc.release().ptr();
    f->dict = dict.release().ptr();
    f->weakrefs = nullptr;
    f->signature = nullptr;
    f->layout = layout.release();
    f->body = body.release();
    // Tracking waits until every field is set, because traverse reads doc, dict, signature and
    // layout.
    PyObject_GC_Track(reinterpret_cast<PyObject*>(f));
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));
}

}  // namespace pyglue::detail
