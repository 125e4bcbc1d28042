/*
 * Binds a Python call's positional and keyword arguments to a parameter list, raising the
 * interpreter's TypeError texts. Positional values fill the slots first, then keywords, then the
 * count of positional arguments is checked, and last the defaults fill any empty slots. This order
 * decides which error a call with several faults reports: a bad keyword is reported before too
 * many positional arguments.
 */
#include "pyglue/arguments.hpp"

#include "pyglue/pyglue.hpp"

namespace pyglue {

namespace {

std::string quoted_list(const std::vector<std::string>& names) {
    // 'a'; 'a' and 'b'; 'a', 'b', and 'c'
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Two names are joined by " and ", three or more use commas with ", and " before the last
        // one.
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += "'" + names[i] + "'";
    }
    return out;
}

}  // namespace

std::vector<py::object> bind_arguments(const std::string& qualname,
                                       const std::vector<Parameter>& params,
                                       const py::args& args, const py::kwargs& kwargs) {
    const std::size_t given = py::len(args);
    std::vector<py::object> values(params.size());
    // Positional arguments beyond the parameters are not stored; they are reported after the
    // keywords are checked.
    for (std::size_t i = 0; i < given && i < params.size(); ++i) values[i] = args[i];

    for (auto item : kwargs) {
        std::string key = py::str(item.first).cast<std::string>();
        std::size_t at = params.size();
        // A name that matches no parameter leaves at equal to params.size().
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (key == params[i].name) at = i;
        }
        if (at == params.size()) {
            raise(PyExc_TypeError, qualname + "() got an unexpected keyword argument '" + key + "'");
        }
        // The slot can only be filled already by a positional argument, since keyword names are
        // unique.
        if (values[at]) {
            raise(PyExc_TypeError, qualname + "() got multiple values for argument '" + key + "'");
        }
        values[at] = py::reinterpret_borrow<py::object>(item.second);
    }

    // For example, with three parameters of which one has a default, four positional arguments
    // give "takes from 2 to 3 positional arguments but 4 were given".
    if (given > params.size()) {
        std::size_t required = 0;
        for (const Parameter& p : params) required += p.default_value ? 0 : 1;
        const std::size_t most = params.size();
        const std::size_t least = required;
        std::string takes = least == most ? std::to_string(most)
                                          : "from " + std::to_string(least) + " to " +
                                                std::to_string(most);
        raise(PyExc_TypeError, qualname + "() takes " + takes + " positional argument" +
                                   (most == 1 && least == most ? "" : "s") + " but " +
                                   std::to_string(given) + (given == 1 ? " was" : " were") + " given");
    }

    std::vector<std::string> missing;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (values[i]) continue;
        // The default object itself goes into the slot, so every call that omits the argument
        // receives the same object.
        if (params[i].default_value) {
            values[i] = params[i].default_value;
        } else {
            missing.push_back(params[i].name);
        }
    }
    // For example: "f() missing 2 required positional arguments: 'x' and 'y'".
    if (!missing.empty()) {
        raise(PyExc_TypeError, qualname + "() missing " + std::to_string(missing.size()) +
                                   " required positional argument" +
                                   (missing.size() == 1 ? "" : "s") + ": " + quoted_list(missing));
    }
    return values;
}

std::string signed_doc(const char* signature, const char* doc) {
    return std::string(signature) + "\n--\n\n" + doc;
}

}  // namespace pyglue
