#include "pyglue/arguments.hpp"

#include "pyglue/pyglue.hpp"

#include <string>

namespace pyglue {

namespace {

std::string quoted(const char* name) { return py::repr(py::str(name)).cast<std::string>(); }

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string name_list(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += quoted(names[i]);
    }
    return out;
}

}  // namespace

std::vector<py::object> bind_arguments(const char* qualname, const std::vector<Param>& params,
                                       const py::tuple& args, const py::dict& kwargs) {
    const std::string fn = std::string(qualname) + "()";
    const std::size_t given = args.size();
    std::vector<py::object> values(params.size());
    for (std::size_t i = 0; i < given && i < params.size(); ++i) values[i] = args[i];

    for (auto item : kwargs) {
        if (!PyUnicode_Check(item.first.ptr())) raise(PyExc_TypeError, "keywords must be strings");
        std::size_t at = params.size();
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (eq_true(item.first, py::str(params[i].name))) {
                at = i;
                break;
            }
        }
        if (at == params.size()) {
            raise(PyExc_TypeError, fn + " got an unexpected keyword argument " +
                                       py::repr(item.first).cast<std::string>());
        }
        if (values[at]) {
            raise(PyExc_TypeError,
                  fn + " got multiple values for argument " + quoted(params[at].name));
        }
        values[at] = py::reinterpret_borrow<py::object>(item.second);
    }

    if (given > params.size()) {
        std::size_t defaults = 0;
        for (const Param& p : params) defaults += p.default_value ? 1 : 0;
        const std::size_t most = params.size();
        std::string takes = defaults ? "from " + std::to_string(most - defaults) + " to " +
                                           std::to_string(most) + " positional arguments"
                                     : std::to_string(most) + " positional argument" +
                                           (most == 1 ? "" : "s");
        raise(PyExc_TypeError, fn + " takes " + takes + " but " + std::to_string(given) +
                                   (given == 1 ? " was" : " were") + " given");
    }

    std::vector<const char*> missing;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (values[i]) continue;
        if (params[i].default_value)
            values[i] = params[i].default_value;
        else
            missing.push_back(params[i].name);
    }
    if (!missing.empty()) {
        raise(PyExc_TypeError, fn + " missing " + std::to_string(missing.size()) +
                                   " required positional argument" +
                                   (missing.size() == 1 ? "" : "s") + ": " + name_list(missing));
    }
    return values;
}

py::tuple with_self(py::handle self, const py::args& args) {
    py::tuple out(args.size() + 1);
    out[0] = py::reinterpret_borrow<py::object>(self);
    for (std::size_t i = 0; i < args.size(); ++i) out[i + 1] = args[i];
    return out;
}

}  // namespace pyglue
