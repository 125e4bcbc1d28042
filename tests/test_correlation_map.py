"""Feature-target association: the six column tests and the target-correlation table."""
import inspect
import subprocess
import sys
import warnings
from fractions import Fraction
from unittest import mock

import numpy as np
import pandas as pd
import pytest
import scipy.stats as st
from sklearn import datasets
from sklearn import feature_selection as fs

import quorvia.validations.stats.correlation_map as cm
from quorvia.validations.routines import ValidationRoutine

pytestmark = pytest.mark.reference

MOD = "quorvia.validations.stats.correlation_map"
TABLE_COLUMNS = ["Method used", "Linearity relation with target", "Column Type", "Target Type",
                 "Columns to Remove"]


class Probe:
    """A threshold that records the coefficient it is compared with (and never passes it)."""

    def __init__(self):
        self.seen = []

    def __lt__(self, other):
        self.seen.append(other)
        return False

    __gt__ = __lt__

    def __neg__(self):
        return self


def coefficient(helper, x, y):
    probe = Probe()
    assert helper(x, y, probe) == 0
    return float(probe.seen[0])


COEFFICIENTS = [(cm.helper_pearson, st.pearsonr), (cm.helper_spearman, st.spearmanr),
                (cm.helper_kendall, st.kendalltau)]
COEFFICIENT_IDS = ["pearson", "spearman", "kendall"]


def samples(kind):
    rng = np.random.default_rng(11)
    z = rng.normal(size=3000)
    if kind == "continuous":
        return z[:1000], z[:1000] + rng.normal(size=1000)
    if kind == "ties in both":
        a = rng.integers(0, 5, 600)
        return a, rng.integers(0, 4, 600) + (a > 2)
    if kind == "booleans":
        return z[:300] > 0.2, z[:300] + rng.normal(size=300)
    if kind == "float32":
        return z[:400].astype(np.float32), (2 * z[:400] + rng.normal(size=400)).astype(np.float32)
    if kind == "large offset":
        return 1e6 + z[:500], z[:500] ** 3
    if kind == "negative":
        return z[:500], -2 * z[:500] + rng.normal(size=500)
    if kind == "many rows with ties":
        return np.round(z, 1), np.round(z + rng.normal(size=3000), 0)
    raise KeyError(kind)


SAMPLE_KINDS = ["continuous", "ties in both", "booleans", "float32", "large offset", "negative",
                "many rows with ties"]


@pytest.fixture(scope="module")
def boston():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        bunch = datasets.load_boston()
    return pd.DataFrame(bunch["data"], columns=bunch.feature_names), bunch.target


# ------------------------------------------------------------------ the module


def test_names_are_bound_at_import_in_order():
    names = [k for k in vars(cm) if not k.startswith("__")]
    assert names == ["pd", "sci_stat", "sk_fs", "find_columns_type", "const_linear",
                     "const_non_linear", "const_numeric", "const_categorical",
                     "helper_find_linearity", "helper_pearson", "helper_spearman", "helper_anova",
                     "helper_kendall", "helper_chi2", "correlation_with_target"]
    assert (cm.const_linear, cm.const_non_linear, cm.const_numeric, cm.const_categorical) == (
        "Linear", "Non Linear", "numeric", "categorical")
    from quorvia.code_generation.prep_snippets import find_columns_type
    assert cm.pd is pd and cm.sci_stat is st and cm.sk_fs is fs
    assert cm.find_columns_type is find_columns_type


