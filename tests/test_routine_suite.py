"""The routine object's self-check suite.

Importing its four case classes lets pytest collect and run the thirty cases.
The tests below check the suite itself: with stand-ins for the statistics and
plotting functions put into the routine object's namespace, the cases pass
when the stand-ins compute the right thing and fail when a result, a figure
or a failure on a missing input is wrong.
"""
import builtins
import os
import subprocess
import sys
import textwrap
import unittest

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from scipy import stats
from sklearn import metrics
from statsmodels.discrete.discrete_model import Logit

import quorvia
import quorvia.validations.routines.routine_core as routine_core
from quorvia.validation_tests.routine_suite import (
    TestHelpersClassification,
    TestHelpersClustering,
    TestHelpersData,
    TestHelpersRegression,
)

pytestmark = pytest.mark.reference

CLASSES = {
    "classification": TestHelpersClassification,
    "regression": TestHelpersRegression,
    "clustering": TestHelpersClustering,
    "data": TestHelpersData,
}


def run_case(kind, test):
    """Run one case of the suite; 'passed', 'failed' (an assertion) or 'error'."""
    real_print = builtins.print
    result = unittest.TestResult()
    CLASSES[kind](test).run(result)
    assert builtins.print is real_print, "the case left print replaced"
    if result.errors:
        return "error", result.errors[0][1]
    if result.failures:
        return "failed", result.failures[0][1]
    return "passed", ""


def raising_on_none(fn):
    """Like the statistics and plotting functions: an input of None raises."""

    def stand_in(*args):
        if any(a is None for a in args):
            raise TypeError("an input is None")
        return fn(*args)

    return stand_in


# ---------------------------------------------------------------- right stand-ins


def pseudo_r_square(kind, null="intercept only"):
    """LL1 of the weight given; LL0 statsmodels' llnull (the intercept-only model) or, for
    the wrong stand-in, the logistic function of the first coefficient alone."""

    def compute(weight, data, actual):
        y = np.asarray(actual, dtype=float)
        model = Logit(y, np.asarray(data, dtype=float))
        w = np.asarray(weight, dtype=float).ravel()
        ll1 = model.loglike(w)
        if null == "intercept only":
            ll0 = model.fit(disp=0).llnull
        else:
            ll0 = model.loglike(np.r_[w[0], np.zeros(len(w) - 1)])
        if kind == "cox_snell":
            return 1 - np.exp(2 * (ll0 - ll1) / len(y))
        return 1 - ll1 / ll0

    return raising_on_none(compute)


def adjusted_r_square(pred, actual, features, extra=1):
    r2 = metrics.r2_score(actual, pred)
    n = len(actual)
    return 1 - (1 - r2) * (n - 1) / (n - features - extra)


def f_test(a, b):
    ratio = np.var(a, ddof=1) / np.var(b, ddof=1)
    return ratio, stats.f.sf(ratio, len(a) - 1, len(b) - 1)


def moments(measure):
    def compute(df):
        pairs = [(c, float(measure(df[c]))) for c in df.columns]
        return sorted(pairs, key=lambda pair: pair[1], reverse=True)

    return raising_on_none(compute)


def columns_by_distinct_count(df, threshold=None):
    cat = [c for c in df.columns if df[c].nunique(dropna=False) <= threshold]
    return cat, [c for c in df.columns if c not in cat]


def chi_square_table(df, columns, order=1):
    rows = []
    for i, first in enumerate(columns):
        for second in columns[i + 1 :]:
            stat, p, _, _ = stats.chi2_contingency(pd.crosstab(df[first], df[second]))
            rows.append(("Dependent :" if p < 0.05 else "Independent :") + repr(float(stat)))
    return pd.DataFrame({"Chi square value": rows[::order]})


def opens_figure(*args):
    plt.figure()
    return plt


def draws_into_current(*args):
    plt.gca().plot([0, 1], [0, 1])
    return plt


def elbow(data, train, kvalues, distortions):
    if train == True:  # noqa: E712 - the chart tests the flag as its caller does
        if data is None:
            raise TypeError("no data to train on")
        kvalues, distortions = [1, 2], [2.0, 1.0]
    elif kvalues is None or distortions is None:
        raise ValueError("k values and distortions must pair")
    plt.gca().plot(kvalues, distortions, "bx-")


def label_metric(score):
    return raising_on_none(lambda pred, actual: score(actual, pred))


