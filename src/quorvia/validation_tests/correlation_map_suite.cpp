// Self-checks of the feature-target association: the linearity, Pearson and
// Spearman tests on the Boston house-prices data, the ANOVA, Kendall and
// chi-square tests on the diabetes data and on small literal vectors, and the
// target-correlation table on the Boston data. The three case classes derive
// from unittest.TestCase; a unit-test runner or pytest collects them.
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/testcase.hpp"

#include <initializer_list>

namespace py = pybind11;
using namespace pyglue;

namespace {

// Each item is cast to a Python object on its own, so integer literals become Python ints and
// string literals become Python strs, in brace order.
template <class T>
py::list list_of(std::initializer_list<T> items) {
    py::list out;
    for (const T& item : items) out.append(py::cast(item));
    return out;
}

// Wraps the values in a pandas Series, so the chi-square check passes Series rather than the plain
// lists the Kendall check uses.
py::object series(std::initializer_list<int> values) {
    return global("pd").attr("Series")(list_of(values));
}

// Loads a scikit-learn example data set as the attributes `features`, `data`
// (the feature frame) and `target` (a series named "target").
void load_fixture(py::object self, const char* loader) {
    // The first call gives the data set object, which supplies the feature names and the data
    // matrix. The second call, with return_X_y, gives an (X, y) tuple, and index 1 is the target.
    py::object data = global("datasets").attr(loader)();
    self.attr("features") = data.attr("feature_names");
    py::object df = global("pd").attr("DataFrame")(data[py::str("data")],
                                                 py::arg("columns") = self.attr("features"));
    py::object pair = global("datasets").attr(loader)(py::arg("return_X_y") = true);
    py::object y = py::tuple(pair)[1];
    // y has one entry per row, so assigning it adds the "target" column row by row.
    df[py::str("target")] = y;
    // Selecting by the feature names leaves "target" out of `data`, so per_column never tests the
    // target against itself.
    self.attr("data") = df[self.attr("features")];
    self.attr("target") = df[py::str("target")];
}

// One result per column of self.data, from `test`(column, self.target[, threshold]).
py::list per_column(py::object self, const char* test, py::object threshold = py::none()) {
    py::list out;
    py::object data = self.attr("data");
    // Iterating a DataFrame yields its column labels, so data[col] is one feature Series. The
    // results follow column order, which every expected list depends on.
    for (py::handle col : data) {
        py::object f = global(test);
        // Without a threshold the test gets two arguments, as the linearity check needs.
        if (threshold.is_none())
            out.append(f(data[col], self.attr("target")));
        else
            out.append(f(data[col], self.attr("target"), threshold));
    }
    return out;
}

void assert_equal(py::object self, py::handle computed, py::handle expected) {
    self.attr("assertEqual")(computed, expected);
}

void define_regression(py::module_& m) {
    py::object cls = make_class(m, "TestHelperRegression", {global("TestCase")});
    def_method(cls, "setUp", [](py::object self) { load_fixture(self, "load_boston"); });
    def_check(cls, "test_helper_find_linearity", [](py::object self) {
        py::list linear_output = per_column(self, "helper_find_linearity");
        // The list has 13 entries, one per Boston feature column in frame order. Only positions 3
        // and 7 are expected to be "Non Linear".
        assert_equal(self, linear_output,
                     list_of<const char*>({"Linear", "Linear", "Linear", "Non Linear", "Linear",
                                           "Linear", "Linear", "Non Linear", "Linear", "Linear",
                                           "Linear", "Linear", "Linear"}));
    });
    def_check(cls, "test_helper_pearson", [](py::object self) {
        py::list bool_output = per_column(self, "helper_pearson", py::float_(0.6));
        // assertEqual compares lists element by element, and Python's True == 1, so 0/1 also match
        // boolean results. Only positions 5 and 12 are expected to pass at 0.6.
        assert_equal(self, bool_output, list_of({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    });
    def_check(cls, "test_helper_spearman", [](py::object self) {
        py::list bool_output = per_column(self, "helper_spearman", py::float_(0.6));
        assert_equal(self, bool_output, list_of({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    });
    m.attr("TestHelperRegression") = cls;
}

void define_classification(py::module_& m) {
    py::object cls = make_class(m, "TestHelperClassification", {global("TestCase")});
    def_method(cls, "setUp", [](py::object self) { load_fixture(self, "load_diabetes"); });
    def_check(cls, "test_helper_anova", [](py::object self) {
        // The same column and target give 1 at 0.5 and 0 at 0.2, so the threshold alone flips the
        // outcome.
        py::object anova_out =
            global("helper_anova")(self.attr("data")[py::str("sex")], self.attr("target"), 0.5);
        assert_equal(self, anova_out, py::int_(1));
        anova_out =
            global("helper_anova")(self.attr("data")[py::str("sex")], self.attr("target"), 0.2);
        assert_equal(self, anova_out, py::int_(0));
    });
    def_check(cls, "test_helper_kendall", [](py::object self) {
        py::object kendall_out =
            global("helper_kendall")(self.attr("data")[py::str("sex")], self.attr("target"), 0.7);
        assert_equal(self, kendall_out, py::int_(0));
        // The two literal vectors differ only in their last element.
        kendall_out = global("helper_kendall")(list_of({1, 1, 1, 0, 0, 0, 0}),
                                             list_of({1, 1, 1, 0, 0, 0, 1}), 0.7);
        assert_equal(self, kendall_out, py::int_(1));
    });
    def_check(cls, "test_helper_chi2", [](py::object self) {
        py::object chi2_out = global("helper_chi2")(series({1, 1, 1, 0, 0, 0, 0}),
                                                  series({1, 1, 1, 0, 0, 0, 1}), 0.5);
        assert_equal(self, chi2_out, py::int_(1));
        // This target differs from the first vector at positions 3 and 4 (1 instead of 0), and the
        // threshold drops to 0.4.
        chi2_out = global("helper_chi2")(series({1, 1, 1, 0, 0, 0, 0}),
                                       series({1, 1, 1, 1, 1, 0, 1}), 0.4);
        assert_equal(self, chi2_out, py::int_(0));
    });
    m.attr("TestHelperClassification") = cls;
}

// frame[label].values.tolist()
py::object column_values(py::handle frame, const char* label) {
    // Turning the column into a plain list lets assertEqual compare it with a Python list.
    // Comparing a Series with == gives a Series of booleans instead of one truth value.
    return frame[py::str(label)].attr("values").attr("tolist")();
}

void define_table(py::module_& m) {
    py::object cls = make_class(m, "CorrelationMapSuite", {global("TestCase")});
    // Loads the Boston data as load_fixture does, but keeps data and target in locals, because
    // this class has no setUp.
    def_check(cls, "test_correlation_with_target", [](py::object self) {
        py::object data = global("datasets").attr("load_boston")();
        py::object features = data.attr("feature_names");
        py::object df = global("pd").attr("DataFrame")(data[py::str("data")],
                                                     py::arg("columns") = features);
        py::object pair = global("datasets").attr("load_boston")(py::arg("return_X_y") = true);
        py::object y = py::tuple(pair)[1];
        df[py::str("target")] = y;
        data = df[features];
        py::object target = df[py::str("target")];
        py::object correlation_summary =
            global("correlation_with_target")(data, target, "auto-2", "numeric");
        // Rows pair with "Method used" by position. The Pearson row names 11 columns as one
        // comma-joined string, then DIS and CHAS follow, so the three rows together cover all 13
        // features.
        assert_equal(self, column_values(correlation_summary, "Columns to Remove"),
                     list_of<const char*>({"CRIM,ZN,INDUS,NOX,RM,AGE,RAD,TAX,PTRATIO,B,LSTAT",
                                           "DIS", "CHAS"}));
        assert_equal(self, column_values(correlation_summary, "Method used"),
                     list_of<const char*>({"Pearson Correlation", "Spearman Correlation",
                                           "Kendall Correlation"}));
    });
    m.attr("CorrelationMapSuite") = cls;
}

}  // namespace

// The names must be bound before the define_* calls, because make_class looks up TestCase right
// away. The check bodies look up the helpers and datasets only when they run.
QUORVIA_MODULE(m) {
    m.doc() = "Self-checks of the feature-target association: its six tests and its table of columns to remove.";

    bind_from(m, "unittest", {"TestCase"});
    bind_from(m, "quorvia.validations.stats.correlation_map",
              {"helper_chi2", "helper_kendall", "helper_anova", "helper_spearman",
               "helper_find_linearity", "helper_pearson"});
    bind_from(m, "quorvia.validations.stats.correlation_map", {"correlation_with_target"});
    bind_module(m, "datasets", "sklearn.datasets");
    bind_module(m, "pd", "pandas");

    define_regression(m);
    define_classification(m);
    define_table(m);
}