def test_import_sets_max_colwidth_to_none():
    code = ("import pandas as pd; pd.set_option('display.max_colwidth', 10); "
            "import quorvia.validations.stats.correlation_map; "
            "print(pd.get_option('display.max_colwidth'))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "None"


def helper_doc(sentence, threshold=None):
    lines = [sentence, ":param column: Data Series - The feature column",
             ":param target: Data Series - The target column"]
    if threshold:
        lines.append(f":param {threshold}: float (optional)")
    return "\n" + "".join(f"    {line}\n" for line in lines) + "    "


@pytest.mark.parametrize("func, doc", [
    (cm.helper_find_linearity, helper_doc(
        "This function is to find whether there is a linear or non linear relationships between "
        "two columns")),
    (cm.helper_pearson, helper_doc(
        "This function is to find whether a column has a pearson correlation value with the target "
        "above the correlation threshold passed", "correlation_threshold")),
    (cm.helper_spearman, helper_doc(
        "This function is to find whether a column has a spearman correlation value with the "
        "target above the correlation threshold passed", "correlation_threshold")),
    (cm.helper_kendall, helper_doc(
        "This function is to find whether a column has a kendall threshold value with the target "
        "above the correlation threshold passed", "correlation_threshold")),
    (cm.helper_anova, helper_doc(
        "This function is to find whether a column has a anova threshold value with the target "
        "below the probability threshold passed", "probability_threshold")),
    (cm.helper_chi2, helper_doc(
        "This function is to find whether a column has a chi2 threshold value with the target "
        "below the probability threshold passed", "probability_threshold")),
], ids=lambda v: getattr(v, "__name__", ""))
def test_helper_docstrings(func, doc):
    assert func.__doc__ == doc


def test_table_docstring():
    assert inspect.getdoc(cm.correlation_with_target).splitlines() == [
        "This function is used to implement the correlation filtering that depends upon the "
        "datatype and linearity relation",
        ":param dataframe: Data Frame - Feature dataframe",
        ":param target: Data Series - Target data",
        ":param detect_type: str - Type of datatype detection (auto-x/datatype)",
        ":param target_type: str - Type of target (numeric/categorical)",
    ]


@pytest.mark.parametrize("call", [
    lambda s: cm.helper_find_linearity(s),
    lambda s: cm.helper_find_linearity(s, s, 0.3),
    lambda s: cm.helper_pearson(s, s),
    lambda s: cm.helper_spearman(s, s, 0.5, 0.5),
    lambda s: cm.helper_kendall(s, s, threshold=0.5),
    lambda s: cm.helper_anova(s, s),
    lambda s: cm.helper_chi2(column=s, target=s),
    lambda s: cm.correlation_with_target(s.to_frame(), s, "auto-2"),
    lambda s: cm.correlation_with_target(s.to_frame(), s, "auto-2", "numeric", 0.5, 0.9, 1),
    lambda s: cm.correlation_with_target(s.to_frame(), s, "auto-2", "numeric", threshold=0.5),
])
def test_wrong_arguments_raise_type_error(call):
    with pytest.raises(TypeError):
        call(pd.Series([1.0, 2.0, 4.0]))


def test_every_parameter_may_be_given_by_keyword():
    c, t = pd.Series([1.0, 2.0, 4.0, 3.0]), pd.Series([1.0, 2.0, 3.0, 4.0])
    assert cm.helper_find_linearity(target=t, column=c) == "Linear"
    assert cm.helper_pearson(column=c, target=t, correlation_threshold=0.5) == 1
    assert cm.helper_spearman(c, t, correlation_threshold=0.9) == 0
    assert cm.helper_kendall(c, target=t, correlation_threshold=0.5) == 1
    assert cm.helper_anova(c, t, probability_threshold=0.5) == 0
    assert cm.helper_chi2(c, t, probability_threshold=0.5) == 0
    table = cm.correlation_with_target(dataframe=c.to_frame("c"), target=t, detect_type="auto-2",
                                       target_type="numeric", probability_threshold=0.5,
                                       correlation_threshold=0.95)
    assert table["Columns to Remove"].tolist() == ["c"]


# ------------------------------------------------------------------ coefficients


@pytest.mark.parametrize("kind", SAMPLE_KINDS)
@pytest.mark.parametrize("helper, reference", COEFFICIENTS, ids=COEFFICIENT_IDS)
def test_coefficients_agree_with_scipy(helper, reference, kind):
    x, y = samples(kind)
    ours = coefficient(helper, pd.Series(x), pd.Series(y))
    theirs = reference(x, y)[0]
    assert abs(ours - theirs) <= 1e-12
    assert abs(ours) > 0.05  # the samples are related, so a zero would be a fault


@pytest.mark.parametrize("scale", [1e155, 1e300, 1e-170, 1e-300])
def test_pearson_of_values_near_the_ends_of_the_double_range(scale):
    # squares of the deviations overflow or vanish; r is the library's all the same
    x, y = samples("continuous")
    column, target = pd.Series(x * scale), pd.Series(y)
    assert coefficient(cm.helper_pearson, column, target) == pytest.approx(st.pearsonr(x * scale, y)[0], rel=1e-12)
    assert cm.helper_find_linearity(column, target) == cm.const_linear


def test_spearman_and_kendall_handle_ties_exactly():
    # Two ties in x, one in y: rho and tau-b from first principles.
    x = [1, 1, 2, 3, 3, 4, 5]
    y = [2, 1, 3, 3, 5, 4, 7]

    def ranks(v):
        return [Fraction(sum(w < u for w in v) * 2 + sum(w == u for w in v) + 1, 2) for u in v]

    rx, ry = ranks(x), ranks(y)
    mx, my = sum(rx) / len(x), sum(ry) / len(y)
    sxy = sum((a - mx) * (b - my) for a, b in zip(rx, ry))
    sxx = sum((a - mx) ** 2 for a in rx)
    syy = sum((b - my) ** 2 for b in ry)
    rho = float(sxy) / float(sxx * syy) ** 0.5
    pairs = [(i, j) for i in range(len(x)) for j in range(i + 1, len(x))]
    s = sum(np.sign(x[i] - x[j]) * np.sign(y[i] - y[j]) for i, j in pairs)
    nx = sum(x[i] != x[j] for i, j in pairs)
    ny = sum(y[i] != y[j] for i, j in pairs)
    tau = s / (nx * ny) ** 0.5
    assert coefficient(cm.helper_spearman, pd.Series(x), pd.Series(y)) == pytest.approx(rho, 1e-14)
    assert coefficient(cm.helper_kendall, x, y) == pytest.approx(tau, abs=1e-14)
    # Without the tie corrections (plain rank-difference rho, tau-a) the values differ.
    assert abs(rho - (1 - 6 * sum((a - b) ** 2 for a, b in zip(rx, ry)) / (7 * 48))) > 1e-3
    assert abs(tau - s / len(pairs)) > 1e-3


@pytest.mark.parametrize("x, y", [
    ([3.0, 3.0, 3.0, 3.0], [1.0, 2.0, 3.0, 5.0]),  # constant column
    ([1.0, 2.0, 3.0, 5.0], [7, 7, 7, 7]),  # constant target
    ([1.0, np.nan, 3.0, 5.0], [1.0, 2.0, 3.0, 4.0]),  # missing value
    ([1.0, np.inf, 3.0, 5.0], [1.0, 2.0, 3.0, 4.0]),
    ([1.0, 2.0], [4.0, 3.0]),  # two values
    ([1.0], [2.0]),
    ([], []),
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0, 4.0]),  # lengths differ
    (["a", "b", "c"], [1.0, 2.0, 3.0]),  # text
    ([1 + 1j, 2, 3], [1.0, 2.0, 3.0]),
], ids=["constant column", "constant target", "nan", "inf", "two values", "one value", "empty",
        "lengths differ", "text", "complex"])