RIGHT = [
    ("classification", "test_get_accuracy", {"accuracy": label_metric(metrics.accuracy_score)}),
    ("classification", "test_get_precision", {"precision": label_metric(metrics.precision_score)}),
    ("classification", "test_get_recall", {"recall": label_metric(metrics.recall_score)}),
    ("classification", "test_get_log_loss", {"log_loss": label_metric(metrics.log_loss)}),
    ("classification", "test_get_r_square_cox_snell", {"r_square_cox_snell": pseudo_r_square("cox_snell")}),
    ("classification", "test_get_r_square_cox_mcfadden", {"r_square_mcfadden": pseudo_r_square("mcfadden")}),
    ("classification", "test_get_ks_plot", {"ks_chart": raising_on_none(opens_figure)}),
    ("classification", "test_get_roc", {"roc": raising_on_none(opens_figure)}),
    ("classification", "test_get_auc", {"auc": raising_on_none(opens_figure)}),
    ("classification", "test_get_calibration_curve", {"calibration_curve_plot": raising_on_none(opens_figure)}),
    ("regression", "test_get_r_square", {"r_square": label_metric(metrics.r2_score)}),
    ("regression", "test_get_r_square_adjusted", {"r_square_adjusted": raising_on_none(adjusted_r_square)}),
    ("regression", "test_get_mse", {"mse": label_metric(metrics.mean_squared_error)}),
    ("regression", "test_get_mae", {"mae": label_metric(metrics.mean_absolute_error)}),
    ("regression", "test_get_rmse",
     {"rmse": raising_on_none(lambda p, a: np.sqrt(metrics.mean_squared_error(a, p)))}),
    ("regression", "test_get_residual_plot", {"residual_plot": raising_on_none(opens_figure)}),
    # the relation chart may draw into the current figure
    ("regression", "test_get_data_relation", {"data_relation": raising_on_none(draws_into_current)}),
    ("clustering", "test_get_silhoutte_score", {"silhoutte_score": label_metric(
        lambda labels, data: metrics.silhouette_score(data, labels))}),
    ("clustering", "test_get_elbow", {"elbow": elbow}),
    ("data", "test_get_check_sparsity", {"check_sparsity": raising_on_none(
        lambda df: [c for c in df.columns if df[c].isna().mean() > 0.5])}),
    ("data", "test_get_chi_square", {"find_columns_type": raising_on_none(columns_by_distinct_count),
                                     "chi_square": raising_on_none(chi_square_table)}),
    ("data", "test_get_skew_check", {"skew_check": moments(stats.skew)}),
    ("data", "test_get_kurtosis_check", {"kurtosis_check": moments(stats.kurtosis)}),
    ("data", "test_get_f_test", {"f_test": raising_on_none(f_test)}),
]


@pytest.mark.parametrize("kind, test, stand_ins", RIGHT, ids=[row[1] for row in RIGHT])
def test_case_passes_on_right_results(monkeypatch, kind, test, stand_ins):
    for name, fn in stand_ins.items():
        monkeypatch.setattr(routine_core, name, fn)
    verdict, trace = run_case(kind, test)
    assert verdict == "passed", trace


# ---------------------------------------------------------------- wrong stand-ins


def mi_table(*scores):
    return pd.DataFrame({"Mutual Information Score": list(scores)})


def dunn_rows(value_columns):
    values = [0.7520040847925598, 1.2611627161292054, 2.0365938502284098, 3.4155083512805806]
    rows = []
    for v in values:
        row = [0.0, 0.0, 0.0, 0.0]
        for c in value_columns:
            row[c] = v
        rows.append(row)
    return rows


def mse_quiet_on_none(pred, actual):
    if pred is None or actual is None:
        return float("nan")
    return metrics.mean_squared_error(actual, pred)


