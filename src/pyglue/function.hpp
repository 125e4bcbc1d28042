// Compiled functions that look and fail like Python's own.
//
// pybind11's functions report no parameters to inspect.signature (so IPython
// completes no keywords and help() shows "(...) from pybind11_builtins..."),
// and a wrong call raises "incompatible function arguments" followed by a dump
// of every argument. A function made here is called like a `def`: it has a
// signature, binds its arguments exactly as CPython 3.11 binds a def's, and a
// wrong call raises the interpreter's own TypeError, worded with the
// function's __qualname__, e.g.
//     BaseRoutine.__init__() got an unexpected keyword argument 'prediction'
//     f() missing 1 required positional argument: 'x'
//     f() takes from 1 to 2 positional arguments but 3 were given
//
// ---------------------------------------------------------------- how a module uses it
//
//   #include "pyglue/function.hpp"
//
//   // def share(part, whole, /, *, percent=False):     (an illustration, not a package function)
//   py::object share(py::object part, py::object whole, py::object percent);
//   pyglue::def_function(m, "share", &share,
//                        py::arg("part"), py::arg("whole"), py::pos_only(),
//                        py::kw_only(), py::arg("percent") = false, py::doc(kShareDoc));
//
//   // class BaseRoutine:                      (a class made with pyglue::make_class)
//   //     def __init__(self, predicted=None, actual=None): ...
//   //     def get_accuracy(self): ...
//   pyglue::def_function(cls, "__init__", &init,
//                        py::arg("self"), py::arg("predicted") = py::none(),
//                        py::arg("actual") = py::none(), py::doc(kInitDoc));
//   pyglue::def_function(cls, "get_accuracy", [](py::object self) { ... }, py::arg("self"));
//
// - The arguments after the body are the `def` line, in its order:
//     py::arg("x")               a parameter without default,
//     py::arg("x") = value       one with a default (made once, when the module loads,
//                                and shared by every call, as a def's default is),
//     py::pos_only()             where "/" stands,
//     py::kw_only()              where a bare "*" stands,
//     pyglue::var_positional("args")   *args (everything after it is keyword-only),
//     pyglue::var_keyword("kwargs")    **kwargs (last),
//     py::doc(text)              the exact docstring; without it __doc__ is None.
//   A list Python would refuse (a duplicate name, a parameter without default after
//   one with a default, ...) makes the module's load fail with the reason.
// - A list known only when the module loads (the code-text registry reads it from a
//   snippet's `def` line) is a pyglue::ParameterList, filled with the same entries and
//   passed among them:
//       pyglue::ParameterList list;
//       list.add(py::arg("dataframe")).add(py::arg_v("threshold", py::none()));
//       list.doc(docstring);                          // a str, or None
//       pyglue::def_function(m, "find_columns_type", &find_columns_type, list);
// - The body is a function pointer or a lambda with one parameter per entry of the
//   list, in the same order: py::object (or py::handle), py::tuple for *args and
//   py::dict for **kwargs. Nothing is converted on the way in: convert inside the
//   body and name the argument in the error. The body may return void (None), a
//   py::object or anything pybind11 casts. Exceptions leave as pybind11 translates
//   them (py::error_already_set keeps the Python error).
// - The scope is a module (the function is bound as module.name, __qualname__ "name")
//   or a class made with make_class (bound as a method: __qualname__ "Class.name",
//   `self` binds as for a def in the class body; `__init__` is an ordinary method).
//   make_function creates the same function without binding it anywhere.
// - What the analyst gets: inspect.signature (and so IPython's keyword completion
//   and scikit-learn's get_params on estimator classes), help() that reads as for a
//   Python module, __name__, __qualname__, __module__, __doc__, a __dict__ for
//   attributes, pickling by reference. inspect.isfunction stays false: the object is
//   a method descriptor (inspect.isroutine is true).
// - The module's stub (<module>.pyi beside its source) is written from these
//   signatures: after adding or changing one, run scripts/make_stubs.py and commit
//   the stub; tests/test_stubs.py fails while a stub and the module differ.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pyglue {

namespace py = pybind11;

// *args in a parameter list; the body receives a py::tuple (or py::object).
struct var_positional {
    explicit var_positional(const char* n) : name(n) {}
    const char* name;
};

// **kwargs in a parameter list; the body receives a py::dict (or py::object).
struct var_keyword {
    explicit var_keyword(const char* n) : name(n) {}
    const char* name;
};

namespace detail {

// What the body of a function may take for one parameter.
enum class Slot : unsigned char { object, tuple, dict };

// One entry of a parameter list, as written.
struct Entry {
    enum Tag : unsigned char { arg, pos_only, kw_only, var_pos, var_kw } tag;
    std::string name;
    py::object default_value;  // null: no default
};

// The parameter list, the docstring and the body's parameter types.
struct Definition {
    std::vector<Entry> entries;
    py::object doc = py::none();
    std::vector<Slot> slots;
};

inline void collect(Definition& d, const py::arg_v& a) {
    if (!a.value) {
        throw std::invalid_argument(std::string("the default of '") + a.name +
                                    "' cannot be converted to a Python object");
    }
    d.entries.push_back({Entry::arg, a.name, a.value});
}
inline void collect(Definition& d, const py::arg& a) { d.entries.push_back({Entry::arg, a.name, {}}); }
inline void collect(Definition& d, const py::pos_only&) { d.entries.push_back({Entry::pos_only, "/", {}}); }
inline void collect(Definition& d, const py::kw_only&) { d.entries.push_back({Entry::kw_only, "*", {}}); }
inline void collect(Definition& d, const var_positional& a) {
    d.entries.push_back({Entry::var_pos, a.name, {}});
}
inline void collect(Definition& d, const var_keyword& a) {
    d.entries.push_back({Entry::var_kw, a.name, {}});
}
inline void collect(Definition& d, const py::doc& doc) { d.doc = py::str(doc.value); }

}  // namespace detail

