#include "pyglue/code_texts.hpp"

#include "pyglue/pyglue.hpp"

#include <optional>

namespace pyglue {

namespace {

std::string utf8(py::handle o) { return py::str(o).cast<std::string>(); }

// Raise with a message assembled as Python text, which may hold any name.
[[noreturn]] void raise_text(PyObject* type, const py::object& message) {
    PyErr_SetObject(type, message.ptr());
    throw py::error_already_set();
}

// The last part of a dotted module name: "prep_snippets".
std::string short_name(const std::string& module) {
    const auto dot = module.rfind('.');
    return dot == std::string::npos ? module : module.substr(dot + 1);
}

// 'a' / 'a' and 'b' / 'a', 'b', and 'c', as the interpreter lists missing arguments.
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += names[i];
    }
    return out;
}

// The registry of a loaded module, or nothing.
std::optional<py::dict> registry_of(py::handle module_name) {
    py::dict modules = py::module_::import("sys").attr("modules");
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

SnippetSignature read_snippet_signature(const char* text) {
    py::module_ ast = py::module_::import("ast");
    py::list body = ast.attr("parse")(text).attr("body");
    if (py::len(body) != 1 || !py::isinstance(body[0], ast.attr("FunctionDef")))
        raise(PyExc_ValueError, "a code text holds exactly one function definition");
    py::object definition = body[0];
    py::object args = definition.attr("args");
    SnippetSignature s;
    s.name = utf8(definition.attr("name"));
    if (py::len(args.attr("posonlyargs")) || py::len(args.attr("kwonlyargs")) ||
        !args.attr("vararg").is_none() || !args.attr("kwarg").is_none()) {
        raise(PyExc_ValueError, "the code text of " + s.name +
                                    " may only declare parameters taken by position or keyword");
    }
    py::list parameters = args.attr("args");
    py::list defaults = args.attr("defaults");
    const std::size_t first_default = py::len(parameters) - py::len(defaults);
    for (std::size_t i = 0; i < py::len(parameters); ++i) {
        SnippetSignature::Parameter p{utf8(parameters[i].attr("arg")), py::object()};
        if (i >= first_default) {
            try {
                p.default_value = ast.attr("literal_eval")(defaults[i - first_default]);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_ValueError)) throw;
                raise(PyExc_ValueError, "the default of " + p.name + " in the code text of " +
                                            s.name + " is not a literal");
            }
        }
        s.parameters.push_back(std::move(p));
    }
    s.parameter_list = utf8(ast.attr("unparse")(args));
    s.doc = ast.attr("get_docstring")(definition, py::arg("clean") = false);
    return s;
}

std::vector<py::object> bind_call(const SnippetSignature& s, const py::args& args,
                                  const py::kwargs& kwargs) {
    const std::size_t count = s.parameters.size();
    const std::size_t given = args.size();
    const std::string call = s.name + "()";
    std::vector<py::object> values(count);
    for (std::size_t i = 0; i < given && i < count; ++i) values[i] = args[i];

    for (auto [key, value] : kwargs) {
        std::size_t at = count;
        for (std::size_t i = 0; i < count && at == count; ++i)
            if (py::str(s.parameters[i].name).equal(key)) at = i;
        if (at == count) {
            raise_text(PyExc_TypeError, py::str(call + " got an unexpected keyword argument '") +
                                            py::str(key) + py::str("'"));
        }
        if (values[at]) {
            raise_text(PyExc_TypeError, py::str(call + " got multiple values for argument '") +
                                            py::str(key) + py::str("'"));
        }
        values[at] = py::reinterpret_borrow<py::object>(value);
    }

    if (given > count) {
        std::size_t defaults = 0;
        for (const auto& p : s.parameters) defaults += p.default_value ? 1 : 0;
        const std::string takes = defaults ? "from " + std::to_string(count - defaults) + " to " +
                                                 std::to_string(count) + " positional arguments"
                                           : std::to_string(count) + " positional argument" +
                                                 (count == 1 ? "" : "s");
        raise(PyExc_TypeError, call + " takes " + takes + " but " + std::to_string(given) +
                                   (given == 1 ? " was" : " were") + " given");
    }

    std::vector<std::string> missing;
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i]) continue;
        if (s.parameters[i].default_value) {
            values[i] = s.parameters[i].default_value;
        } else {
            missing.push_back(utf8(py::repr(py::str(s.parameters[i].name))));
        }
    }
    if (!missing.empty()) {
        raise(PyExc_TypeError, call + " missing " + std::to_string(missing.size()) +
                                   " required positional argument" +
                                   (missing.size() == 1 ? "" : "s") + ": " + listed(missing));
    }
    return values;
}

void register_code_text(py::module_& m, const std::string& name, const char* text) {
    if (!py::hasattr(m, kCodeTextsEntry)) m.attr(kCodeTextsEntry) = py::dict();
    py::dict registry = m.attr(kCodeTextsEntry);
    registry[py::str(name)] = py::str(text);
}

py::str code_text(py::handle function_or_name, const char* home) {
    if (py::isinstance<py::str>(function_or_name)) {
        auto registry = registry_of(py::str(home));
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
    if (!registry->contains(name)) not_found(module.cast<std::string>(), name);
    return (*registry)[name];
}

py::str code_text(py::handle function) {
    if (py::isinstance<py::str>(function))
        raise(PyExc_TypeError, "a snippet is found from its function; a name needs its module");
    return code_text(function, "");
}

namespace detail {

py::cpp_function make_snippet(const py::module_& m, const SnippetSignature& signature,
                              std::function<py::object(const std::vector<py::object>&)> body) {
    auto shared = std::make_shared<const SnippetSignature>(signature);
    // Builtins report the part before "--" as __text_signature__, which
    // inspect.signature() reads, and the rest as __doc__.
    std::string doc = signature.name + "(" + signature.parameter_list + ")\n--\n\n";
    if (!signature.doc.is_none()) doc += utf8(signature.doc);
    py::options options;
    options.disable_function_signatures();
    return py::cpp_function(
        [shared, body](const py::args& args, const py::kwargs& kwargs) {
            return body(bind_call(*shared, args, kwargs));
        },
        py::name(signature.name.c_str()), py::scope(m), py::doc(doc.c_str()));
}

}  // namespace detail

}  // namespace pyglue