WRONG = [
    ("accuracy off", "classification", "test_get_accuracy",
     {"accuracy": raising_on_none(lambda p, a: 0.5)}),
    ("cox-snell against the first coefficient alone", "classification", "test_get_r_square_cox_snell",
     {"r_square_cox_snell": pseudo_r_square("cox_snell", null="first coefficient")}),
    ("mcfadden against the first coefficient alone", "classification", "test_get_r_square_cox_mcfadden",
     {"r_square_mcfadden": pseudo_r_square("mcfadden", null="first coefficient")}),
    ("adjusted r square over n - p", "regression", "test_get_r_square_adjusted",
     {"r_square_adjusted": raising_on_none(lambda p, a, k: adjusted_r_square(p, a, k, extra=0))}),
    ("rmse off in the sixth place", "regression", "test_get_rmse",
     {"rmse": raising_on_none(lambda p, a: np.sqrt(metrics.mean_squared_error(a, p)) + 2e-6)}),
    ("mse silent on a missing input", "regression", "test_get_mse", {"mse": mse_quiet_on_none}),
    ("silhouette of another computation", "clustering", "test_get_silhoutte_score",
     {"silhoutte_score": raising_on_none(lambda d, c: 0.8832726571527647)}),
    ("dunn values in the first two columns", "clustering", "test_get_dunn_index",
     {"dunn_index": raising_on_none(lambda d, c, a: dunn_rows([0, 1]))}),
    ("constant column scored without noise", "classification",
     "test_get_mutual_information_classification",
     {"mutual_information_classification": raising_on_none(
         lambda d, a: mi_table(0.2184027331980618, 0.1901815099768387, 0.0))}),
    ("regression scores out of order", "regression", "test_get_mutual_information_regression",
     {"mutual_information_regression": raising_on_none(lambda d, a: mi_table(
         0.6113492792654274, 0.6406117266122826, 0.34334452134373183, 0.34168047342971164))}),
    ("sparse names as a tuple", "data", "test_get_check_sparsity",
     {"check_sparsity": raising_on_none(lambda df: ("b", "d"))}),
    ("zeros counted as sparse", "data", "test_get_check_sparsity",
     {"check_sparsity": raising_on_none(lambda df: ["b", "c", "d"])}),
    ("empty list for no columns", "data", "test_get_intra_correlation",
     {"check_correlation": raising_on_none(
         lambda df, y, t, v: {"Pearson": ["b"], "VIF": ["a", "b"], "Target Correlation": []})}),
    ("chi-square rows reordered", "data", "test_get_chi_square",
     {"find_columns_type": raising_on_none(columns_by_distinct_count),
      "chi_square": raising_on_none(lambda df, cols: chi_square_table(df, cols, order=-1))}),
    ("bias-corrected skewness", "data", "test_get_skew_check",
     {"skew_check": moments(lambda s: stats.skew(s, bias=False))}),
    ("hosmer-lemeshow items swapped", "data", "test_get_hl_test",
     {"hl_test": raising_on_none(lambda d, a, p: (0.7620388030067029, 4.95815768369131))}),
    ("f test samples swapped", "data", "test_get_f_test",
     {"f_test": raising_on_none(lambda a, b: f_test(b, a))}),
    ("roc drawn without a new figure", "classification", "test_get_roc",
     {"roc": raising_on_none(draws_into_current)}),
    ("residuals drawn without a new figure", "regression", "test_get_residual_plot",
     {"residual_plot": raising_on_none(draws_into_current)}),
    ("elbow quiet without k values", "clustering", "test_get_elbow",
     {"elbow": lambda d, t, k, i: None if t != True else elbow(d, t, k, i)}),  # noqa: E712
]


@pytest.mark.parametrize("why, kind, test, stand_ins", WRONG, ids=[row[0] for row in WRONG])
def test_case_fails_on_wrong_results(monkeypatch, why, kind, test, stand_ins):
    for name, fn in stand_ins.items():
        monkeypatch.setattr(routine_core, name, fn)
    verdict, trace = run_case(kind, test)
    assert verdict == "failed", trace


# ---------------------------------------------------------------- fixtures


def fixture_of(kind):
    case = CLASSES[kind]("run")
    case.setUp()
    return case.validation_object


def same(a, b):
    if isinstance(a, pd.DataFrame):
        return a.equals(b)
    if isinstance(a, np.ndarray):
        return np.array_equal(a, b)
    return a == b


@pytest.mark.parametrize("kind", list(CLASSES))
def test_set_up_rebuilds_the_same_fixture(kind):
    first = fixture_of(kind)
    np.random.normal(size=7)  # whatever ran in between
    second = fixture_of(kind)
    assert first is not second
    assert vars(first).keys() == vars(second).keys()
    for key, value in vars(first).items():
        assert same(value, getattr(second, key)), key
    assert not hasattr(first, "target_type") and not hasattr(first, "cat_columns")


def test_classification_fixture_draws_in_order_and_leaves_the_generator_for_the_next_draw():
    obj = fixture_of("classification")
    following = np.random.normal(0.0, 1.0)
    np.random.seed(1)
    assert following == np.random.normal(0.0, 1.0, 76)[75]

    assert obj.actual.tolist() == [1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1]
    assert obj.data.shape == (25, 3) and (obj.data[0] == 1.0).all() and obj.no_of_features == 3
    probabilities = np.asarray(obj.predicted_probability)
    pairs = np.asarray(obj.two_class_probability)
    assert isinstance(obj.two_class_probability, list) and pairs.shape == (25, 2)
    assert (obj.predicted == (probabilities > 0.5)).all()
    assert (pairs[:, 1] == probabilities).all()
    assert np.allclose(pairs.sum(axis=1), 1.0, rtol=0, atol=1e-12)
    confusion = metrics.confusion_matrix(obj.actual, obj.predicted)
    assert confusion.tolist() == [[3, 6], [6, 10]]