@pytest.mark.parametrize("helper, reference", COEFFICIENTS, ids=COEFFICIENT_IDS)
def test_special_inputs_behave_as_the_library(helper, reference, x, y):
    """Result, warnings and errors are the statistics library's own."""
    def run(f):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                value = ("value", f())
            except Exception as e:  # compared with the library's error below
                value = ("error", type(e), str(e))
        return value, [(w.category, str(w.message)) for w in caught]

    column, target = pd.Series(np.asarray(x)), pd.Series(np.asarray(y))
    theirs, their_warnings = run(lambda: float(reference(column.values, target.values)[0]))
    ours, our_warnings = run(lambda: coefficient(helper, column, target))
    if theirs[0] == "value":
        assert ours[0] == "value"
        assert ours[1] == theirs[1] or (np.isnan(ours[1]) and np.isnan(theirs[1]))
    else:
        assert ours == theirs
    assert our_warnings == their_warnings


@pytest.mark.parametrize("helper", [cm.helper_find_linearity, cm.helper_pearson,
                                    cm.helper_spearman, cm.helper_anova, cm.helper_chi2])
def test_tests_other_than_kendall_need_series(helper):
    args = ([1, 2, 3, 4], pd.Series([1, 2, 3, 4])) + (() if helper is cm.helper_find_linearity
                                                      else (0.5,))
    with pytest.raises(AttributeError):
        helper(*args)
    with pytest.raises(AttributeError):
        helper(args[1], [1, 2, 3, 4], *args[2:])


def test_kendall_takes_the_objects_themselves():
    assert cm.helper_kendall([1, 1, 1, 0, 0, 0, 0], [1, 1, 1, 0, 0, 0, 1], 0.7) == 1
    assert cm.helper_kendall((1, 1, 1, 0, 0, 0, 0), np.array([1, 1, 1, 0, 0, 0, 1]), 0.76) == 0
    # The library flattens its inputs: a one-column matrix is one sample.
    x, y = samples("ties in both")
    assert coefficient(cm.helper_kendall, x.reshape(-1, 1), list(y)) == pytest.approx(
        st.kendalltau(x, y)[0], abs=1e-12)


def _two_valued(kind, n, rng):
    if kind == "0/1":
        return rng.integers(0, 2, n)
    if kind == "booleans":
        return rng.random(n) < 0.3
    if kind == "-1/3 floats":
        return np.where(rng.random(n) < 0.6, -1.0, 3.0)
    raise KeyError(kind)


@pytest.mark.parametrize("n", [3, 40, 5000, 60000])
@pytest.mark.parametrize("kind", ["0/1", "booleans", "-1/3 floats"])
@pytest.mark.parametrize("other", ["continuous", "few ties", "two-valued"])
def test_kendall_against_a_two_valued_sample(n, kind, other):
    """tau-b of a sample of two values against any other, on either side, is the library's."""
    rng = np.random.default_rng(n)
    two = _two_valued(kind, n, rng)
    two[:2] = [two.min() if kind != "booleans" else False, two.max() if kind != "booleans" else True]
    if other == "continuous":
        x = rng.normal(size=n) + two
    elif other == "few ties":
        x = rng.integers(0, 6, n) + 2 * two
    else:
        x = np.where(rng.random(n) < 0.8, two, ~two if two.dtype == bool else two.max() + two.min() - two)
    if len(np.unique(x)) < 2:
        x[0], x[1] = 0, 1
    for a, b in [(x, two), (two, x)]:
        tau = st.kendalltau(a, b)[0]
        assert abs(coefficient(cm.helper_kendall, pd.Series(a), pd.Series(b)) - tau) <= 1e-12


def test_kendall_against_two_values_from_first_principles():
    # Runs of equal x spanning both classes; -0.0 and 0.0 are one x value.
    x = [0.0, -0.0, 1.0, 1.0, 1.0, 2.0, -3.0, 2.0]
    y = [5, 7, 5, 7, 7, 5, 7, 7]
    pairs = [(i, j) for i in range(len(x)) for j in range(i + 1, len(x))]
    s = sum(np.sign(x[i] - x[j]) * np.sign(y[i] - y[j]) for i, j in pairs)
    nx = sum(x[i] != x[j] for i, j in pairs)
    ny = sum(y[i] != y[j] for i, j in pairs)
    assert coefficient(cm.helper_kendall, x, y) == pytest.approx(s / (nx * ny) ** 0.5, abs=1e-15)
    assert coefficient(cm.helper_kendall, y, x) == pytest.approx(s / (nx * ny) ** 0.5, abs=1e-15)


def test_kendall_ranks_large_integers_exactly():
    # Distinct as integers, equal once converted to float64.
    x = 2**60 + np.array([3, 0, 4, 1, 2, 6, 5])
    y = np.arange(7.0)
    pairs = [(i, j) for i in range(7) for j in range(i + 1, 7)]
    tau = sum(np.sign(x[i] - x[j]) * np.sign(y[i] - y[j]) for i, j in pairs) / len(pairs)
    assert len(set(x.astype(float))) == 1
    assert coefficient(cm.helper_kendall, x, y) == pytest.approx(tau, abs=1e-15)


def test_kendall_ranks_integers_just_beyond_2_53_exactly():
    # 2**53 + 1 reads as 2**53 once converted to float64: the two would tie.
    x = 2**53 + np.array([1, 0, -1, -2, -3])
    assert x.astype(float)[0] == x.astype(float)[1]
    assert coefficient(cm.helper_kendall, x, np.arange(5.0)) == pytest.approx(-1.0, abs=1e-15)


def test_results_are_plain_integers_and_the_linearity_texts():
    c, t = pd.Series([1, 1, 1, 0, 0, 0, 0]), pd.Series([1, 1, 1, 0, 0, 0, 1])
    results = [cm.helper_pearson(c, t, 0.5), cm.helper_spearman(c, t, 0.9),
               cm.helper_kendall(c, t, 0.7), cm.helper_anova(c, t, 0.5), cm.helper_chi2(c, t, 0.1)]
    assert results == [1, 0, 1, 1, 0]
    assert all(type(r) is int for r in results)
    assert cm.helper_find_linearity(c, t) == "Linear"
    assert cm.helper_find_linearity(c, pd.Series([0, 1, 0, 1, 0, 1, 0])) == "Non Linear"


