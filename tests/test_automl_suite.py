"""Runs the shipped AutoML suite (quorvia.validation_tests.automl_suite) on the
real auto-sklearn, each check in an empty working directory, and reads the
reports it leaves there; then checks that the suite's checks catch a faulty
pipeline (a stand-in for the pipeline module, without searches)."""
import unittest
from unittest import mock

import numpy as np
import pytest

from automl_support import AUTOML_ONLY, check_report, reports

pytest.importorskip("autosklearn", reason=AUTOML_ONLY)

import autosklearn.classification  # noqa: E402
import autosklearn.regression  # noqa: E402

from quorvia.validation_tests import automl_suite as suite  # noqa: E402

CHECKS = ["test_pipe_class", "test_pipe_reg", "test_generate_pipeline"]

CLASS_LINE = "Fitting automl classification model"
REG_LINE = "Fitting automl regression model"

# what each check prints and which reports it leaves, in order of writing
LEFT_BEHIND = {
    "test_pipe_class": ([CLASS_LINE], []),
    "test_pipe_reg": ([REG_LINE], ["Linear_regression_report"]),
    "test_generate_pipeline": ([REG_LINE, CLASS_LINE],
                               ["Linear_regression_report", "Tree_based_classification_report"]),
}


def test_suite_defines_the_expected_checks():
    assert [k for k in vars(suite) if not k.startswith("__")] == [
        "TestCase", "auto_class", "auto_reg", "pd", "load_boston", "load_breast_cancer",
        "train_test_split", "aml", "TestPipes"]
    assert suite.aml.__name__ == "quorvia.training.automl.pipeline_builder"
    assert suite.auto_class is autosklearn.classification
    assert suite.auto_reg is autosklearn.regression
    assert suite.TestPipes.__bases__ == (unittest.TestCase,)
    assert [k for k in vars(suite.TestPipes) if k.startswith("test")] == CHECKS
    assert not {"setUp", "tearDown"} & set(vars(suite.TestPipes))
    assert sorted(unittest.TestLoader().getTestCaseNames(suite.TestPipes)) == sorted(CHECKS)


def run_check(check):
    result = unittest.TestResult()
    suite.TestPipes(check).run(result)
    assert result.testsRun == 1
    return result


@pytest.mark.parametrize("check", CHECKS)
def test_suite_check_on_the_real_auto_sklearn(check, in_tmp, capsys):
    result = run_check(check)
    problems = [text for _, text in result.errors + result.failures]
    assert not problems, "\n".join(problems)

    lines, kinds = LEFT_BEHIND[check]
    out = capsys.readouterr().out.splitlines()
    assert [line for line in out if line.startswith("Fitting automl")] == lines
    documents = [r for r in reports() if r.endswith(".md")]
    documents.sort(key=lambda r: (in_tmp / "Reports" / r).stat().st_mtime_ns)
    assert [d[:d.index("_report") + len("_report")] for d in documents] == kinds
    for document in documents:
        check_report(document)


# ---------------------------------------------------------------- the checks catch faults

def stand_in(**fault):
    """A pipeline module whose steps behave as the suite expects, but for `fault`."""

    class AutomlPipe:
        def __init__(self, X_train, y_train, X_test, y_test, classification=False,
                     regression=False, time=120):
            self.X_train, self.y_train, self.X_test, self.y_test = X_train, y_train, X_test, y_test
            self.classification, self.regression, self.time = classification, regression, time

        def fit(self, passer_variable, y=None):
            if fault.get("fit") == "none":
                return None
            if fault.get("fit") == "no model":
                self.model = None
            else:
                self.model = object()
            n = len(self.y_test)
            self.predicted = np.zeros(n - (fault.get("fit") == "short predictions"))
            if self.classification == True:  # noqa: E712
                self.probability = np.zeros(n - (fault.get("fit") == "short probabilities"))
            if fault.get("fit") == "reordered target":
                self.y_test = self.y_test[::-1]
            if fault.get("fit") == "copied frame":
                self.X_train = self.X_train.reset_index(drop=True)
            return self

    class QuorviaReport:
        def fit(self, passer_variable, y=None):
            if fault.get("report"):
                raise RuntimeError("report failed")

    def generate_quorvia_pipeline(X_train, y_train, X_test, y_test, classification=False,
                                  regression=False, time=120):
        kind = fault.get("generate")
        if kind == "pipeline":
            return AutomlPipe(X_train, y_train, X_test, y_test, classification, regression, time)
        if kind == "none":
            return None
        regressor = regression == True  # noqa: E712
        if kind == "swapped":
            regressor = not regressor
        return (autosklearn.regression.AutoSklearnRegressor() if regressor
                else autosklearn.classification.AutoSklearnClassifier())

    return mock.Mock(AutomlPipe=AutomlPipe, QuorviaReport=QuorviaReport,
                     generate_quorvia_pipeline=generate_quorvia_pipeline)


@pytest.mark.parametrize("check, fault, outcome", [
    ("test_pipe_class", {}, "pass"),
    ("test_pipe_reg", {}, "pass"),
    ("test_generate_pipeline", {}, "pass"),
    ("test_pipe_class", {"fit": "none"}, "failure"),
    ("test_pipe_reg", {"fit": "none"}, "failure"),
    ("test_pipe_class", {"fit": "no model"}, "failure"),
    ("test_pipe_reg", {"fit": "short predictions"}, "failure"),
    ("test_pipe_class", {"fit": "short probabilities"}, "failure"),
    ("test_pipe_class", {"fit": "reordered target"}, "error"),
    ("test_pipe_reg", {"fit": "copied frame"}, "error"),
    ("test_pipe_reg", {"report": True}, "error"),
    ("test_pipe_class", {"report": True}, "pass"),  # the classification check runs no report
    ("test_generate_pipeline", {"generate": "pipeline"}, "failure"),
    ("test_generate_pipeline", {"generate": "none"}, "failure"),
    ("test_generate_pipeline", {"generate": "swapped"}, "failure"),
])
def test_suite_checks_catch_a_faulty_pipeline(check, fault, outcome, in_tmp):
    with mock.patch.object(suite, "aml", stand_in(**fault)):
        result = run_check(check)
    got = "error" if result.errors else "failure" if result.failures else "pass"
    assert got == outcome, result.errors + result.failures
