// A module of compiled functions for the toolkit's tests: each function
// returns the arguments it was bound to, in the order of its parameter list,
// so that a test can compare every call with a Python def of the same list.
#include "pyglue/function.hpp"
#include "pyglue/pyglue.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;
using pyglue::def_function;
using pyglue::var_keyword;
using pyglue::var_positional;

namespace {

using O = py::object;

// Mirrors a def of thirty parameters. The body packs them into one tuple in parameter order, so a
// test can see which value landed in which slot.
py::tuple many(O p0, O p1, O p2, O p3, O p4, O p5, O p6, O p7, O p8, O p9, O p10, O p11, O p12,
               O p13, O p14, O p15, O p16, O p17, O p18, O p19, O p20, O p21, O p22, O p23, O p24,
               O p25, O p26, O p27, O p28, O p29) {
    return py::make_tuple(p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12, p13, p14, p15,
                          p16, p17, p18, p19, p20, p21, p22, p23, p24, p25, p26, p27, p28, p29);
}

// Parameter lists that Python refuses, one per name.
void define(py::module_& m, const std::string& which) {
    // The callables take one or two objects. The bad lists below are laid over these two shapes,
    // and over a few others with a tuple or dict parameter.
    auto one = [](O a) { return a; };
    auto two = [](O a, O b) { return py::make_tuple(a, b); };
    if (which == "duplicate") {
        // The same name, "a", is given twice.
        pyglue::make_function(m, "bad", two, py::arg("a"), py::arg("a"));
    } else if (which == "non_default_after_default") {
        // "b" has no default but follows "a", which has one.
        pyglue::make_function(m, "bad", two, py::arg("a") = 1, py::arg("b"));
    } else if (which == "bare_star_last") {
        pyglue::make_function(m, "bad", one, py::arg("a"), py::kw_only());
    } else if (which == "slash_first") {
        // The positional-only marker comes before any parameter.
        pyglue::make_function(m, "bad", one, py::pos_only(), py::arg("a"));
    } else if (which == "slash_after_star") {
        // The positional-only marker comes after the keyword-only marker.
        pyglue::make_function(m, "bad", two, py::arg("a"), py::kw_only(), py::arg("b"),
                              py::pos_only());
    } else if (which == "after_kwargs") {
        // A parameter is listed after the var-keyword entry.
        pyglue::make_function(m, "bad", [](O a, py::dict k) { return py::make_tuple(a, k); },
                              var_keyword("k"), py::arg("a"));
    } else if (which == "arity") {
        // Two parameters are named for a callable that takes one.
        pyglue::make_function(m, "bad", one, py::arg("a"), py::arg("b"));
    } else if (which == "tuple_not_for_args") {
        // A py::tuple parameter is bound to a plain argument instead of a var-positional entry.
        pyglue::make_function(m, "bad", [](py::tuple a) { return a; }, py::arg("a"));
    } else if (which == "dict_not_for_kwargs") {
        // A py::dict parameter is bound to the var-positional entry.
        pyglue::make_function(m, "bad", [](py::dict a) { return a; }, var_positional("a"));
    } else {
        // Any other name throws std::out_of_range carrying that name. pybind11 turns this into an
        // IndexError for the Python caller.
        throw std::out_of_range(which);
    }
}

}  // namespace

