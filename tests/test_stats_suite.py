"""The shipped self-check of the statistics functions, run under pytest.

Importing StatsSuite lets pytest collect and run its 25 cases; the tests below
check how the suite module itself loads and that its cases can fail.
"""
import os
import pathlib
import subprocess
import sys
import textwrap
import unittest
from unittest import mock

import numpy as np
import pytest
from statsmodels.discrete.discrete_model import Logit

import quorvia
from quorvia.validation_tests import stats_suite
from quorvia.validations import stats as qs
from quorvia.validation_tests.stats_suite import StatsSuite  # noqa: F401  (collected by pytest)

pytestmark = pytest.mark.reference

CASES = [
    "test_accuracy", "test_precision", "test_recall", "test_f1_score", "test_r_square_cox_snell",
    "test_r_square_mcfadden", "test_f_test", "test_log_loss", "test_r_square", "test_r_square_adjusted",
    "test_mae", "test_mse", "test_rmse", "test_dunn_index", "test_silhoutte_score", "test_check_sparsity",
    "test_check_correlation", "test_mutual_information_classification", "test_mutual_information_regression",
    "test_chi_square", "test_hl_test", "test_kurtosis_check", "test_skew_check", "test_rating_metrics",
    "test_ranking_metrics",
]

FUNCTIONS = [
    "accuracy", "precision", "recall", "f1_score", "log_loss", "r_square", "r_square_adjusted",
    "check_sparsity", "check_correlation", "chi_square", "r_square_cox_snell", "r_square_mcfadden", "f_test",
    "mse", "mae", "rmse", "dunn_index", "silhoutte_score", "mutual_information_classification",
    "mutual_information_regression", "hl_test", "kurtosis_check", "skew_check", "rating_metrics",
    "ranking_metrics",
]


def run_case(name):
    result = unittest.TestResult()
    stats_suite.StatsSuite(name).run(result)
    return result


def test_suite_class_and_module_names():
    assert StatsSuite.__bases__ == (unittest.TestCase,)
    assert StatsSuite.__doc__ == "Test cases for stats class goes within this class as individual functions"
    assert [n for n in vars(StatsSuite) if n.startswith("test_")] == CASES
    public = [n for n in vars(stats_suite) if not n.startswith("__")]
    assert public == FUNCTIONS + ["unittest", "TestCase", "pickle", "np", "pd", "make_blobs", "bernoulli",
                                  "binom", "StatsSuite"]


@pytest.mark.parametrize("case, function", [("test_rating_metrics", "rating_metrics"),
                                            ("test_ranking_metrics", "ranking_metrics")])
@pytest.mark.parametrize("value, passes", [
    ([], True),
    (["metric"], True),
    ((), False),
    (None, False),
    (np.array([1]), False),
    (type("ListLike", (list,), {})(), False),
])
def test_list_cases_accept_only_plain_lists(case, function, value, passes):
    with mock.patch.object(stats_suite, function, lambda: value):
        assert run_case(case).wasSuccessful() is passes


@pytest.mark.parametrize("case, function, wrong", [
    ("test_accuracy", "accuracy", lambda p, a: 0.8),
    ("test_precision", "precision", lambda p, a: 0.9),  # the value with the arguments swapped
    ("test_f_test", "f_test", lambda a, b: (21.64, 4.66e-05)),
    ("test_silhoutte_score", "silhoutte_score", lambda x, l: 0.8832726571527647),
    ("test_skew_check", "skew_check", lambda df: [("a", 0.0), ("b", 2.002701895451172)]),
    # the null model as the logistic function of the first coefficient alone
    ("test_r_square_mcfadden", "r_square_mcfadden", lambda w, X, y: 0.48502075902858033),
    ("test_r_square_cox_snell", "r_square_cox_snell", lambda w, X, y: 0.47128442172282403),
])
def test_cases_fail_on_wrong_results(case, function, wrong):
    with mock.patch.object(stats_suite, function, wrong):
        result = run_case(case)
    assert len(result.failures) == 1 and not result.errors


def statsmodels_pseudo_r_square(kind, calls):
    """The measure from statsmodels' log-likelihoods: LL1 at the weight given, LL0 its llnull."""

    def compute(weight, X, y):
        calls.append((weight, X, y))
        model = Logit(np.asarray(y, dtype=float), np.asarray(X, dtype=float))
        ll1, ll0 = model.loglike(np.ravel(weight)), model.fit(disp=0).llnull
        return 1 - ll1 / ll0 if kind == "mcfadden" else 1 - np.exp(2 * (ll0 - ll1) / len(y))

    return compute


@pytest.mark.parametrize("case, function, kind", [("test_r_square_mcfadden", "r_square_mcfadden", "mcfadden"),
                                                  ("test_r_square_cox_snell", "r_square_cox_snell", "cox_snell")])
def test_pseudo_r_square_cases_expect_statsmodels_values_on_their_fixture(case, function, kind):
    calls = []
    reference = statsmodels_pseudo_r_square(kind, calls)
    with mock.patch.object(stats_suite, function, reference):
        result = run_case(case)
    assert result.wasSuccessful(), result.failures + result.errors
    [(weight, X, y)] = calls
    assert np.asarray(X)[:, 0].tolist() == [1.0] * 25 and sorted(set(np.asarray(y).tolist())) == [0, 1]
    assert getattr(qs, function)(weight, X, y) == pytest.approx(reference(weight, X, y), abs=1e-9)


def run_python(code):
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(quorvia.__file__).resolve().parents[1]))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_missing_statistics_package_loads_and_every_case_errors():
    out = run_python("""
        import sys, unittest
        sys.modules["quorvia.validations.stats"] = None
        from quorvia.validation_tests import stats_suite as s
        result = unittest.TestResult()
        unittest.defaultTestLoader.loadTestsFromTestCase(s.StatsSuite).run(result)
        print(hasattr(s, "accuracy"), result.testsRun, len(result.errors),
              all("NameError" in tb for _, tb in result.errors))
    """)
    assert out == "False 25 25 True"


def test_package_lacking_a_name_fails_to_load_after_the_library_imports():
    out = run_python("""
        import sys, types
        import quorvia.validations.stats as real
        fake = types.ModuleType("quorvia.validations.stats")
        for name in real.__all__:
            if name != "ranking_metrics":
                setattr(fake, name, getattr(real, name))
        sys.modules["quorvia.validations.stats"] = fake
        try:
            import quorvia.validation_tests.stats_suite
        except ImportError as error:
            print(type(error).__name__, "ranking_metrics" in str(error), "sklearn.datasets" in sys.modules)
    """)
    assert out == "ImportError True True"


def test_missing_library_fails_the_load_with_its_own_error():
    out = run_python("""
        import sys
        sys.modules["sklearn.datasets"] = None
        try:
            import quorvia.validation_tests.stats_suite
        except Exception as error:
            print(type(error).__name__, "sklearn.datasets" in str(error))
    """)
    assert out == "ModuleNotFoundError True"
