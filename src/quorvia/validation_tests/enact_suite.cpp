// quorvia.validation_tests.enact_suite
//
// Self-checks of the enactment module. EnactSuiteHelpers checks the four
// column-removal steps of EnactHelper on the breast-cancer data (split 2:1,
// seed 42) with a fitted logistic regression; EnactSuite runs the three
// enactment runs of Enact end to end, on the breast-cancer data with a
// logistic regression and on the Boston house prices with a linear
// regression. The runs write ./Enacting_Reports in the working directory.
// Both case classes derive from unittest.TestCase; a unit-test runner or
// pytest collects them.
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/testcase.hpp"
#include "quorvia/validation_tests/fixtures.hpp"

#include <initializer_list>

namespace py = pybind11;
using namespace pyglue;

namespace {


// A list of column names: each entry is either a module constant (named by
// its binding, "const_...") or a literal name.
py::list names(std::initializer_list<const char*> entries) {
    py::list out;
    for (const char* entry : entries) {
        if (std::string(entry).rfind("const_", 0) == 0) {
            out.append(global(entry));
        } else {
            out.append(py::str(entry));
        }
    }
    return out;
}

// The standard split of a scikit-learn example data set, stored on the check
// instance as X_train, X_test (frames named by the data set's features),
// y_train and y_test; then `estimator`, made without arguments, is stored as
// `model` and fitted on the training part.
void split_and_fit(py::object self, const char* loader, const char* estimator) {
    const suite_fixture::Split split = suite_fixture::standard_split(kModule, loader);
    self.attr("X_train") = split.X_train;
    self.attr("X_test") = split.X_test;
    self.attr("y_train") = split.y_train;
    self.attr("y_test") = split.y_test;
    self.attr("model") = global(estimator)();
    self.attr("model").attr("fit")(self.attr("X_train"), self.attr("y_train"));
}

// Class(X_train, y_train, X_test, y_test, model, **settings) from the instance.
py::object enactment(py::handle self, const char* cls, py::kwargs settings = py::kwargs()) {
    return global(cls)(self.attr("X_train"), self.attr("y_train"), self.attr("X_test"),
                     self.attr("y_test"), self.attr("model"), **settings);
}

void assert_equal(py::handle self, py::handle computed, py::handle expected) {
    self.attr("assertEqual")(computed, expected);
}

// ---------------------------------------------------------------- removal steps

void test_remove_columns_sparsity(py::object self) {
    py::object helper = enactment(self, "EnactHelper");
    assert_equal(self, helper.attr("remove_columns_sparsity")(), py::str("Empty_list"));

    py::object nan = global("float")(py::str("Nan"));
    py::object X_train = self.attr("X_train");
    X_train[py::str("worst area")] = nan;
    // The first 300 rows in the frame's (shuffled) order, by position.
    py::object at = X_train.attr("columns").attr("get_loc")("mean radius");
    X_train.attr("iloc")[py::make_tuple(py::slice(0, 300, 1), at)] = nan;

    py::object columns_before = X_train.attr("shape")[py::int_(1)];
    helper = enactment(self, "EnactHelper");
    py::object columns_removed = helper.attr("remove_columns_sparsity")();
    py::object columns_after = helper.attr("X_train").attr("shape")[py::int_(1)];
    assert_equal(self, columns_before, columns_after + py::int_(2));
    assert_equal(self, columns_removed, names({"mean radius", "worst area"}));
}

void test_remove_columns_correlation(py::object self) {
    py::kwargs settings;
    settings["correlation_threshold"] = 0.90;
    settings["vif_factor"] = 500;
    py::object helper = enactment(self, "EnactHelper", settings);
    helper.attr("target_type") = "categorical";
    py::object correlated = helper.attr("remove_columns_correlation")();
    py::dict expected;
    expected["Pearson"] = names({"mean perimeter", "mean area", "mean concave points",
                                 "const_perimeter_error", "const_area_error", "worst radius",
                                 "worst texture", "worst perimeter", "worst area",
                                 "worst concave points"});
    expected["VIF"] = py::str("Empty_list");
    expected["Target Correlation"] =
        names({"mean fractal dimension", "texture error", "const_smoothness_error",
               "const_compactness_error", "const_concavity_error", "const_symmetry_error",
               "const_fractal_dimension_error", "worst fractal dimension"});
    assert_equal(self, correlated, expected);
}

// First call: the expected columns, in the check's order (largest value
// first); second call on the same object, whose tables lack them: nothing.
void check_distribution_step(py::object self, const char* step, const py::list& expected) {
    py::object helper = enactment(self, "EnactHelper");
    py::object removed = helper.attr(step)();
    assert_equal(self, removed, expected);
    self.attr("X_train") = self.attr("X_train").attr("drop")(expected, py::arg("axis") = 1);
    self.attr("X_test") = self.attr("X_test").attr("drop")(expected, py::arg("axis") = 1);
    removed = helper.attr(step)();
    assert_equal(self, removed, py::str("Empty_list"));
}

void test_remove_skew(py::object self) {
    check_distribution_step(
        self, "remove_skew",
        names({"const_area_error", "const_concavity_error", "const_fractal_dimension_error",
               "const_perimeter_error", "radius error", "const_smoothness_error",
               "const_symmetry_error", "const_compactness_error"}));
}

void test_remove_kurtosis(py::object self) {
    check_distribution_step(
        self, "remove_kurtosis",
        names({"const_concavity_error", "const_area_error", "const_fractal_dimension_error",
               "const_perimeter_error", "radius error", "const_smoothness_error",
               "concave points error", "const_symmetry_error", "const_compactness_error",
               "worst symmetry", "worst area", "mean area", "mean fractal dimension",
               "worst fractal dimension", "worst compactness", "texture error"}));
}

// ---------------------------------------------------------------- runs

// Each run must finish; what it writes is not compared.
void run(py::object self, const char* loader, const char* estimator, py::kwargs settings,
         const char* procedure) {
    split_and_fit(self, loader, estimator);
    enactment(self, "Enact", settings).attr(procedure)();
}

void test_logistic_enact(py::object self) {
    py::kwargs settings;
    settings["correlation_threshold"] = 0.99;
    settings["vif_factor"] = 100;
    run(self, "load_breast_cancer", "LogisticRegression", settings, "logistic_enact");
}

void test_linear_enact(py::object self) {
    py::kwargs settings;
    settings["correlation_threshold"] = 0.6;
    settings["probability_threshold"] = 0.9;
    settings["vif_factor"] = 100;
    run(self, "load_boston", "LinearRegression", settings, "linear_enact");
}

void test_classification_enact(py::object self) {
    py::kwargs settings;
    settings["correlation_threshold"] = 0.99;
    settings["vif_factor"] = 100;
    run(self, "load_breast_cancer", "LogisticRegression", settings, "tree_classification_enact");
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() =
        "Self-checks of the enactment: the four column-removal steps on the breast-cancer data, "
        "and the three enactment runs end to end.";

    bind_from(m, "unittest", {"TestCase"});
    bind_module(m, "pd", "pandas");
    bind_from(m, "sklearn.datasets", {"load_breast_cancer", "load_boston"});
    bind_from(m, "sklearn.linear_model", {"LogisticRegression", "LinearRegression"});
    bind_from(m, "sklearn.model_selection", {"train_test_split"});
    bind_from(m, "quorvia.validations.quorvia_enact", {"Enact", "EnactHelper"});

    m.attr("const_perimeter_error") = "perimeter error";
    m.attr("const_area_error") = "area error";
    m.attr("const_smoothness_error") = "smoothness error";
    m.attr("const_compactness_error") = "compactness error";
    m.attr("const_fractal_dimension_error") = "fractal dimension error";
    m.attr("const_concavity_error") = "concavity error";
    m.attr("const_symmetry_error") = "symmetry error";

    py::object helpers = make_class(m, "EnactSuiteHelpers", {global("TestCase")});
    def_check(helpers, "setUp", [](py::object self) {
        split_and_fit(self, "load_breast_cancer", "LogisticRegression");
    });
    def_check(helpers, "test_remove_columns_sparsity", &test_remove_columns_sparsity);
    def_check(helpers, "test_remove_columns_correlation", &test_remove_columns_correlation);
    def_check(helpers, "test_remove_skew", &test_remove_skew);
    def_check(helpers, "test_remove_kurtosis", &test_remove_kurtosis);
    m.attr("EnactSuiteHelpers") = helpers;

    py::object runs = make_class(m, "EnactSuite", {global("TestCase")});
    def_check(runs, "test_logistic_enact", &test_logistic_enact);
    def_check(runs, "test_linear_enact", &test_linear_enact);
    def_check(runs, "test_classification_enact", &test_classification_enact);
    m.attr("EnactSuite") = runs;
}
