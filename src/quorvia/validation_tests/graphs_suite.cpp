// Self-checks of the plotting functions: every chart but the elbow plot must
// open a new figure (the elbow plot only must not make an older one current),
// the calibration curve must plot the library's points, and the category rule
// must give its mapping. GraphsSuite is a unittest.TestCase; run it with
// `python -m unittest quorvia.validation_tests.graphs_suite`.
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/suite.hpp"
#include "pyglue/testcase.hpp"
#include "pyglue/unpack.hpp"
#include "quorvia/validation_tests/fixtures.hpp"

#include <optional>

namespace py = pybind11;
using namespace pyglue;

namespace {

// plt.gcf() returns the current figure and creates one if there is none, so a number is always
// available; each chart check reads it before and after the plotting call and compares the two.
py::object figure_number() { return global("plt").attr("gcf")().attr("number"); }

// Evaluates b > a as a Python comparison and turns the result into a C++ bool. The checks call it
// as less(before, after), so it holds only when the figure number after the call is higher.
bool less(py::handle a, py::handle b) { return truth(gt(b, a)); }

// before <= after, used for the elbow plot, which may draw on the current figure instead of
// opening a new one.
bool less_equal(py::handle a, py::handle b) { return truth(le(a, b)); }

// ---------------------------------------------------------------- fixtures

// The labels of the shared logistic fixture.
py::object seeded_logistic_labels() { return suite_fixture::seeded_logistic().y; }

// The class-0 probabilities: the complements of the fixture's class-1
// probabilities, as written beside them.
constexpr double kClassZero[25] = {
    0.13692276, 0.51364021, 0.69246034, 0.67218817, 0.09380903, 0.92586362, 0.09322932,
    0.69219602, 0.44437755, 0.55616987, 0.0860701,  0.93713773, 0.34521496, 0.11285171,
    0.05802095, 0.66116059, 0.59060145, 0.73156936, 0.07114585, 0.1895461,  0.75670236,
    0.09769134, 0.01890116, 0.19211684, 0.08331518};

// Each call builds a new array from the shared literals, so no check can alter the probabilities
// another check receives.
py::object class_one_probabilities() { return suite_fixture::class_one_probabilities(); }

// Builds a 25 × 2 array in which row k is [class-0, class-1] for row k of the fixture. The roc and
// ks_chart checks pass this layout as their first argument.
py::object two_class_probabilities() {
    py::list rows;
    for (int k = 0; k < 25; ++k) {
        py::list row;
        row.append(kClassZero[k]);
        row.append(suite_fixture::kClassOne[k]);
        rows.append(row);
    }
    return global("np").attr("array")(rows);
}

// Returns a Python list holding value `times` times; it is empty when times is 0 or less.
// test_confusion_matrix joins such lists with + to form its label series.
py::list repeated(int value, int times) {
    py::list out;
    for (int k = 0; k < times; ++k) out.append(value);
    return out;
}

// Copies the values in order into a list and passes it to np.array, so the array keeps the
// literal's length and order.
py::object float_array(std::initializer_list<double> values) {
    py::list out;
    for (double v : values) out.append(v);
    return global("np").attr("array")(out);
}

// ---------------------------------------------------------------- checks

void test_auc(py::object) {
    // The fixture reseeds numpy with 1 on every call, so every chart check gets the same 25
    // labels.
    py::object y = seeded_logistic_labels();
    py::object y_prob = class_one_probabilities();
    py::object num_figures_before = figure_number();
    // auc takes the probabilities first and the labels second, which is the reverse of the order
    // the calibration functions below use.
    global("auc")(y_prob, y);
    py::object num_figures_after = figure_number();
    bare_assert(less(num_figures_before, num_figures_after));
}

void test_calibration_curve_plot(py::object self) {
    py::object y = seeded_logistic_labels();
    py::object y_prob = class_one_probabilities();
    py::object num_figures_before = figure_number();
    // The plotting function's result is unpacked as one item, the drawn line. Its x and y data are
    // compared below.
    py::object line = unpack(global("calibration_curve_plot")(y, y_prob, py::arg("n_bins") = 5), 1)[0];
    py::object num_figures_after = figure_number();
    bare_assert(less(num_figures_before, num_figures_after));
    // sklearn's calibration_curve returns the fraction of positives first and the mean predicted
    // probability second. With the same five bins as the plot, the line's x data must equal the
    // second value and its y data the first.
    auto curve = unpack(global("calibration_curve")(y, y_prob, py::arg("n_bins") = 5), 2);
    py::object fraction = curve[0];
    py::object x = curve[1];
    // tolist turns both sides into plain float lists, so assertEqual compares them element by
    // element and exactly.
    self.attr("assertEqual")(x.attr("tolist")(), line.attr("get_xdata")().attr("tolist")());
    self.attr("assertEqual")(fraction.attr("tolist")(), line.attr("get_ydata")().attr("tolist")());
}

void test_roc(py::object) {
    py::object y = seeded_logistic_labels();
    py::object y_two_class = two_class_probabilities();
    py::object num_figures_before = figure_number();
    // roc and ks_chart get the 25 × 2 two-class array rather than the class-1 column.
    global("roc")(y_two_class, y);
    py::object num_figures_after = figure_number();
    bare_assert(less(num_figures_before, num_figures_after));
}

void test_ks_chart(py::object) {
    py::object y = seeded_logistic_labels();
    py::object y_two_class = two_class_probabilities();
    py::object num_figures_before = figure_number();
    global("ks_chart")(y_two_class, y);
    py::object num_figures_after = figure_number();
    bare_assert(less(num_figures_before, num_figures_after));
}

void test_elbow(py::object) {
    py::object features = suite_fixture::blobs().features;
    py::object num_figures_before = figure_number();
    // With train=True, elbow works from the blob features. The check only requires that it does
    // not make an older figure current.
    global("elbow")(features, py::arg("train") = true);
    py::object num_figures_after = figure_number();
    bare_assert(less_equal(num_figures_before, num_figures_after));

    // The number is read again because the first elbow call may have opened a figure.
    num_figures_before = figure_number();
    py::list kvalues;
    // Six k values, 2 to 7, paired one to one with the six distortions; with train=False, elbow
    // plots these lists instead of features.
    for (int k = 2; k <= 7; ++k) kvalues.append(k);
    py::list distortions;
    distortions.append(10);
    distortions.append(5);
    distortions.append(1);
    distortions.append(0.9);
    distortions.append(0.7);
    distortions.append(0.5);
    global("elbow")(py::arg("kvalues") = kvalues, py::arg("distortions") = distortions,
                  py::arg("train") = false);
    num_figures_after = figure_number();
    bare_assert(less_equal(num_figures_before, num_figures_after));
}

void test_categories(py::object self) {
    py::list linear;
    linear.append(10);
    linear.append(5);
    linear.append(1);
    linear.append(0.9);
    linear.append(0.7);
    linear.append(0.5);
    py::list cat;
    for (int v : {0, 1, 1, 0, 1, 1}) cat.append(v);
    // categories gets one column of fractional values and one column of only 0 and 1. The expected
    // mapping calls the first x and continuous, and the second y and categorical.
    py::object values = global("categories")(linear, cat);
    py::dict expected;
    expected["x"] = "continuous";
    expected["y"] = "categorical";
    self.attr("assertEqual")(values, expected);
}

void test_data_relation(py::object) {
    py::object pd = global("pd");
    py::object np = global("np");

    // The loader is called twice: once for the bunch that carries feature_names, and once with
    // return_X_y for the arrays.
    py::object data = global("load_boston")();
    auto xy = unpack(global("load_boston")(py::arg("return_X_y") = true), 2);
    py::object X = xy[0], y = xy[1];
    py::object num_figures_before = figure_number();
    global("data_relation")(pd.attr("DataFrame")(X, py::arg("columns") = data.attr("feature_names")),
                          y);
    py::object num_figures_after = figure_number();
    bare_assert(less(num_figures_before, num_figures_after));

    data = global("load_breast_cancer")();
    xy = unpack(global("load_breast_cancer")(py::arg("return_X_y") = true), 2);
    X = xy[0];
    y = xy[1];
    num_figures_before = figure_number();
    // The target is reshaped into one column and appended as the last column. The frame therefore
    // holds a feature identical to the target, named by the string added to the feature names on
    // the next line.
    py::object values = np.attr("append")(X, y.attr("reshape")(-1, 1), py::arg("axis") = 1);
    py::object columns = np.attr("append")(data.attr("feature_names"), "Target copy");
    global("data_relation")(pd.attr("DataFrame")(values, py::arg("columns") = columns), y);
    num_figures_after = figure_number();
    bare_assert(less(num_figures_before, num_figures_after));
}

void test_residual_plot(py::object) {
    // Twenty true values paired by position with twenty predictions; one prediction is negative.
    py::object y_test = float_array({23.6, 32.4, 13.6, 22.8, 16.1, 20.0, 17.8, 14.0, 19.6, 16.8,
                                     21.5, 18.9, 7.0, 21.2, 18.5, 29.8, 18.8, 10.2, 50.0, 14.1});
    py::object y_pred = float_array(
        {28.53469469, 36.6187006, 15.63751079, 25.5014496, 18.7096734, 23.16471591, 17.31011035,
         14.07736367, 23.01064388, 20.54223482, 24.91632351, 18.41098052, -6.52079687,
         21.83372604, 19.14903064, 26.0587322, 20.30232625, 5.74943567, 40.33137811,
         17.45791446});
    py::object num_figures_before = figure_number();
    global("residual_plot")(y_pred, y_test);
    py::object num_figures_after = figure_number();
    bare_assert(less(num_figures_before, num_figures_after));
}

void test_confusion_matrix(py::object) {
    // Ten 1s followed by ten 0s. With predicted as 9 ones, then 0, 1, 1, then 8 zeros, the pairs
    // give 9 true positives, 1 false negative at row 9, 2 false positives at rows 10 and 11, and 8
    // true negatives.
    py::object actual = repeated(1, 10) + repeated(0, 10);
    py::list middle;
    for (int v : {0, 1, 1}) middle.append(v);
    py::object predicted = repeated(1, 9) + middle + repeated(0, 8);
    py::object num_figures_before = figure_number();
    // The predicted labels go first and the actual labels second, matching the other chart calls.
    global("confusion_matrix")(predicted, actual);
    py::object num_figures_after = figure_number();
    bare_assert(less(num_figures_before, num_figures_after));
}

// The plotting functions, imported from their package in two statements. A
// package that cannot be found is reported and the suite loads without them;
// any other import error is raised once the remaining imports have run.
std::optional<py::error_already_set> import_plotting(py::module_& m) {
    return deferred_imports(
        [&] {
            bind_from(m, "quorvia.validations.graphs",
                      {"calibration_curve_plot", "roc", "auc", "ks_chart", "elbow"});
            bind_from(m, "quorvia.validations.graphs",
                      {"residual_plot", "data_relation", "confusion_matrix", "categories"});
        },
        [] { print("Module not imported"); });
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Self-checks of the plotting functions: the new figure of every chart, the calibration curve's points and the category rule.";

    auto pending = import_plotting(m);
    bind_from(m, "unittest", {"TestCase", "main"});
    bind_module(m, "pickle", "pickle");
    bind_module(m, "np", "numpy");
    bind_module(m, "pd", "pandas");
    bind_from(m, "sklearn.calibration", {"calibration_curve"});
    bind_from(m, "sklearn.datasets", {"make_blobs", "load_boston", "load_breast_cancer"});
    bind_from(m, "scipy.stats", {"bernoulli", "binom"});
    bind_module(m, "plt", "matplotlib.pyplot");
    if (pending) throw std::move(*pending);

    // The class derives from the TestCase bound above, so it must be made after the unittest
    // import. Each def_check adds a test_-prefixed method, which unittest's loader picks up by
    // that prefix.
    py::object suite =
        make_class(m, "GraphsSuite", {m.attr("TestCase")},
                   "Test cases for stats class goes within this class as individual functions");
    def_check(suite, "test_auc", &test_auc);
    def_check(suite, "test_calibration_curve_plot", &test_calibration_curve_plot);
    def_check(suite, "test_roc", &test_roc);
    def_check(suite, "test_ks_chart", &test_ks_chart);
    def_check(suite, "test_elbow", &test_elbow);
    def_check(suite, "test_categories", &test_categories);
    def_check(suite, "test_data_relation", &test_data_relation);
    def_check(suite, "test_residual_plot", &test_residual_plot);
    def_check(suite, "test_confusion_matrix", &test_confusion_matrix);
    // Published on the module so unittest's loader can find GraphsSuite by name.
    m.attr("GraphsSuite") = suite;

    // Calls unittest.main only when the module's __name__ is __main__. Under python -m unittest,
    // the loader runs the suite instead.
    if (eq_true(m.attr("__name__"), py::str("__main__"))) m.attr("main")();
}
