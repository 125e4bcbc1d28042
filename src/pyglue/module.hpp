// Module entry whose load failures are the interpreter's own errors, and the
// module's own name.
//
// PYBIND11_MODULE turns any Python error raised while the module body runs
// into ImportError("initialization failed"). A module that imports a library
// which is not installed must fail with that import's ModuleNotFoundError,
// as a Python module does (callers catch ModuleNotFoundError to carry on
// without it). PYGLUE_MODULE is PYBIND11_MODULE with that one difference.
#pragma once

#include <pybind11/pybind11.h>

// The entry mirrors pybind11 3.1's own PYBIND11_MODULE_EXEC except for its catch.
#if PYBIND11_VERSION_HEX >= 0x03010000

#define PYGLUE_MODULE(name, variable)                                                       \
    PYBIND11_MODULE_PYINIT(name)                                                            \
    static void PYBIND11_CONCAT(pybind11_init_, name)(::pybind11::module_ &);               \
    int PYBIND11_CONCAT(pybind11_exec_, name)(PyObject * pm) {                              \
        try {                                                                               \
            pybind11::detail::ensure_internals();                                           \
            auto m = pybind11::reinterpret_borrow<::pybind11::module_>(pm);                 \
            if (!pybind11::detail::get_cached_module(m.attr("__spec__").attr("name"))) {    \
                PYBIND11_CONCAT(pybind11_init_, name)(m);                                   \
                pybind11::detail::cache_completed_module(m);                                \
            }                                                                               \
            return 0;                                                                       \
        } catch (pybind11::error_already_set & e) {                                         \
            e.restore();                                                                    \
        } catch (const std::exception& e) {                                                 \
            ::pybind11::set_error(PyExc_ImportError, e.what());                             \
        }                                                                                   \
        return -1;                                                                          \
    }                                                                                       \
    void PYBIND11_CONCAT(pybind11_init_, name)(::pybind11::module_ & variable)

#else

// Other pybind11 releases: load failures keep pybind11's wrapping.
#define PYGLUE_MODULE(name, variable) PYBIND11_MODULE(name, variable)

#endif

// The module being compiled. CMake derives its dotted name from the source's
// path and hands it over (QUORVIA_MODULE_NAME, and the last part as
// QUORVIA_MODULE_LEAF), so the entry, kModule and the call-time lookups of a
// module all spell it once:
//
//     QUORVIA_MODULE(m) {                  // docstrings exact: no generated signatures
//         m.doc() = "What the module is.";
//         pyglue::bind_module(m, "np", "numpy");
//         ...
//     }
//     ... pyglue::global("np") ...   // looked up in this module's namespace when called
#ifdef QUORVIA_MODULE_NAME

#include "pyglue/pyglue.hpp"

inline constexpr const char* kModule = QUORVIA_MODULE_NAME;

namespace pyglue {
// A module-level name of the module being compiled (then builtins), read now.
inline py::object global(const char* name) { return global(kModule, name); }
}  // namespace pyglue

// The body runs with pybind11's generated signatures off, so that every
// docstring is exactly the text the module gives.
#define QUORVIA_MODULE(variable)                                   \
    static void quorvia_module_body(::pybind11::module_&);        \
    PYGLUE_MODULE(QUORVIA_MODULE_LEAF, quorvia_module) {          \
        ::pybind11::options options;                              \
        options.disable_function_signatures();                    \
        quorvia_module_body(quorvia_module);                      \
    }                                                              \
    static void quorvia_module_body(::pybind11::module_& variable)

#endif