// The name given here must match the built module's file name, or Python cannot import it.
PYBIND11_MODULE(pyglue_probe, m) {
    py::options options;
    // While options lives, pybind11 leaves its generated signatures out of the docstrings of the
    // functions defined below.
    options.disable_function_signatures();

    def_function(m, "nothing", [] { return py::make_tuple(); });
    def_function(m, "plain", [](O x) { return py::make_tuple(x); }, py::arg("x"),
                 py::doc("One argument, returned."));
    def_function(m, "two", [](O x, O y) { return py::make_tuple(x, y); }, py::arg("x"),
                 py::arg("y"));
    // Since d defaults to 4, a, b and c must all be given.
    def_function(m, "three_required", [](O a, O b, O c, O d) { return py::make_tuple(a, b, c, d); },
                 py::arg("a"), py::arg("b"), py::arg("c"), py::arg("d") = 4);
    def_function(m, "defaults", [](O a, O b, O c) { return py::make_tuple(a, b, c); },
                 py::arg("a"), py::arg("b") = 2, py::arg("c") = py::none());
    // Matches def posonly(a, b, /, c, d=4).
    def_function(m, "posonly", [](O a, O b, O c, O d) { return py::make_tuple(a, b, c, d); },
                 py::arg("a"), py::arg("b"), py::pos_only(), py::arg("c"), py::arg("d") = 4);
    // Matches def posonly_defaults(a, b=2, /, c=3). Once a has a default, each later positional
    // parameter needs one too.
    def_function(m, "posonly_defaults", [](O a, O b, O c) { return py::make_tuple(a, b, c); },
                 py::arg("a"), py::arg("b") = 2, py::pos_only(), py::arg("c") = 3);
    // Matches def kwonly(a, *, b, c=3). b is required but can only be passed by name.
    def_function(m, "kwonly", [](O a, O b, O c) { return py::make_tuple(a, b, c); },
                 py::arg("a"), py::kw_only(), py::arg("b"), py::arg("c") = 3);
    def_function(m, "kwonly_required", [](O key, O other) { return py::make_tuple(key, other); },
                 py::kw_only(), py::arg("key"), py::arg("other"));
    // b follows *args, so it can only be passed by keyword.
    def_function(m, "star_args", [](O a, py::tuple args, O b) { return py::make_tuple(a, args, b); },
                 py::arg("a"), var_positional("args"), py::arg("b") = 2);
    def_function(m, "star_kwargs", [](O a, py::dict kwargs) { return py::make_tuple(a, kwargs); },
                 py::arg("a"), var_keyword("kwargs"));
    // a is positional-only, so a call like posonly_kwargs(1, a=2) puts a=2 into kwargs rather than
    // failing.
    def_function(m, "posonly_kwargs", [](O a, py::dict kwargs) { return py::make_tuple(a, kwargs); },
                 py::arg("a"), py::pos_only(), var_keyword("kwargs"));
    def_function(
        m, "everything",
        [](O a, O b, O c, py::tuple args, O d, O e, py::dict kwargs) {
            // Matches def everything(a, b=2, /, c=3, *args, d, e=5, **kwargs). Here d is
            // keyword-only and has no default.
            return py::make_tuple(a, b, c, args, d, e, kwargs);
        },
        py::arg("a"), py::arg("b") = 2, py::pos_only(), py::arg("c") = 3, var_positional("args"),
        py::arg("d"), py::arg("e") = 5, var_keyword("kwargs"));
    // p0 through p14 are required, and p15 through p29 each default to their own index.
    def_function(m, "many", &many, py::arg("p0"), py::arg("p1"), py::arg("p2"), py::arg("p3"),
                 py::arg("p4"), py::arg("p5"), py::arg("p6"), py::arg("p7"), py::arg("p8"),
                 py::arg("p9"), py::arg("p10"), py::arg("p11"), py::arg("p12"), py::arg("p13"),
                 py::arg("p14"), py::arg("p15") = 15, py::arg("p16") = 16, py::arg("p17") = 17,
                 py::arg("p18") = 18, py::arg("p19") = 19, py::arg("p20") = 20,
                 py::arg("p21") = 21, py::arg("p22") = 22, py::arg("p23") = 23,
                 py::arg("p24") = 24, py::arg("p25") = 25, py::arg("p26") = 26,
                 py::arg("p27") = 27, py::arg("p28") = 28, py::arg("p29") = 29);

    // The same list as `everything`, its middle assembled at run time from names held
    // in strings, between entries written out, with a docstring set on the list.
    {
        const std::vector<std::string> names = {"b", "c", "args", "d", "e"};
        pyglue::ParameterList middle;
        // The defaults are wrapped as Python ints, 2, 3 and 5, the same values everything uses.
        middle.add(py::arg_v(names[0].c_str(), py::int_(2))).add(py::pos_only());
        middle.add(py::arg_v(names[1].c_str(), py::int_(3))).add(var_positional(names[2].c_str()));
        // Spliced between "a" and the var-keyword entry, this list gives the same order as
        // everything.
        middle.add(py::arg(names[3].c_str())).add(py::arg_v(names[4].c_str(), py::int_(5)));
        // The docstring travels with the list instead of being passed as a separate py::doc
        // argument.
        middle.doc(py::str("Assembled when the module loads."));
        def_function(
            m, "listed",
            [](O a, O b, O c, py::tuple args, O d, O e, py::dict kwargs) {
                return py::make_tuple(a, b, c, args, d, e, kwargs);
            },
            py::arg("a"), middle, var_keyword("kwargs"));
    }

    // A class as a Python class body would make it.
    py::object box = pyglue::make_class(m, "Box", {}, "A value with a label.");
    // self is declared explicitly as the first parameter, as in a def in a class body. value
    // defaults to None, and label is keyword-only with the default "box".
    def_function(
        box, "__init__",
        [](O self, O value, O label) {
            self.attr("value") = value;
            self.attr("label") = label;
        },
        py::arg("self"), py::arg("value") = py::none(), py::kw_only(), py::arg("label") = "box",
        py::doc("Hold a value."));
    // self is taken as a py::handle rather than a py::object.
    def_function(box, "get", [](py::handle self) { return self.attr("value"); }, py::arg("self"));
    // Both self and other come before the positional-only marker, so neither can be passed by
    // name.
    def_function(box, "pair", [](O self, O other) { return py::make_tuple(self.attr("value"), other); },
                 py::arg("self"), py::arg("other"), py::pos_only());
    m.attr("Box") = box;
    // Box is given as the only base, and no docstring is passed.
    py::object tagged = pyglue::make_class(m, "TaggedBox", {box});
    m.attr("TaggedBox") = tagged;

    // Results and errors as the body gives them.
    def_function(m, "text", [](O n) { return std::string(n.cast<int>(), 'x'); }, py::arg("n"));
    // The value is cast to double before dividing, so halve(3) gives 1.5.
    def_function(m, "halve", [](O n) { return n.cast<double>() / 2; }, py::arg("n"));
    def_function(m, "discard", [](O) {}, py::arg("value"));
    def_function(
        m, "fail",
        [](O kind) {
            // py::str calls str() on any object, so a value that matches none of the kinds below
            // is returned unchanged.
            const std::string k = py::str(kind);
            // Python exception types are raised through pyglue::raise, while the two lines after
            // it throw standard C++ exceptions.
            if (k == "value") pyglue::raise(PyExc_ValueError, "no such value");
            if (k == "keyboard") pyglue::raise(PyExc_KeyboardInterrupt, "stop");
            if (k == "index") throw std::out_of_range("past the end");
            if (k == "runtime") throw std::runtime_error("went wrong");
            return kind;
        },
        py::arg("kind"));
    // A closure keeps its state across calls.
    def_function(m, "counter", [count = 0](O step) mutable {
        // Each call adds its step to the captured count: counter() returns 1, and a following
        // counter(2) returns 3.
        count += step.cast<int>();
        return count;
    }, py::arg("step") = 1);
    // The default is made once and shared by every call, as a def's is.
    def_function(m, "shared_default", [](O items) {
        // The current length is appended, so two calls using the default list return [0], then [0,
        // 1].
        items.attr("append")(py::len(items));
        return items;
    }, py::arg("items") = py::list());

    // The same parameter list bound by pybind11 itself, for the call-cost benchmark.
    m.def("pybind11_defaults", [](O a, O b, O c) { return py::make_tuple(a, b, c); },
          py::arg("a"), py::arg("b") = 2, py::arg("c") = py::none());
    // This is the pybind11 counterpart of discard, kept for the same comparison.
    m.def("pybind11_discard", [](O) {}, py::arg("value"));

    // The captured module copy is const unless the lambda is mutable. define takes a non-const
    // py::module_&, which is why mutable is needed here.
    m.def("define", [m](const std::string& which) mutable { define(m, which); });
    // A new function each call, bound nowhere, holding a default.
    m.def("fresh", [m](py::object default_value) {
        // Each call builds a new function whose default is the object passed in. That function is
        // returned rather than set as an attribute of the module.
        return pyglue::make_function(m, "fresh", [](O x) { return x; },
                                     py::arg("x") = default_value);
    });
}
