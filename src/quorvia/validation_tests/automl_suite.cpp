// Self-checks of the AutoML pipeline: its first step trained for a
// classification on the breast-cancer data and for a regression on the Boston
// house-prices data, the report step on the trained regression step, and the
// whole pipeline through generate_quorvia_pipeline for both tasks. Every
// search is real (auto-sklearn, 30 seconds a search) and the reports are
// written under ./Reports in the working directory. The case class derives
// from unittest.TestCase; a unit-test runner or pytest collects it.
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/testcase.hpp"
#include "quorvia/validation_tests/fixtures.hpp"

namespace py = pybind11;
using namespace pyglue;

namespace {


py::object aml(const char* attr) { return global("aml").attr(attr); }

// The checks every trained step must pass: it was returned, holds a model and
// one prediction per test row, and still holds the tables it was built with.
void check_trained_step(py::object self, py::object return_obj, const suite_fixture::Split& split,
                        bool probabilities) {
    self.attr("assertEqual")(ne(return_obj, py::none()), true);
    self.attr("assertEqual")(ne(return_obj.attr("model"), py::none()), true);
    self.attr("assertEqual")(global("len")(return_obj.attr("predicted")), global("len")(split.y_test));
    if (probabilities) {
        self.attr("assertEqual")(global("len")(return_obj.attr("probability")),
                                 global("len")(split.y_test));
    }
    self.attr("assertTrue")(global("all")(eq(return_obj.attr("X_train"), split.X_train)));
    self.attr("assertTrue")(global("all")(eq(return_obj.attr("X_test"), split.X_test)));
    self.attr("assertAlmostEqual")(return_obj.attr("y_train").attr("tolist")(),
                                   split.y_train.attr("tolist")());
    self.attr("assertAlmostEqual")(return_obj.attr("y_test").attr("tolist")(),
                                   split.y_test.attr("tolist")());
}

void test_pipe_class(py::object self) {
    auto split = suite_fixture::standard_split(kModule, "load_breast_cancer");
    py::object pipe_obj = aml("AutomlPipe")(split.X_train, split.y_train, split.X_test,
                                            split.y_test, true, py::arg("time") = 30);
    self.attr("assertIsInstance")(pipe_obj, aml("AutomlPipe"));
    py::object return_obj = pipe_obj.attr("fit")(split.X_train, py::arg("y") = split.y_train);
    check_trained_step(self, return_obj, split, true);
}

void test_pipe_reg(py::object self) {
    auto split = suite_fixture::standard_split(kModule, "load_boston");
    py::object pipe_obj =
        aml("AutomlPipe")(split.X_train, split.y_train, split.X_test, split.y_test,
                          py::arg("regression") = true, py::arg("time") = 30);
    self.attr("assertIsInstance")(pipe_obj, aml("AutomlPipe"));
    py::object return_obj = pipe_obj.attr("fit")(split.X_train, py::arg("y") = split.y_train);
    check_trained_step(self, return_obj, split, false);
    aml("QuorviaReport")().attr("fit")(return_obj);
}

void test_generate_pipeline(py::object self) {
    auto split = suite_fixture::standard_split(kModule, "load_boston");
    py::object automl_object =
        aml("generate_quorvia_pipeline")(split.X_train, split.y_train, split.X_test, split.y_test,
                                         py::arg("regression") = true, py::arg("time") = 30);
    self.attr("assertIsInstance")(automl_object,
                                  global("auto_reg").attr("AutoSklearnRegressor"));

    split = suite_fixture::standard_split(kModule, "load_breast_cancer");
    automl_object =
        aml("generate_quorvia_pipeline")(split.X_train, split.y_train, split.X_test, split.y_test,
                                         py::arg("classification") = true, py::arg("time") = 30);
    self.attr("assertIsInstance")(automl_object,
                                  global("auto_class").attr("AutoSklearnClassifier"));
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Self-checks of the AutoML pipeline: the pipe's attributes and the type of the model the generated pipeline returns.";

    bind_from(m, "unittest", {"TestCase"});
    bind_module(m, "auto_class", "autosklearn.classification");
    bind_module(m, "auto_reg", "autosklearn.regression");
    bind_module(m, "pd", "pandas");
    bind_from(m, "sklearn.datasets", {"load_boston", "load_breast_cancer"});
    bind_from(m, "sklearn.model_selection", {"train_test_split"});
    bind_module(m, "aml", "quorvia.training.automl.pipeline_builder");

    py::object cls = make_class(m, "TestPipes", {m.attr("TestCase")});
    def_check(cls, "test_pipe_class", &test_pipe_class);
    def_check(cls, "test_pipe_reg", &test_pipe_reg);
    def_check(cls, "test_generate_pipeline", &test_generate_pipeline);
    m.attr("TestPipes") = cls;
}
