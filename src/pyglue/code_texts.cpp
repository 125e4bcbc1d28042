/*
 * Reads a snippet's Python definition with the ast module, stores snippet texts in a dict held in
 * the module's own namespace, and looks a text up again through sys.modules. register_code_text
 * creates or extends that dict, keyed by function name. code_text finds the module either from a
 * name given as str or from the function's __module__, and then finds the entry from the name or
 * __name__. Lookups only succeed after the module has loaded and registered.
 */
#include "pyglue/code_texts.hpp"

#include "pyglue/pyglue.hpp"

#include <optional>

namespace pyglue {

namespace {

// Raise with a message assembled as Python text, which may hold any name.
[[noreturn]] void raise_text(PyObject* type, const py::object& message) {
    // Throwing error_already_set right after setting the error carries it out to the caller as
    // this Python exception.
    PyErr_SetObject(type, message.ptr());
    throw py::error_already_set();
}

// The last part of a dotted module name: "prep_snippets".
std::string short_name(const std::string& module) {
    // For example, "pkg.prep_snippets" gives "prep_snippets"; a name without a dot is returned
    // whole.
    const auto dot = module.rfind('.');
    return dot == std::string::npos ? module : module.substr(dot + 1);
}

// The registry of a loaded module, or nothing.
std::optional<py::dict> registry_of(py::handle module_name) {
    py::dict modules = py::module_::import("sys").attr("modules");
    // A __module__ that is not a str, such as None, or a module not yet loaded gives nothing; so
    // does an entry that is not a dict.
    if (!py::isinstance<py::str>(module_name) || !modules.contains(module_name)) return std::nullopt;
    py::object module = modules[module_name];
    py::object entry = py::getattr(module, kCodeTextsEntry, py::none());
    if (!py::isinstance<py::dict>(entry)) return std::nullopt;
    return py::reinterpret_borrow<py::dict>(entry);
}

[[noreturn]] void not_found(const std::string& module, py::handle name) {
    raise_text(PyExc_ValueError,
               py::str(short_name(module) + " has no function named ") + py::repr(name));
}

}  // namespace

SnippetDefinition read_snippet_definition(const char* text) {
    py::module_ ast = py::module_::import("ast");
    // The whole text must parse to exactly one FunctionDef statement, so an async def or any extra
    // statement is rejected.
    py::list body = ast.attr("parse")(text).attr("body");
    if (py::len(body) != 1 || !py::isinstance(body[0], ast.attr("FunctionDef")))
        raise(PyExc_ValueError, "a code text holds exactly one function definition");
    py::object definition = body[0];
    py::object args = definition.attr("args");
    SnippetDefinition s;
    s.name = text_of(definition.attr("name"));
    if (py::len(args.attr("posonlyargs")) || py::len(args.attr("kwonlyargs")) ||
        !args.attr("vararg").is_none() || !args.attr("kwarg").is_none()) {
        raise(PyExc_ValueError, "the code text of " + s.name +
                                    " may only declare parameters taken by position or keyword");
    }
    py::list parameters = args.attr("args");
    py::list defaults = args.attr("defaults");
    // Defaults belong to the last parameters. For example, (a, b, c=1) gives first_default 2.
    const std::size_t first_default = py::len(parameters) - py::len(defaults);
    for (std::size_t i = 0; i < py::len(parameters); ++i) {
        const std::string name = text_of(parameters[i].attr("arg"));
        if (i < first_default) {
            s.parameters.add(py::arg(name.c_str()));
            continue;
        }
        py::object value;
        try {
            // Non-literal default expressions raise ValueError and are reported by parameter name;
            // any other error propagates unchanged.
            value = ast.attr("literal_eval")(defaults[i - first_default]);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError)) throw;
            raise(PyExc_ValueError, "the default of " + name + " in the code text of " + s.name +
                                        " is not a literal");
        }
        s.parameters.add(py::arg_v(name.c_str(), value));
    }
    // clean=False keeps the docstring's indentation exactly as written; a definition without a
    // docstring gives None.
    s.parameters.doc(ast.attr("get_docstring")(definition, py::arg("clean") = false));
    return s;
}

void register_code_text(py::module_& m, const std::string& name, const char* text) {
    // The dict is created on the first registration; registering the same name again replaces its
    // text.
    if (!py::hasattr(m, kCodeTextsEntry)) m.attr(kCodeTextsEntry) = py::dict();
    py::dict registry = m.attr(kCodeTextsEntry);
    registry[py::str(name)] = py::str(text);
}

py::str code_text(py::handle function_or_name, const char* home) {
    if (py::isinstance<py::str>(function_or_name)) {
        auto registry = registry_of(py::str(home));
        // A module that is not loaded and a name that is not registered both give the same "has no
        // function named" error.
        if (!registry || !registry->contains(function_or_name)) not_found(home, function_or_name);
        return (*registry)[function_or_name];
    }
    py::object module = py::getattr(function_or_name, "__module__", py::none());
    py::object name = py::getattr(function_or_name, "__name__", py::none());
    auto registry = registry_of(module);
    if (!registry) {
        raise_text(PyExc_ValueError, py::repr(function_or_name) +
                                         py::str(" is not a snippet function: it has no code text"));
    }
    // module is known to be a str here, since registry_of returned a registry.
    if (!registry->contains(name)) not_found(module.cast<std::string>(), name);
    return (*registry)[name];
}

py::str code_text(py::handle function) {
    if (py::isinstance<py::str>(function))
        raise(PyExc_TypeError, "a snippet is found from its function; a name needs its module");
    // The empty home is never read, because a str was rejected above.
    return code_text(function, "");
}

}  // namespace pyglue