# ------------------------------------------------------------------ thresholds at their edges

X5 = pd.Series([-2.0, -1.0, 0.0, 1.0, 2.0])


@pytest.mark.parametrize("y, r", [
    ([-2.0, 0.0, 2.0, 1.0, -1.0], 0.3),
    ([-1.0, 1.0, 2.0, 0.0, -2.0], -0.3),
])
def test_linearity_bounds_are_strict(y, r):
    y = pd.Series(y)
    assert coefficient(cm.helper_pearson, X5, y) == r  # exactly on the bound
    assert cm.helper_find_linearity(X5, y) == "Non Linear"
    nudged = y + np.sign(r) * 1e-9 * X5  # moves r just past the bound
    assert abs(coefficient(cm.helper_pearson, X5, nudged)) > 0.3
    assert cm.helper_find_linearity(X5, nudged) == "Linear"


@pytest.mark.parametrize("kind", ["continuous", "ties in both", "negative"])
@pytest.mark.parametrize("helper", [cm.helper_pearson, cm.helper_spearman, cm.helper_kendall],
                         ids=COEFFICIENT_IDS)
def test_correlation_threshold_bounds_the_magnitude_strictly(helper, kind):
    x, y = map(pd.Series, samples(kind))
    r = coefficient(helper, x, y)
    edge = abs(r)
    assert helper(x, y, edge) == 0
    assert helper(x, y, np.nextafter(edge, 0)) == 1


def test_constant_column_is_non_linear_and_unrelated():
    c, t = pd.Series([2.0] * 6), pd.Series([1.0, 2.0, 3.0, 4.0, 5.0, 7.0])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert cm.helper_find_linearity(c, t) == "Non Linear"
        assert [h(c, t, -1.0) for h in (cm.helper_pearson, cm.helper_spearman,
                                         cm.helper_kendall)] == [0, 0, 0]


@pytest.mark.parametrize("helper, score, column, target", [
    (cm.helper_anova, fs.f_classif, [1.0, 2.0, 2.5, 4.0, 3.0, 5.0], [0, 0, 0, 1, 1, 1]),
    (cm.helper_chi2, fs.chi2, [1, 1, 1, 0, 0, 0, 0], [1, 1, 1, 0, 0, 0, 1]),
], ids=["anova", "chi2"])
def test_probability_threshold_is_strict(helper, score, column, target):
    c, t = pd.Series(column), pd.Series(target)
    p = score(c.values.reshape(-1, 1), t.values)[1][0]
    assert helper(c, t, p) == 0
    assert helper(c, t, np.nextafter(p, 1)) == 1


@pytest.mark.parametrize("target, low, high", [
    ([1, 1, 1, 0, 0, 0, 1], 0.13, 0.14),  # statistic 2.25, p about 0.134
    ([1, 1, 1, 1, 1, 0, 1], 0.47, 0.49),  # statistic 0.5, p about 0.480
])
def test_chi2_is_the_feature_selection_score(target, low, high):
    c, t = pd.Series([1, 1, 1, 0, 0, 0, 0]), pd.Series(target)
    assert cm.helper_chi2(c, t, low) == 0
    assert cm.helper_chi2(c, t, high) == 1


def test_chi2_special_columns():
    t = pd.Series([1, 0, 1, 0, 1, 1])
    assert cm.helper_chi2(pd.Series([3.0] * 6), t, 0.99) == 0  # p of 1
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert cm.helper_chi2(pd.Series([0.0] * 6), t, 1.0) == 0  # p is not a number
    with pytest.raises(ValueError):
        cm.helper_chi2(pd.Series([1.0, -1.0, 2.0, 0.0, 1.0, 1.0]), t, 0.5)


def test_probability_tests_refuse_missing_values():
    c, t = pd.Series([1.0, np.nan, 2.0, 3.0]), pd.Series([0, 1, 0, 1])
    for helper in (cm.helper_anova, cm.helper_chi2):
        with pytest.raises(ValueError):
            helper(c, t, 0.5)


# ------------------------------------------------------------------ the table on real data


def test_boston_table(boston):
    data, target = boston
    table = cm.correlation_with_target(data, target, "auto-2", "numeric")
    assert table.columns.tolist() == TABLE_COLUMNS
    assert table.index.tolist() == [0, 1, 2]
    assert table.values.tolist() == [
        ["Pearson Correlation", "Linear", "Numeric", "Numeric",
         "CRIM,ZN,INDUS,NOX,RM,AGE,RAD,TAX,PTRATIO,B,LSTAT"],
        ["Spearman Correlation", "Non Linear", "Numeric", "Numeric", "DIS"],
        ["Kendall Correlation", "Non Linear", "Categorical", "Numeric", "CHAS"],
    ]


def test_table_equals_one_row_appended_at_a_time(boston):
    data, target = boston
    table = cm.correlation_with_target(data, target, "auto-2", "numeric")
    expected = pd.DataFrame(columns=TABLE_COLUMNS)
    for row in table.values.tolist():
        expected = pd.concat([expected, pd.DataFrame([dict(zip(TABLE_COLUMNS, row))])],
                             ignore_index=True)
    pd.testing.assert_frame_equal(table, expected)
    assert all(dtype == object for dtype in table.dtypes)


@pytest.fixture
def numeric_case():
    """A continuous target and one column for each route of a numeric target.

    Columns are deliberately out of the table's row order.
    """
    rng = np.random.default_rng(3)
    t = rng.normal(size=400)
    frame = pd.DataFrame({
        "coin": rng.integers(0, 2, 400).astype(float),  # categorical, unrelated: Kendall
        "weak2": t + 1.2 * rng.normal(size=400),  # linear, r about 0.6: Pearson
        "curve": t ** 2 + 0.1 * rng.normal(size=400),  # non linear: Spearman
        "level": np.digitize(t, [-0.5, 0.5]).astype(float),  # categorical, linear: ANOVA
        "strong": t + 0.1 * rng.normal(size=400),  # r about 0.99: kept
        "weak": t + 1.5 * rng.normal(size=400),  # linear, r about 0.55: Pearson
    })
    return frame, t


