// An automated model search (auto-sklearn) and the validation report in one
// scikit-learn pipeline of two steps:
//   "auto_ml"  AutomlPipe: searches on the training table it was built with,
//              then keeps the model and its predictions on the test table;
//   "quorvia"  QuorviaReport: builds a routine object from what the first step
//              holds and has it write the tree or linear Markdown report.
// The first step's transform hands the step itself on, so the report step
// receives the trained AutomlPipe as its input table.
//
// Both classes are plain Python classes (BaseEstimator, TransformerMixin) made
// with type(), so that get_params, clone and repr work: their __init__
// carries its signature for inspect. Library names (auto_class, auto_reg,
// Pipeline, ValidationRoutine, ...) are looked up in this module when a call
// needs them.
#include "pyglue/function.hpp"
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"

#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pyglue;

namespace {

// Seconds one candidate run of a search may take, whatever the total budget.
constexpr int kPerRunTimeLimit = 30;

// The parameter list that the constructor and generate_quorvia_pipeline share,
// each line opened by `indent`.
std::string param_doc(const std::string& indent) {
    std::string out;
    for (const char* line : {":param X_train: DataFrame - Training table",
                             ":param y_train: DataSeries - Ground truth for the model",
                             ":param X_test: DataFrame - Test table",
                             ":param y_test: DataSeries - Ground truth for the validation",
                             ":param classification: Boolean - True if the task is a classification",
                             ":param regression: Boolean - True if the task is a regression",
                             ":param time: Integer - Optional time in seconds for training the model"})
        out += indent + line + "\n";
    return out;
}

constexpr const char* kPipeDoc =
    "\n"
    "    Custom transformer used as the first step of the AutoML pipeline: fit trains the\n"
    "    AutoML model on the training table and predicts the test table, and transform\n"
    "    passes the trained step on to the next step of the pipeline.\n"
    "    ";

constexpr const char* kReportDoc =
    "\n"
    "    Custom transformer used as the second step of the AutoML pipeline: fit writes the\n"
    "    validation report of the AutoML model that the first step trained.\n"
    "    ";


// A fresh auto-sklearn estimator of the task's kind with the given budget.
py::object automl_estimator(const char* module, const char* cls, py::handle time) {
    return global(module).attr(cls)(py::arg("time_left_for_this_task") = time,
                                  py::arg("per_run_time_limit") = kPerRunTimeLimit);
}

// ---------------------------------------------------------------- AutomlPipe

void pipe_init(py::object self, py::object X_train, py::object y_train, py::object X_test,
               py::object y_test, py::object classification, py::object regression, py::object time) {
    self.attr("X_train") = X_train;
    self.attr("y_train") = y_train;
    self.attr("X_test") = X_test;
    self.attr("y_test") = y_test;
    self.attr("classification") = classification;
    self.attr("regression") = regression;
    self.attr("time") = time;
}

// A fresh search of the given kind on the step's training table with the
// step's budget: the trained model and its predictions on the test table.
std::pair<py::object, py::object> search(py::handle self, const char* module, const char* cls) {
    py::object estimator = automl_estimator(module, cls, self.attr("time"));
    py::object X_train = self.attr("X_train");
    py::object y_train = self.attr("y_train");
    py::object model = estimator.attr("fit")(X_train, y_train);
    return {model, model.attr("predict")(self.attr("X_test"))};
}

// Trains on the tables the step was built with; its own arguments are ignored.
// A search, prediction or probability that fails leaves the step as it was:
// the model and its predictions are stored together once all are at hand.
py::object pipe_fit(py::object self, py::object /*passer_variable*/, py::object /*y*/) {
    if (is_true(self.attr("classification"))) {
        pyglue::print(py::str("Fitting automl classification model"));
        auto [model, predicted] = search(self, "auto_class", "AutoSklearnClassifier");
        py::object probabilities = model.attr("predict_proba")(self.attr("X_test"));
        // column 1: the positive class of a two-class target
        py::object all_rows = py::slice(py::none(), py::none(), py::none());
        py::object positive = probabilities[py::make_tuple(all_rows, 1)];
        self.attr("model") = model;
        self.attr("predicted") = predicted;
        self.attr("probability") = positive;
        self.attr("two_class_probability") = probabilities;
        return self;
    }
    if (is_true(self.attr("regression"))) {
        pyglue::print(py::str("Fitting automl regression model"));
        auto [model, predicted] = search(self, "auto_reg", "AutoSklearnRegressor");
        self.attr("model") = model;
        self.attr("predicted") = predicted;
        return self;
    }
    return py::none();
}

py::object pipe_transform(py::object self, py::object /*passer_variable*/, py::object /*y*/) {
    return self;
}

// ---------------------------------------------------------------- QuorviaReport

// Writes the tree report when the trained step is a classification, and then,
// as a test of its own, the linear report when it is a regression. The ground
// truth is the step's y_test, never `y`.
py::object report_fit(py::object /*self*/, py::object step, py::object /*y*/) {
    // attributes are read one by one, in the order the routine takes them
    if (is_true(step.attr("classification"))) {
        py::object predicted = step.attr("predicted");
        py::object actual = step.attr("y_test");
        py::object data = step.attr("X_test");
        py::object probability = step.attr("probability");
        py::object two_class = step.attr("two_class_probability");
        py::object routine = global("ValidationRoutine")(
            py::arg("predicted") = predicted, py::arg("actual") = actual, py::arg("data") = data,
            py::arg("predicted_probability") = probability,
            py::arg("two_class_probability") = two_class);
        routine.attr("tree_review")();
    }
    if (is_true(step.attr("regression"))) {
        py::object predicted = step.attr("predicted");
        py::object actual = step.attr("y_test");
        py::object data = step.attr("X_test");
        py::object routine = global("ValidationRoutine")(
            py::arg("predicted") = predicted, py::arg("actual") = actual, py::arg("data") = data);
        routine.attr("linear_review")();
    }
    return py::none();
}

// ---------------------------------------------------------------- the pipeline

py::object generate_quorvia_pipeline(py::object X_train, py::object y_train, py::object X_test,
                                     py::object y_test, py::object classification,
                                     py::object regression, py::object time) {

    // One task a call: with neither flag the pipeline cannot run, and with
    // both it would report a classifier's predictions as a regression.
    const bool classify = is_true(classification);
    const bool regress = is_true(regression);
    if (classify == regress) {
        raise(PyExc_ValueError,
              std::string("generate_quorvia_pipeline needs exactly one task: set either "
                          "classification=True or regression=True (") +
                  (classify ? "both are set" : "neither is set") + ")");
    }

    py::object first = global("AutomlPipe")(X_train, y_train, X_test, y_test,
                                          py::arg("classification") = classification,
                                          py::arg("regression") = regression,
                                          py::arg("time") = time);
    py::list steps;
    steps.append(py::make_tuple("auto_ml", first));
    steps.append(py::make_tuple("quorvia", global("QuorviaReport")()));
    py::object pipeline = global("Pipeline")(py::arg("steps") = steps);
    pipeline.attr("fit")(X_train, y_train);

    // The model handed back comes from a second search of its own.
    py::object estimator = classify ? automl_estimator("auto_class", "AutoSklearnClassifier", time)
                                    : automl_estimator("auto_reg", "AutoSklearnRegressor", time);
    return estimator.attr("fit")(X_train, y_train);
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "An auto-sklearn model search and the package's validation report as one scikit-learn pipeline.";

    bind_module(m, "auto_class", "autosklearn.classification");
    bind_module(m, "auto_reg", "autosklearn.regression");
    bind_from(m, "sklearn.base", {"BaseEstimator", "TransformerMixin"});
    bind_from(m, "sklearn.pipeline", {"Pipeline"});
    bind_from(m, "quorvia.validations.routines", {"ValidationRoutine"});

    py::object pipe =
        make_class(m, "AutomlPipe", {m.attr("BaseEstimator"), m.attr("TransformerMixin")}, kPipeDoc);
    const std::string init_doc =
        std::string("\n        Keep the tables, the task flags and the time budget of the search\n\n") +
        param_doc("        ") + "        ";
    def_function(pipe, "__init__", &pipe_init, py::arg("self"), py::arg("X_train"), py::arg("y_train"),
                 py::arg("X_test"), py::arg("y_test"), py::arg("classification") = false,
                 py::arg("regression") = false, py::arg("time") = 120, py::doc(init_doc.c_str()));
    def_function(pipe, "fit", &pipe_fit, py::arg("self"), py::arg("passer_variable"), py::arg("y") = py::none(),
                 py::doc("\n        Train the AutoML model of the flagged task on the training table and predict\n"
                         "        the test table; both arguments are ignored\n\n"
                         "        :return: the step itself, or None when no task flag is set\n        "));
    def_function(pipe, "transform", &pipe_transform, py::arg("self"), py::arg("passer_variable"),
                 py::arg("y") = py::none(),
                 py::doc("\n        Pass the trained step on to the next step; both arguments are ignored\n\n"
                         "        :return: the step itself\n        "));
    m.attr("AutomlPipe") = pipe;

    py::object report = make_class(m, "QuorviaReport",
                                   {m.attr("BaseEstimator"), m.attr("TransformerMixin")}, kReportDoc);
    def_function(report, "fit", &report_fit, py::arg("self"), py::arg("passer_variable"), py::arg("y") = py::none(),
                 py::doc("\n        Write the validation report of the trained AutoML step: the tree-based\n"
                         "        classification report for a classification, the linear regression report for\n"
                         "        a regression\n\n"
                         "        :param passer_variable: AutomlPipe - the trained first step\n"
                         "        :param y: ignored\n        "));
    m.attr("QuorviaReport") = report;

    const std::string generate_doc =
        std::string("\n    Generate a validation report on the trained AutoML model and return the "
                    "AutoML object\n\n") +
        "    Exactly one of classification and regression must be True.\n\n" + param_doc("    ") +
        "    :return: a second AutoML model of the same kind, trained on the training table\n"
        "    ";
    def_function(m, "generate_quorvia_pipeline", &generate_quorvia_pipeline, py::arg("X_train"),
                 py::arg("y_train"), py::arg("X_test"), py::arg("y_test"), py::arg("classification") = false,
                 py::arg("regression") = false, py::arg("time") = 120, py::doc(generate_doc.c_str()));
}