def test_blob_labels_are_the_generated_partition():
    obj = fixture_of("clustering")
    assert np.array_equal(obj.cluster_centroids, obj.actual)
    assert obj.data.shape == (50, 3)
    assert obj.cluster_k_iteration == [10, 5, 1, 0.9, 0.7, 0.5]
    assert [type(v) for v in obj.cluster_k_iteration] == [int] * 3 + [float] * 3


def test_suite_classes_hold_the_thirty_cases_in_order():
    expected = {
        "classification": [
            "test_get_accuracy", "test_get_precision", "test_get_recall",
            "test_get_r_square_cox_snell", "test_get_r_square_cox_mcfadden", "test_get_log_loss",
            "test_get_mutual_information_classification", "test_get_ks_plot", "test_get_roc",
            "test_get_auc", "test_get_calibration_curve",
        ],
        "regression": [
            "test_get_r_square", "test_get_r_square_adjusted", "test_get_mse", "test_get_mae",
            "test_get_rmse", "test_get_mutual_information_regression", "test_get_residual_plot",
            "test_get_data_relation",
        ],
        "clustering": ["test_get_dunn_index", "test_get_silhoutte_score", "test_get_elbow"],
        "data": [
            "test_get_check_sparsity", "test_get_intra_correlation", "test_get_target_correlation",
            "test_get_chi_square", "test_get_hl_test", "test_get_kurtosis_check",
            "test_get_skew_check", "test_get_f_test",
        ],
    }
    for kind, cls in CLASSES.items():
        assert cls.__bases__ == (unittest.TestCase,)
        methods = [n for n in vars(cls) if n in ("setUp", "tearDown") or n.startswith("test_")]
        assert methods == ["setUp", "tearDown", *expected[kind]]


# ---------------------------------------------------------------- loading


# Each scenario imports the suite after tampering with the typing module and
# prints what became of the import: "loaded" with whether the two package
# names are bound, or the kind of error that stopped the load.
IMPORT_SUITE = """
try:
    import quorvia.validation_tests.routine_suite as suite
except ImportError as error:
    assert "quorvia.validation_tests.routine_suite" not in sys.modules
    print(type(error).__name__, "cannot import name" in str(error))
else:
    print("loaded", hasattr(suite, "find_columns_type"), hasattr(suite, "BaseRoutine"))
"""

LOADING = [
    # a module that cannot be found in the guarded imports is passed over
    ("typing module missing after the routine object loaded",
     "import sys, quorvia.validations.routines\n"
     "sys.modules['quorvia.code_generation.prep_snippets'] = None\n",
     "loaded False True"),
    # any other import error stops the load once the library imports ran
    ("typing module without its function",
     "import sys, types, quorvia.validations.routines\n"
     "sys.modules['quorvia.code_generation.prep_snippets'] = types.ModuleType('typing')\n",
     "ImportError True"),
]


def run_python(code, *flags):
    # the child imports the package from where these tests imported it
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(quorvia.__file__)))
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=package_root)
    return subprocess.run(
        [sys.executable, *flags, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, env=env, timeout=300,
    )


@pytest.mark.parametrize("tamper, expected", [row[1:] for row in LOADING], ids=[row[0] for row in LOADING])
def test_loading_the_suite(tamper, expected):
    done = run_python(tamper + IMPORT_SUITE)
    assert done.stdout.strip() == expected, done.stderr


def test_routine_object_that_cannot_load_stops_the_suite_with_its_own_error():
    # the guarded imports pass the missing module over, the repeated import of
    # the routine object raises it again, unchanged
    code = """
    import sys
    sys.modules["quorvia.code_generation.prep_snippets"] = None

    def causes(error):
        kinds = []
        while error is not None:
            kinds.append(type(error).__name__)
            error = error.__cause__
        return kinds

    try:
        import quorvia.validations.routines
    except ImportError as error:
        direct = causes(error)
    try:
        import quorvia.validation_tests.routine_suite
    except ImportError as error:
        print(causes(error) == direct, direct[-1])
    """
    done = run_python(code)
    assert done.stdout.split() == ["True", "ModuleNotFoundError"], done.stderr


def test_figure_checks_are_plain_assertions():
    code = """
    import unittest
    import quorvia.validations.routines.routine_core as core
    from quorvia.validation_tests.routine_suite import TestHelpersClassification
    def roc(two_class, actual):
        if two_class is None or actual is None:
            raise TypeError("missing")
    core.roc = roc
    result = unittest.TestResult()
    TestHelpersClassification("test_get_roc").run(result)
    print(len(result.failures), len(result.errors))
    """
    assert run_python(code).stdout.split() == ["1", "0"]
    # with assertions disabled the figure check is skipped, the line checks still run
    assert run_python(code, "-O").stdout.split() == ["0", "0"]