def test_numeric_target_rows_in_fixed_order(numeric_case):
    frame, t = numeric_case
    table = cm.correlation_with_target(frame, t, "auto-3", "numeric")
    assert table.values.tolist() == [
        ["Pearson Correlation", "Linear", "Numeric", "Numeric", "weak2,weak"],
        ["Spearman Correlation", "Non Linear", "Numeric", "Numeric", "curve"],
        ["Kendall Correlation", "Non Linear", "Categorical", "Numeric", "coin"],
    ]
    # With a probability threshold nothing can pass, the linear categorical column is listed too.
    table = cm.correlation_with_target(frame, t, "auto-3", "numeric", 0.0)
    assert table["Method used"].tolist() == ["Pearson Correlation", "Spearman Correlation",
                                             "Anova Test", "Kendall Correlation"]
    assert table.iloc[2].tolist() == ["Anova Test", "Linear", "Categorical", "Numeric", "level"]


def test_categorical_column_groups_a_numeric_target(numeric_case):
    """The column's categories form the groups; grouping the column by every distinct value of a
    continuous target leaves one value per group, no p-value, and flags the column."""
    frame, t = numeric_case
    level = frame["level"]
    assert np.isnan(fs.f_classif(level.values.reshape(-1, 1), t)[1][0])
    p = fs.f_classif(t.reshape(-1, 1), level.values)[1][0]
    assert p < 1e-10
    with mock.patch(f"{MOD}.helper_anova", wraps=cm.helper_anova) as anova:
        cm.correlation_with_target(frame, t, "auto-3", "numeric")
    (target_arg, column_arg, threshold), = [c.args for c in anova.call_args_list]
    assert target_arg.tolist() == t.tolist() and column_arg.name == "level" and threshold == 0.5
    assert cm.correlation_with_target(frame[["level"]], t, "auto-3", "numeric", p).empty is False
    assert cm.correlation_with_target(frame[["level"]], t, "auto-3", "numeric",
                                      np.nextafter(p, 1)).empty


def test_categorical_target_rows():
    rng = np.random.default_rng(5)
    y = np.repeat([0, 1, 2], 99)
    frame = pd.DataFrame({
        "cat_none": np.tile([0, 1, 2], 99),  # the same sum in every class: chi2 p of 1
        "noise": rng.normal(size=297),  # non linear: Kendall
        "sep": y + 0.3 * rng.normal(size=297),  # linear: ANOVA across the classes
        "cat_rel": y,  # categorical, related: chi2 p near 0
    })
    table = cm.correlation_with_target(frame, y, "auto-3", "categorical")
    assert table.values.tolist() == [
        ["Kendall Correlation", "Non Linear", "Numeric", "Categorical", "noise"],
        ["Chi square test", "Either", "Categorical", "Categorical", "cat_none"],
    ]
    table = cm.correlation_with_target(frame, y, "auto-3", "categorical", 0.0)
    assert table.values.tolist() == [
        ["Anova Test", "Linear", "Numeric", "Categorical", "sep"],
        ["Kendall Correlation", "Non Linear", "Numeric", "Categorical", "noise"],
        ["Chi square test", "Either", "Categorical", "Categorical", "cat_none,cat_rel"],
    ]


def test_the_table_keeps_the_flagged_labels_of_each_row_as_a_list(numeric_case):
    # "a,b,c" could be the labels a, b and c or the labels "a,b" and c: the
    # table keeps the labels themselves beside the text of their row.
    rng = np.random.default_rng(7)
    frame = pd.DataFrame(rng.normal(size=(200, 4)), columns=["a", "b", "a,b", "c"])
    y = (frame["a,b"] + rng.normal(scale=0.3, size=200) > 0).astype(int).to_numpy()
    table = cm.correlation_with_target(frame, y, "auto-2", "categorical")
    assert table["Columns to Remove"].tolist() == ["a,b,c"]
    assert table.attrs["Columns to Remove"] == {"a,b,c": ["a", "b", "c"]}
    # one list for each row; none for a table without rows
    frame, t = numeric_case
    table = cm.correlation_with_target(frame, t, "auto-3", "numeric")
    assert table.attrs["Columns to Remove"] == {
        "weak2,weak": ["weak2", "weak"], "curve": ["curve"], "coin": ["coin"]}
    table = cm.correlation_with_target(frame[["strong"]], t, "auto-3", "numeric")
    assert table.empty and table.attrs["Columns to Remove"] == {}


def test_two_rows_of_the_same_text_keep_the_labels_of_both():
    # "a,b" relates linearly but weakly (Pearson's row), a and b not at all
    # (Spearman's row): both rows write "a,b", and its list holds all three.
    rng = np.random.default_rng(5)
    frame = pd.DataFrame(rng.normal(size=(400, 4)), columns=["a", "b", "a,b", "d"])
    t = (2 * frame["d"] + frame["a,b"] + rng.normal(size=400)).to_numpy()
    table = cm.correlation_with_target(frame, t, "auto-3", "numeric", 0.05, 0.5)
    assert table["Method used"].tolist() == ["Pearson Correlation", "Spearman Correlation"]
    assert table["Columns to Remove"].tolist() == ["a,b", "a,b"]
    assert table.attrs["Columns to Remove"] == {"a,b": ["a,b", "a", "b"]}