// A parameter list (and docstring) assembled when the module loads; it stands
// among def_function's arguments like the entries it holds, in their place.
class ParameterList {
public:
    // py::arg, py::arg_v, py::pos_only, py::kw_only, var_positional,
    // var_keyword or py::doc, in the def line's order.
    template <class E>
    ParameterList& add(const E& entry) {
        detail::collect(definition_, entry);
        return *this;
    }
    // The docstring as a Python object: a str, or None for none.
    ParameterList& doc(py::object text) {
        definition_.doc = std::move(text);
        return *this;
    }
    const detail::Definition& definition() const { return definition_; }

private:
    detail::Definition definition_;
};

namespace detail {

inline void collect(Definition& d, const ParameterList& list) {
    const Definition& from = list.definition();
    d.entries.insert(d.entries.end(), from.entries.begin(), from.entries.end());
    if (!from.doc.is_none()) d.doc = from.doc;
}

// The compiled side of a function: the C++ body, called with the bound
// arguments in the order of the parameter list (borrowed references).
struct Body {
    virtual ~Body() = default;
    // New reference, or nullptr with the Python error set.
    virtual PyObject* call(PyObject* const* arguments) noexcept = 0;
};

template <class T>
constexpr Slot slot_of() {
    using D = std::decay_t<T>;
    static_assert(std::is_same_v<D, py::object> || std::is_same_v<D, py::handle> ||
                      std::is_same_v<D, py::tuple> || std::is_same_v<D, py::dict>,
                  "a body's parameters are py::object or py::handle (py::tuple for *args, "
                  "py::dict for **kwargs): convert inside the body");
    if constexpr (std::is_same_v<D, py::tuple>) return Slot::tuple;
    if constexpr (std::is_same_v<D, py::dict>) return Slot::dict;
    return Slot::object;
}

template <class T>
std::decay_t<T> take(PyObject* p) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, py::handle>) {
        return py::handle(p);
    } else {
        return py::reinterpret_borrow<D>(p);
    }
}

// What a body returned, as a Python object.
template <class R>
py::object to_object(R&& result) {
    using D = std::decay_t<R>;
    if constexpr (std::is_same_v<D, py::handle>) {
        return py::reinterpret_borrow<py::object>(result);
    } else if constexpr (std::is_convertible_v<D, py::object>) {
        return py::object(std::forward<R>(result));
    } else {
        return py::cast(std::forward<R>(result), py::return_value_policy::move);
    }
}

template <class F, class R, class... A>
struct BodyOf final : Body {
    explicit BodyOf(F f) : fn(std::move(f)) {}

    PyObject* call(PyObject* const* arguments) noexcept override {
        try {
            return invoke(arguments, std::index_sequence_for<A...>{});
        } catch (...) {
            py::detail::try_translate_exceptions();
            return nullptr;
        }
    }

    template <std::size_t... I>
    PyObject* invoke(PyObject* const* arguments, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            fn(take<A>(arguments[I])...);
            return py::none().release().ptr();
        } else {
            return to_object(fn(take<A>(arguments[I])...)).release().ptr();
        }
    }

    F fn;
};

// Return and parameter types of a function pointer or of a lambda.
template <class T>
struct callable_traits : callable_traits<decltype(&T::operator())> {};
template <class R, class... A>
struct callable_traits<R (*)(A...)> {
    using result = R;
    using params = std::tuple<A...>;
};
template <class R, class... A>
struct callable_traits<R(A...)> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...)> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const> : callable_traits<R (*)(A...)> {};

template <class F, class R, class Tuple>
struct body_type;
template <class F, class R, class... A>
struct body_type<F, R, std::tuple<A...>> {
    using type = BodyOf<F, R, A...>;
    static std::vector<Slot> slots() { return {slot_of<A>()...}; }
};

// Builds the function object: checks the parameter list as Python's compiler
// does and the body's arity against it. Raises std::invalid_argument with the
// reason for a list Python would refuse.
py::object new_function(py::handle scope, const char* name, Definition definition,
                        std::unique_ptr<Body> body);

}  // namespace detail

// A function `name` in the scope (a module or a class), not bound there.
template <class F, class... Extra>
py::object make_function(py::handle scope, const char* name, F&& body, const Extra&... extra) {
    using Fn = std::decay_t<F>;
    using traits = detail::callable_traits<std::remove_pointer_t<Fn>>;
    using maker = detail::body_type<Fn, typename traits::result, typename traits::params>;
    detail::Definition definition;
    (detail::collect(definition, extra), ...);
    definition.slots = maker::slots();
    return detail::new_function(scope, name, std::move(definition),
                                std::make_unique<typename maker::type>(std::forward<F>(body)));
}

// `def name(...)` in a module, or in the body of a class made with make_class.
template <class F, class... Extra>
py::object def_function(py::handle scope, const char* name, F&& body, const Extra&... extra) {
    py::object function = make_function(scope, name, std::forward<F>(body), extra...);
    py::setattr(scope, name, function);
    return function;
}

}  // namespace pyglue
