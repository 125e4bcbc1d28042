"""The shipped self-check of the enactment (quorvia.validation_tests.enact_suite),
run under pytest.

Importing its two case classes lets pytest collect and run their checks; the
runs write ./Enacting_Reports, so every test here works in a temporary
directory. The tests below check how the suite module loads and that its
checks can fail.
"""
import os
import unittest
from unittest import mock

import pytest

from quorvia.validation_tests import enact_suite as suite
from quorvia.validation_tests.enact_suite import (  # noqa: F401  (collected by pytest)
    EnactSuite,
    EnactSuiteHelpers,
)
from quorvia.validations import quorvia_enact

CHECKS = [
    ("EnactSuiteHelpers", "test_remove_columns_sparsity"),
    ("EnactSuiteHelpers", "test_remove_columns_correlation"),
    ("EnactSuiteHelpers", "test_remove_skew"),
    ("EnactSuiteHelpers", "test_remove_kurtosis"),
    ("EnactSuite", "test_logistic_enact"),
    ("EnactSuite", "test_linear_enact"),
    ("EnactSuite", "test_classification_enact"),
]

pytestmark = [pytest.mark.reference, pytest.mark.filterwarnings("ignore::FutureWarning")]


@pytest.fixture(autouse=True)
def _in_tmp(in_tmp):
    """Also applies to the collected unittest cases."""
    return in_tmp


def run_check(cls, check):
    result = unittest.TestResult()
    getattr(suite, cls)(check).run(result)
    return result


def test_suite_module_names_and_classes():
    assert [k for k in vars(suite) if not k.startswith("__")] == [
        "TestCase", "pd", "load_breast_cancer", "load_boston", "LogisticRegression",
        "LinearRegression", "train_test_split", "Enact", "EnactHelper",
        "const_perimeter_error", "const_area_error", "const_smoothness_error",
        "const_compactness_error", "const_fractal_dimension_error", "const_concavity_error",
        "const_symmetry_error", "EnactSuiteHelpers", "EnactSuite"]
    assert suite.const_fractal_dimension_error == "fractal dimension error"
    assert suite.Enact is quorvia_enact.Enact and suite.EnactHelper is quorvia_enact.EnactHelper
    for cls in ("EnactSuiteHelpers", "EnactSuite"):
        assert getattr(suite, cls).__bases__ == (unittest.TestCase,)
    assert [n for n in vars(EnactSuiteHelpers) if n == "setUp" or n.startswith("test_")] == [
        "setUp", "test_remove_columns_sparsity", "test_remove_columns_correlation",
        "test_remove_skew", "test_remove_kurtosis"]
    assert "setUp" not in vars(EnactSuite)
    loader = unittest.TestLoader()
    assert [(c, m) for c in ("EnactSuiteHelpers", "EnactSuite")
            for m in loader.getTestCaseNames(getattr(suite, c))] == sorted(
        CHECKS[:4], key=lambda cm: cm[1]) + sorted(CHECKS[4:], key=lambda cm: cm[1])


def test_setup_builds_the_breast_cancer_fixture():
    case = EnactSuiteHelpers("test_remove_skew")
    case.setUp()
    assert case.X_train.shape == (381, 30) and case.X_test.shape == (188, 30)
    assert len(case.y_train) == 381 and set(case.y_test) == {0, 1}
    assert case.X_train.columns[0] == "mean radius"
    assert case.model.coef_.shape == (1, 30)


def test_runs_leave_their_reports_and_keep_the_check_frames(in_tmp):
    for check in ("test_logistic_enact", "test_linear_enact", "test_classification_enact"):
        case = EnactSuite(check)
        result = unittest.TestResult()
        case.run(result)
        assert result.wasSuccessful(), result.errors
        assert case.X_train.shape[1] in (13, 30)  # the check's own frames keep every column
    names = sorted(os.listdir(in_tmp / "Enacting_Reports"))
    for prefix in ("Logistic_regression_enact_report", "Linear_regression_enact_report",
                   "Tree_enact_report", "residual_before", "residual_after", "confusion_before",
                   "auc_before"):
        assert any(n.startswith(prefix) for n in names), (prefix, names)


KURTOSIS = ["concavity error", "area error", "fractal dimension error", "perimeter error",
            "radius error", "smoothness error", "concave points error", "symmetry error",
            "compactness error", "worst symmetry", "worst area", "mean area",
            "mean fractal dimension", "worst fractal dimension", "worst compactness",
            "texture error"]


def answering(*answers):
    """A removal step that gives these answers, one per call."""
    pending = list(answers)
    return lambda self: pending.pop(0)


@pytest.mark.parametrize("cls, check, method, wrong", [
    ("EnactSuiteHelpers", "test_remove_columns_sparsity", "remove_columns_sparsity",
     answering([])),
    ("EnactSuiteHelpers", "test_remove_columns_correlation", "remove_columns_correlation",
     answering({"Pearson": "Empty_list", "VIF": "Empty_list", "Target Correlation": []})),
    # the right names in another order
    ("EnactSuiteHelpers", "test_remove_skew", "remove_skew",
     answering(["area error", "fractal dimension error", "concavity error", "perimeter error",
                "radius error", "smoothness error", "symmetry error", "compactness error"])),
    # a second call that answers an empty list instead of the sentinel
    ("EnactSuiteHelpers", "test_remove_kurtosis", "remove_kurtosis",
     answering(KURTOSIS, [])),
])
def test_removal_checks_fail_on_wrong_results(cls, check, method, wrong):
    with mock.patch.object(quorvia_enact.EnactHelper, method, wrong):
        result = run_check(cls, check)
    assert len(result.failures) == 1 and not result.errors


def test_the_kurtosis_check_passes_on_the_right_answers():
    with mock.patch.object(quorvia_enact.EnactHelper, "remove_kurtosis",
                           answering(KURTOSIS, "Empty_list")):
        assert run_check("EnactSuiteHelpers", "test_remove_kurtosis").wasSuccessful()


@pytest.mark.parametrize("check, method", [
    ("test_logistic_enact", "logistic_enact"),
    ("test_linear_enact", "linear_enact"),
    ("test_classification_enact", "tree_classification_enact"),
])
def test_a_run_that_raises_ends_its_check_in_error(check, method):
    def broken(self):
        raise RuntimeError("broken run")

    with mock.patch.object(quorvia_enact.Enact, method, broken):
        result = run_check("EnactSuite", check)
    assert len(result.errors) == 1 and "broken run" in result.errors[0][1]