def test_routine_getter_returns_the_table():
    rng = np.random.default_rng(8)
    t = rng.normal(size=500)
    frame = pd.DataFrame({"mid": t + 0.62 * rng.normal(size=500),  # r about 0.85
                          "weak": t + 1.5 * rng.normal(size=500)})
    routine = ValidationRoutine(data=frame, actual=t)
    routine.target_type = "numeric"
    table = routine.get_target_correlation()
    pd.testing.assert_frame_equal(table, cm.correlation_with_target(
        frame, t, "auto-2", "numeric", 0.5, 0.8))
    assert table["Columns to Remove"].tolist() == ["weak"]  # the routine's threshold 0.8
    assert cm.correlation_with_target(frame, t, "auto-2", "numeric")[
        "Columns to Remove"].tolist() == ["mid,weak"]  # the function's default 0.9


# ------------------------------------------------------------------ routing


@pytest.fixture
def routed():
    """correlation_with_target with every test replaced by a recorder that finds no relation."""
    tests = ["helper_pearson", "helper_spearman", "helper_anova", "helper_kendall", "helper_chi2"]
    with mock.patch.multiple(MOD, **{name: mock.DEFAULT for name in tests}) as mocks, \
            mock.patch(f"{MOD}.helper_find_linearity") as linearity:
        for m in mocks.values():
            m.return_value = 0
        yield mocks, linearity


NUMERIC = pd.DataFrame({"c": [1.0, 2.0, 3.0, 4.0]})
CATEGORICAL = pd.DataFrame({"c": [1.0, 0.0, 1.0, 0.0]})


@pytest.mark.parametrize("frame, target_type, linearity, test, threshold, swapped, row", [
    (NUMERIC, "numeric", "Linear", "helper_pearson", 0.9, False,
     ["Pearson Correlation", "Linear", "Numeric", "Numeric"]),
    (NUMERIC, "numeric", "Non Linear", "helper_spearman", 0.9, False,
     ["Spearman Correlation", "Non Linear", "Numeric", "Numeric"]),
    (NUMERIC, "categorical", "Linear", "helper_anova", 0.5, False,
     ["Anova Test", "Linear", "Numeric", "Categorical"]),
    (NUMERIC, "categorical", "Non Linear", "helper_kendall", 0.9, False,
     ["Kendall Correlation", "Non Linear", "Numeric", "Categorical"]),
    (CATEGORICAL, "numeric", "Linear", "helper_anova", 0.5, True,
     ["Anova Test", "Linear", "Categorical", "Numeric"]),
    (CATEGORICAL, "numeric", "Non Linear", "helper_kendall", 0.9, False,
     ["Kendall Correlation", "Non Linear", "Categorical", "Numeric"]),
    (CATEGORICAL, "categorical", "Linear", "helper_chi2", 0.5, False,
     ["Chi square test", "Either", "Categorical", "Categorical"]),
    (CATEGORICAL, "categorical", "anything", "helper_chi2", 0.5, False,
     ["Chi square test", "Either", "Categorical", "Categorical"]),
])
def test_each_route_runs_one_test(routed, frame, target_type, linearity, test, threshold,
                                  swapped, row):
    mocks, find_linearity = routed
    find_linearity.return_value = linearity
    target = [5.0, 6.0, 8.0, 7.0]
    table = cm.correlation_with_target(frame, target, "auto-2", target_type)
    assert [name for name, m in mocks.items() if m.called] == [test]
    (args,) = [c.args for c in mocks[test].call_args_list]
    column, series = (args[1], args[0]) if swapped else (args[0], args[1])
    assert column.name == "c" and isinstance(series, pd.Series)
    assert series.tolist() == target and args[2] == threshold
    assert table.values.tolist() == [row + ["c"]]
    find_linearity.assert_called_once()


@pytest.mark.parametrize("target_type, linearity", [
    ("Numeric", "Linear"), (None, "Linear"), ("text", "Linear"), ("numeric", "Curved"),
])
def test_no_route_runs_no_test(routed, target_type, linearity):
    mocks, find_linearity = routed
    find_linearity.return_value = linearity
    table = cm.correlation_with_target(NUMERIC, [1, 2, 3, 4], "auto-2", target_type)
    assert table.shape == (0, 5) and table.columns.tolist() == TABLE_COLUMNS
    assert not any(m.called for m in mocks.values())
    find_linearity.assert_called_once()  # still run for the column


@pytest.mark.parametrize("verdict, flagged", [
    (0, True), (0.0, True), (False, True), (1, False), (True, False), (None, False), ("0", False),
])
def test_a_column_is_flagged_when_its_verdict_equals_zero(routed, verdict, flagged):
    mocks, find_linearity = routed
    find_linearity.return_value = "Linear"
    mocks["helper_pearson"].return_value = verdict
    table = cm.correlation_with_target(NUMERIC, [1, 2, 3, 4], "auto-2", "numeric")
    assert len(table) == (1 if flagged else 0)


def test_target_is_wrapped_by_position(numeric_case):
    frame, t = numeric_case
    expected = cm.correlation_with_target(frame, t, "auto-3", "numeric")
    shifted = pd.Series(t, index=np.arange(1000, 1400)[::-1])
    before_frame, before_target = frame.copy(), shifted.copy()
    for target in (list(t), shifted):
        pd.testing.assert_frame_equal(
            cm.correlation_with_target(frame, target, "auto-3", "numeric"), expected)
    pd.testing.assert_frame_equal(frame, before_frame)
    pd.testing.assert_series_equal(shifted, before_target)


# ------------------------------------------------------------------ detection modes and failures


@pytest.mark.parametrize("mode, call", [
    ("datatype", ()),
    ("auto-2", (2,)),
    ("auto-10", (10,)),
    ("x-auto-y-3", (3,)),  # "auto" anywhere; the piece after the last "-"
])
def test_detection_mode_chooses_the_column_typing(mode, call):
    frame = pd.DataFrame({"a": [1.0, 2.0, 3.0], "b": [3.0, 1.0, 2.0]})
    with mock.patch(f"{MOD}.find_columns_type", return_value=([], ["a", "b"])) as typing:
        cm.correlation_with_target(frame, [1.0, 2.0, 3.0], mode, "numeric")
    typing.assert_called_once()
    assert typing.call_args.args[0] is frame and typing.call_args.args[1:] == call
    assert typing.call_args.kwargs == {}


