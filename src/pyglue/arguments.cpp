#include "pyglue/arguments.hpp"

#include "pyglue/pyglue.hpp"

namespace pyglue {

namespace {

std::string quoted(const char* name) { return "'" + std::string(name) + "'"; }

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string name_list(const std::vector<const char*>& names) {
    if (names.size() == 1) return quoted(names[0]);
    if (names.size() == 2) return quoted(names[0]) + " and " + quoted(names[1]);
    std::string out;
    for (size_t i = 0; i + 1 < names.size(); ++i) out += quoted(names[i]) + ", ";
    return out + "and " + quoted(names.back());
}

}  // namespace

std::vector<py::object> bind_arguments(const std::string& qualname,
                                       const std::vector<Parameter>& params,
                                       const py::args& args, const py::kwargs& kwargs) {
    const size_t n = params.size();
    const size_t given = args.size();
    std::vector<py::object> bound(n);
    for (size_t i = 0; i < n && i < given; ++i) bound[i] = args[i];

    // Keywords first, as the interpreter checks them before the positional count.
    for (auto item : kwargs) {
        std::string key = py::str(item.first);
        size_t i = 0;
        while (i < n && key != params[i].name) ++i;
        if (i == n) {
            raise(PyExc_TypeError,
                  qualname + "() got an unexpected keyword argument '" + key + "'");
        }
        if (bound[i]) {
            raise(PyExc_TypeError,
                  qualname + "() got multiple values for argument '" + key + "'");
        }
        bound[i] = py::reinterpret_borrow<py::object>(item.second);
    }

    if (given > n) {
        size_t defaults = 0;
        for (const Parameter& p : params) defaults += p.fallback ? 1 : 0;
        std::string takes = defaults ? "from " + std::to_string(n - defaults) + " to " +
                                           std::to_string(n)
                                     : std::to_string(n);
        bool plural = defaults || n != 1;
        raise(PyExc_TypeError, qualname + "() takes " + takes + " positional argument" +
                                   (plural ? "s" : "") + " but " + std::to_string(given) + " " +
                                   (given == 1 ? "was" : "were") + " given");
    }

    std::vector<const char*> missing;
    for (size_t i = 0; i < n; ++i) {
        if (bound[i]) continue;
        if (params[i].fallback) {
            bound[i] = params[i].fallback;
        } else {
            missing.push_back(params[i].name);
        }
    }
    if (!missing.empty()) {
        raise(PyExc_TypeError, qualname + "() missing " + std::to_string(missing.size()) +
                                   " required positional argument" +
                                   (missing.size() == 1 ? "" : "s") + ": " + name_list(missing));
    }
    return bound;
}

}  // namespace pyglue