@pytest.mark.parametrize("mode", ["Datatype", "AUTO-2", "x-2", ""])
def test_unknown_detection_mode_prints_then_raises(mode, boston):
    data, target = boston
    with mock.patch("builtins.print") as printed, \
            mock.patch(f"{MOD}.helper_find_linearity", wraps=cm.helper_find_linearity) as lin:
        with pytest.raises(ValueError, match="detect_type"):
            cm.correlation_with_target(data, target, mode, "numeric")
    printed.assert_called_once_with("Enter the name of detect type for columns properly")
    assert lin.call_count == 1  # the first column's linearity ran, no test did


def test_unknown_detection_mode_on_a_frame_without_columns():
    with mock.patch("builtins.print") as printed:
        table = cm.correlation_with_target(pd.DataFrame(index=range(3)), [1, 2, 3], "other",
                                           "numeric")
    printed.assert_called_once_with("Enter the name of detect type for columns properly")
    assert table.shape == (0, 5)


@pytest.mark.parametrize("mode", ["datatype", "auto-2"])
def test_frame_without_columns_gives_the_empty_table(mode):
    table = cm.correlation_with_target(pd.DataFrame(index=range(3)), [1, 2, 3], mode, "numeric")
    assert table.shape == (0, 5) and table.columns.tolist() == TABLE_COLUMNS


@pytest.mark.parametrize("dataframe, target, mode, error", [
    (pd.DataFrame({"a": [1.0, 2.0, 3.0]}), [1, 2, 3], "auto", ValueError),
    (pd.DataFrame({"a": [1.0, 2.0, 3.0]}), [1, 2, 3], "auto-x", ValueError),
    (pd.DataFrame({"a": [1.0, 2.0, 3.0]}), [1, 2, 3], None, TypeError),
    (None, [1, 2, 3], "auto-2", AttributeError),
    (pd.DataFrame({"a": [1.0, 2.0, 3.0]}), [1, 2], "auto-2", ValueError),  # lengths differ
    (pd.DataFrame({"a": ["x", "y", "z"]}), [1, 2, 3], "datatype", TypeError),  # text column
])
def test_failures_propagate_before_anything_is_printed(dataframe, target, mode, error):
    with mock.patch("builtins.print") as printed:
        with pytest.raises(error):
            cm.correlation_with_target(dataframe, target, mode, "numeric")
    printed.assert_not_called()


def test_text_column_fails_even_without_a_target_type():
    with pytest.raises(TypeError):
        cm.correlation_with_target(pd.DataFrame({"a": ["x", "y", "z"]}), [1, 2, 3], "auto-2",
                                   "unknown")


@pytest.mark.parametrize("labels, cell", [
    ([0, 1], "0,1"),
    ([(1, "a"), (2, "b")], "(1, 'a'),(2, 'b')"),
    ([2.5, "x"], "2.5,x"),
])
def test_labels_that_are_not_text_are_listed_as_python_writes_them(labels, cell):
    t = np.arange(6.0)
    unrelated = np.array([1.0, 5.0, 2.0, 6.0, 3.0, 4.0])
    frame = pd.DataFrame({labels[0]: unrelated, labels[1]: unrelated[::-1].copy()})
    assert cm.correlation_with_target(pd.DataFrame({labels[0]: t ** 1.01}), t, "auto-2",
                                      "numeric").empty
    table = cm.correlation_with_target(frame, t, "auto-2", "numeric")
    assert table["Columns to Remove"].tolist() == [cell]


@pytest.mark.parametrize("target", [
    pd.DataFrame({"y": np.arange(6.0)}), np.arange(6.0).reshape(-1, 1)])
def test_a_target_given_as_one_column_is_that_column(target):
    frame = pd.DataFrame({"a": [1.0, 5.0, 2.0, 6.0, 3.0, 4.0], "b": np.arange(6.0) ** 1.01})
    expected = cm.correlation_with_target(frame, np.arange(6.0), "auto-2", "numeric")
    assert cm.correlation_with_target(frame, target, "auto-2", "numeric").equals(expected)
    assert expected["Columns to Remove"].tolist() == ["a"]


@pytest.mark.parametrize("column, error", [
    (["x", "y", "z", "x", "y", "z"], TypeError),
    ([1.0, np.nan, 2.0, 3.0, 4.0, 5.0], ValueError),
])
def test_a_column_the_tests_cannot_read_is_named_in_the_error(column, error):
    frame = pd.DataFrame({"fine": np.arange(6.0) ** 1.5, "bad one": column})
    with pytest.raises(error, match=r"^column 'bad one': ") as raised:
        cm.correlation_with_target(frame, np.arange(6.0), "auto-2", "categorical")
    assert raised.value.__context__ is not None  # the library's own error stays attached


# ------------------------------------------------------------------ the table's columns computed together


def mixed_frame(rows, seed=21):
    """Columns of every kind the association meets, for a target of either type."""
    rng = np.random.default_rng(seed)
    t = rng.normal(size=rows)
    cls = (t + rng.normal(size=rows) > 0).astype(int)
    frame = pd.DataFrame({
        "linear": t + rng.normal(size=rows),
        "curve": t ** 2 + rng.normal(size=rows),
        "noise": rng.normal(size=rows),
        "ints": rng.integers(-50, 50, rows),
        "coin": rng.integers(0, 2, rows),
        "flag": rng.random(rows) < 0.4,
        "follows": cls.astype(float),
        "counts": rng.poisson(2, rows),
        "levels": np.digitize(t, [-1, 0, 1]),
        "const": np.full(rows, 3.0),
        "near_const": 1e6 + 1e-9 * rng.normal(size=rows),
        "huge_ints": 2**60 + rng.integers(0, 1000, rows),
    })
    return frame, t, cls


TESTS = ["helper_find_linearity", "helper_pearson", "helper_spearman", "helper_anova",
         "helper_kendall", "helper_chi2"]


def one_by_one(*args):
    """The table with every test called through a stand-in, one column after another."""
    wrapped = {name: mock.Mock(wraps=getattr(cm, name)) for name in TESTS}
    with mock.patch.multiple(MOD, **wrapped):
        return cm.correlation_with_target(*args)


@pytest.mark.parametrize("rows", [50, 20000])
@pytest.mark.parametrize("target_kind, mode, thresholds", [
    ("numeric", "auto-2", (0.5, 0.8)),
    ("numeric", "auto-4", (0.01, 0.05)),
    ("categorical", "auto-2", (0.5, 0.8)),
    ("categorical", "auto-4", (1e-6, 0.02)),
    ("categorical", "datatype", (0.5, 0.3)),
])
def test_table_equals_the_tests_run_one_by_one(rows, target_kind, mode, thresholds):
    frame, t, cls = mixed_frame(rows)
    target = t if target_kind == "numeric" else cls
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        together = cm.correlation_with_target(frame, target, mode, target_kind, *thresholds)
        alone = one_by_one(frame, target, mode, target_kind, *thresholds)
    pd.testing.assert_frame_equal(together, alone)
    assert not together.empty


@pytest.mark.parametrize("target_kind, mode", [
    ("numeric", "auto-2"), ("numeric", "datatype"), ("categorical", "auto-2"), ("categorical", "datatype"),
])
@pytest.mark.parametrize("value", [1.0, 0.0, -3, True], ids=["ones", "zeros", "integers", "booleans"])
def test_a_constant_column_is_never_listed_for_removal(target_kind, mode, value):
    # a model fitted without its own intercept may have such a column as its
    # intercept: removing it would ruin the model
    frame, t, cls = mixed_frame(80)
    frame = frame[["linear", "curve", "noise", "ints", "coin", "levels"]]
    target = t if target_kind == "numeric" else cls
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        expected = cm.correlation_with_target(frame, target, mode, target_kind, 0.5, 0.8)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no test runs on it, and no library warns
        table = cm.correlation_with_target(frame.assign(intercept=value)[["intercept", *frame.columns]],
                                           target, mode, target_kind, 0.5, 0.8)
    pd.testing.assert_frame_equal(table, expected)
    assert not expected.empty
    # one value apart is not constant: the column gets its test as any other
    nearly = frame.assign(intercept=np.where(np.arange(80) == 3, 2.0, 1.0))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        flagged = cm.correlation_with_target(nearly, target, mode, target_kind, 0.5, 0.8)
    assert "intercept" in ",".join(flagged["Columns to Remove"])


def test_constant_columns_run_no_test(routed):
    mocks, find_linearity = routed
    find_linearity.return_value = "Linear"
    mocks["helper_pearson"].return_value = 0
    frame = pd.DataFrame({"one": [1.0] * 4, "c": [1.0, 2.0, 3.0, 4.0], "zero": [0.0] * 4})
    table = cm.correlation_with_target(frame, [5.0, 6.0, 8.0, 7.0], "datatype", "numeric")
    assert table.values.tolist() == [["Pearson Correlation", "Linear", "Numeric", "Numeric", "c"]]
    assert table.attrs["Columns to Remove"] == {"c": ["c"]}
    assert [c.args[0].name for c in find_linearity.call_args_list] == ["c"]
    assert [c.args[0].name for c in mocks["helper_pearson"].call_args_list] == ["c"]
    assert cm.correlation_with_target(frame[["one", "zero"]], [5.0, 6.0, 8.0, 7.0], "datatype", "numeric").empty


def test_warnings_and_errors_keep_their_column_order():
    """The library's warnings come in column order, and the first failing column's error is
    raised after the columns before it ran their tests."""
    frame, t, _ = mixed_frame(60)
    frame = frame[["noise", "const", "levels", "linear", "near_const"]].assign(
        text=["a", "b"] * 30, last=t)
    seen = []

    def anova(target, column, threshold):
        seen.append(column.name)
        return 1

    with mock.patch(f"{MOD}.helper_anova", side_effect=anova):
        for run in (cm.correlation_with_target, one_by_one):
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                with pytest.raises(TypeError):
                    run(frame, t, "auto-4", "numeric", 0.5, 0.8)
            seen.append([str(w.message) for w in caught])
    assert seen[:len(seen) // 2] == seen[len(seen) // 2:]
    assert seen[0] == "levels" and seen[1]  # the ANOVA ran; the nearly constant column warned


@pytest.mark.parametrize("column", [
    [1, 1, 1, 0, 0, 0, 0, 1, 0, 1],
    [True, True, False, True, False, False, False, True, True, True],
    [2.0, 0.0, 1.0, 3.0, 0.0, 2.0, 1.0, 1.0, 0.0, 4.0],
])
@pytest.mark.parametrize("target", [
    [1, 1, 1, 0, 0, 0, 1, 1, 0, 0],
    [True, True, True, False, False, False, True, True, False, False],
    [-1.0, -1.0, 3.0, 3.0, -1.0, 3.0, -1.0, 3.0, 3.0, -1.0],
    [0, 1, 2, 0, 1, 2, 0, 1, 2, 2],  # three classes
])
def test_chi_square_route_keeps_the_library_p_value_to_the_last_bit(column, target):
    c, y = pd.Series(column), np.asarray(target)
    p = fs.chi2(c.values.reshape(-1, 1), y)[1][0]
    frame = pd.DataFrame({"c": c})
    flagged = [cm.correlation_with_target(frame, y, "auto-5", "categorical", threshold)
               ["Columns to Remove"].tolist() for threshold in (p, np.nextafter(p, np.inf))]
    assert flagged == [["c"], []]
