"""The statistics functions against the libraries an analyst would otherwise call."""
import json
import math
import multiprocessing
import os
import pathlib
import subprocess
import sys
import warnings
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
from inflation_support import statsmodels_factors
from scipy import stats as sps
from scipy.spatial.distance import cdist
from sklearn import metrics as skm
from sklearn.datasets import make_blobs
from sklearn.feature_selection import mutual_info_classif, mutual_info_regression
import statsmodels.api as sm
from statsmodels.discrete.discrete_model import Logit

from quorvia.validations import stats as qs
from quorvia.validations.routines import ValidationRoutine

pytestmark = pytest.mark.reference

ROWS_OVER_ONE_PIECE = 200_003  # long inputs are summed piece by piece over the cores


def rng(seed=0):
    return np.random.default_rng(seed)


# ---------------------------------------------------------------- classification


@pytest.fixture(scope="module")
def labels():
    g = rng(1)
    actual = g.integers(0, 2, 301)
    predicted = np.where(g.random(301) < 0.7, actual, 1 - actual)
    predicted[:40] = 1  # more false positives than false negatives: the argument order shows
    return predicted, actual


FORMS = {
    "list": lambda v: v.tolist(),
    "array": lambda v: v,
    "series": pd.Series,
    "bool": lambda v: v.astype(bool),
    "float": lambda v: v.astype(float),
    "int8": lambda v: v.astype(np.int8),
    "column": lambda v: v.reshape(-1, 1),
}


@pytest.mark.parametrize("ours, reference", [
    (qs.accuracy, skm.accuracy_score),
    (qs.precision, skm.precision_score),
    (qs.recall, skm.recall_score),
    (qs.f1_score, skm.f1_score),
])
@pytest.mark.parametrize("form", FORMS)
def test_classification_measures_match_scikit_learn(ours, reference, form, labels):
    predicted, actual = labels
    expected = reference(actual, predicted)  # scikit-learn takes the ground truth first
    assert ours(FORMS[form](predicted), FORMS[form](actual)) == pytest.approx(expected, abs=1e-15)


def test_prediction_comes_first(labels):
    predicted, actual = labels
    assert qs.precision(predicted, actual) != qs.precision(actual, predicted)
    assert qs.precision(predicted, actual) == pytest.approx(skm.precision_score(actual, predicted))
    assert qs.recall(predicted, actual) == pytest.approx(skm.recall_score(actual, predicted))


def test_mixed_label_types_compare_by_value(labels):
    predicted, actual = labels
    assert qs.accuracy(predicted.astype(float), actual) == skm.accuracy_score(actual, predicted)
    assert qs.precision(predicted.astype(bool), actual.astype(float)) == skm.precision_score(actual, predicted)


def test_accuracy_of_several_classes_and_of_text_labels():
    g = rng(2)
    actual = g.integers(0, 4, 500)
    predicted = np.where(g.random(500) < 0.6, actual, g.integers(0, 4, 500))
    assert qs.accuracy(predicted, actual) == skm.accuracy_score(actual, predicted)
    names = np.array(["cat", "dog", "owl", "yak"], dtype=object)
    assert qs.accuracy(list(names[predicted]), pd.Series(names[actual])) == skm.accuracy_score(actual, predicted)


@pytest.mark.parametrize("base", [2**53, 2**60, 2**70])
def test_labels_held_as_python_integers_compare_exactly(base):
    # as doubles, base and base + 1 would be one label
    g = rng(23)
    actual = [base + int(v) for v in g.integers(0, 3, 60)]
    predicted = [v if keep else v + 1 for v, keep in zip(actual, g.random(60) < 0.5)]
    expected = sum(p == a for p, a in zip(predicted, actual)) / 60
    for form in (list, lambda v: np.array(v, dtype=object), pd.Series):
        assert qs.accuracy(form(predicted), form(actual)) == expected
    with pytest.raises(ValueError):  # several classes, none of them 1
        qs.precision(np.array(predicted, dtype=object), np.array(actual, dtype=object))


def test_unsigned_labels_beyond_2_to_the_63_keep_their_order():
    # as 64-bit integers they would wrap around below 1 and the larger class
    # (the log loss's positive one) would change sides
    g = rng(26)
    actual = np.where(g.random(200) < 0.4, 2**63, 1).astype(np.uint64)
    prob = g.random(200)
    assert qs.log_loss(prob, actual) == pytest.approx(skm.log_loss(actual, prob), rel=1e-12)
    predicted = np.where(g.random(200) < 0.8, actual, 2**64 - 1).astype(np.uint64)
    assert qs.accuracy(predicted, actual) == skm.accuracy_score(actual, predicted)


@pytest.mark.parametrize("predicted, actual", [
    ([0, 1, 2, 1], [0, 1, 1, 1]),  # three classes
    ([0, 2, 2, 0], [2, 0, 0, 2]),  # two classes, neither is 1
    ([0, 0.5, 1, 1], [0, 1, 1, 1]),  # continuous values
    ([0, np.nan, 1, 1], [0, 1, 1, 1]),
])
@pytest.mark.parametrize("ours, reference", [
    (qs.precision, skm.precision_score), (qs.recall, skm.recall_score), (qs.f1_score, skm.f1_score),
])
def test_two_class_measures_refuse_what_scikit_learn_refuses(ours, reference, predicted, actual):
    with pytest.raises(ValueError):
        reference(actual, predicted)
    with pytest.raises(ValueError):
        ours(predicted, actual)


def test_precision_without_predicted_positives_is_zero_with_a_warning():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        expected = skm.precision_score([1, 0, 1], [0, 0, 0])
    with pytest.warns(RuntimeWarning):
        assert qs.precision([0, 0, 0], [1, 0, 1]) == expected == 0.0


@pytest.mark.parametrize("case", ["probabilities", "hard labels", "labels 1 and 2", "long"])
def test_log_loss_matches_scikit_learn(case):
    g = rng(3)
    n = ROWS_OVER_ONE_PIECE if case == "long" else 300
    actual = g.integers(0, 2, n)
    prob = g.random(n)
    if case == "hard labels":
        prob = np.where(g.random(n) < 0.8, actual, 1 - actual)
    if case == "labels 1 and 2":
        actual = actual + 1
    expected = skm.log_loss(actual, prob)
    assert qs.log_loss(prob, actual) == pytest.approx(expected, rel=1e-12)


def test_log_loss_needs_both_classes_in_the_ground_truth():
    with pytest.raises(ValueError):
        skm.log_loss([1, 1, 1], [0.2, 0.7, 0.9])
    with pytest.raises(ValueError):
        qs.log_loss([0.2, 0.7, 0.9], [1, 1, 1])


# ---------------------------------------------------------------- regression


@pytest.mark.parametrize("ours, reference", [
    (qs.r_square, skm.r2_score),
    (qs.mse, skm.mean_squared_error),
    (qs.mae, skm.mean_absolute_error),
    (qs.rmse, lambda a, p: skm.mean_squared_error(a, p, squared=False)),
])
@pytest.mark.parametrize("n", [5, 1001, ROWS_OVER_ONE_PIECE])
def test_regression_measures_match_scikit_learn(ours, reference, n):
    g = rng(n)
    actual = g.normal(1000.0, 3.0, n)  # a large mean tests the centring of R square
    predicted = actual + g.normal(0.0, 1.5, n)
    assert ours(predicted, actual) == pytest.approx(reference(actual, predicted), rel=1e-11)


@pytest.mark.parametrize("ours, reference", [
    (qs.r_square, skm.r2_score),
    (qs.mse, skm.mean_squared_error),
    (qs.mae, skm.mean_absolute_error),
    (qs.rmse, lambda a, p: skm.mean_squared_error(a, p, squared=False)),
])
@pytest.mark.parametrize("n", [7, ROWS_OVER_ONE_PIECE])
def test_regression_measures_of_integers_beyond_2_to_the_53(ours, reference, n):
    # nanosecond times, identifiers: errors and spread far below the spacing
    # of doubles there; the measures do not change when both sides move by
    # the same whole number, which brings them where doubles are exact
    g = rng(22)
    actual = 2**62 + g.integers(0, 10**6, n)
    predicted = actual + g.integers(-500, 500, n)
    expected = reference(actual - 2**62, predicted - 2**62)
    assert ours(predicted, actual) == pytest.approx(expected, rel=1e-12)
    assert ours(list(predicted[:7]), pd.Series(actual[:7])) == pytest.approx(
        reference(actual[:7] - 2**62, predicted[:7] - 2**62), rel=1e-12)


@pytest.mark.parametrize("predicted, actual", [([1.0, 2.0], [3.0, 3.0]), ([3.0, 3.0], [3.0, 3.0])])
def test_r_square_of_a_constant_ground_truth_follows_scikit_learn(predicted, actual):
    assert qs.r_square(predicted, actual) == skm.r2_score(actual, predicted)


def test_r_square_adjusted_counts_rows_and_features():
    g = rng(4)
    actual = g.normal(size=50)
    predicted = actual + g.normal(size=50)
    r2 = skm.r2_score(actual, predicted)
    for k in (3, np.int64(3), 3.0):
        assert qs.r_square_adjusted(predicted, actual, k) == pytest.approx(1 - (1 - r2) * 49 / 46)
    for k in (49, 60):  # no degree of freedom left
        with pytest.raises(ValueError):
            qs.r_square_adjusted(predicted, actual, k)
    for k in (None, "3"):
        with pytest.raises(TypeError):
            qs.r_square_adjusted(predicted, actual, k)


# ---------------------------------------------------------------- tests of fit


OFFSET = 1e9  # far from 0 against the spread: the centring must not lose the spread


@pytest.mark.parametrize("measure", ["r_square", "f_test", "skew_check", "kurtosis_check"])
def test_long_samples_far_from_zero_keep_their_spread(measure):
    # Pieces of a long sample are centred on their own rounded means and merged.
    g = rng(21)
    x = (OFFSET + g.lognormal(size=ROWS_OVER_ONE_PIECE)) - OFFSET  # exactly what the offset keeps
    y = (OFFSET + g.normal(size=ROWS_OVER_ONE_PIECE)) - OFFSET
    if measure == "r_square":
        assert qs.r_square(OFFSET + y, OFFSET + x) == pytest.approx(skm.r2_score(x, y), rel=1e-12)
    elif measure == "f_test":
        expected = np.var(x, ddof=1) / np.var(y[:70_001], ddof=1)
        assert qs.f_test(OFFSET + x, OFFSET + y[:70_001])[0] == pytest.approx(expected, rel=1e-12)
    else:
        reference = sps.skew if measure == "skew_check" else sps.kurtosis
        for layout in (pd.DataFrame({"x": OFFSET + x, "y": OFFSET + y}), pd.DataFrame(np.column_stack([OFFSET + x, OFFSET + y]))):
            (_, first), (_, second) = getattr(qs, measure)(layout)
            assert first == pytest.approx(reference(x), rel=1e-11)
            assert second == pytest.approx(reference(y), rel=1e-9)


@pytest.mark.parametrize("n", [7, 1000, ROWS_OVER_ONE_PIECE])
def test_a_constant_sample_has_no_spread_even_when_its_mean_is_inexact(n):
    constant = np.full(n, 0.1)  # n * 0.1 / n is not 0.1 for every n
    others = np.arange(n, dtype=float)
    for check in (qs.skew_check, qs.kurtosis_check):
        assert [pair[0] for pair in check(pd.DataFrame({"c": constant, "o": others}))] == ["o", "c"]
        assert math.isnan(dict(check(pd.DataFrame({"c": constant, "o": others})))["c"])
    with pytest.raises(ValueError, match="no spread"):
        qs.f_test(others, constant)
    # scikit-learn's rule for a constant ground truth (its own sums leave a
    # spread of rounding there, and an R square near -1e34)
    assert qs.r_square(others, constant) == 0.0
    assert qs.r_square(constant, constant) == 1.0




@pytest.mark.parametrize("n1, n2, scale", [(10, 10, 1.0), (30, 12, 3.0), (7, 400, 0.2), (200_000, 70_001, 0.9)])
def test_f_test_matches_scipy(n1, n2, scale):
    g = rng(n1)
    a, b = g.normal(size=n1), g.normal(scale=scale, size=n2)
    f = np.var(a, ddof=1) / np.var(b, ddof=1)
    statistic, p = qs.f_test(a, list(b))
    assert statistic == pytest.approx(f, rel=1e-12)
    assert p == pytest.approx(sps.f.sf(f, n1 - 1, n2 - 1), rel=1e-9, abs=1e-14)


@pytest.mark.parametrize("n1, n2, scale", [(3, 1000, 0.1), (50, 1000, 0.5), (10, 100_000, 0.1), (5, 60, 0.02)])
def test_f_test_p_value_keeps_its_digits_far_in_the_upper_tail(n1, n2, scale):
    # F well above 1: p-values of 1e-16 .. 1e-215, not 1 - (1 - p) rounded to 0
    g = rng(n2)
    a, b = g.normal(size=n1), g.normal(scale=scale, size=n2)
    f = np.var(a, ddof=1) / np.var(b, ddof=1)
    expected = sps.f.sf(f, n1 - 1, n2 - 1)
    statistic, p = qs.f_test(a, b)
    assert statistic == pytest.approx(f, rel=1e-12)
    assert p == pytest.approx(expected, rel=1e-8)
    assert 0.0 < p < 1.0


@pytest.mark.parametrize("sample1, sample2", [([1, 2, 3], [4, 4, 4]), ([1], [1, 2]), ([1, 2], [np.inf, 2])])
def test_f_test_refuses_samples_without_a_statistic(sample1, sample2):
    with pytest.raises(ValueError):
        qs.f_test(sample1, sample2)


def logistic_fixture(n=120, seed=5):
    g = rng(seed)
    X = np.column_stack([np.ones(n), g.normal(size=(n, 2))])
    w = np.array([0.4, 1.2, -0.7])
    y = (g.random(n) < 1 / (1 + np.exp(-X @ w))).astype(int)
    return X, w, y


def intercept_only_log_likelihood(y):
    """statsmodels' log-likelihood of the labels under the intercept-only model at its maximum."""
    share = np.mean(y)
    return Logit(y, np.ones(len(y))).loglike(np.array([np.log(share / (1 - share))]))


@pytest.mark.parametrize("weight_shape", [(3,), (3, 1), (1, 3)])
@pytest.mark.parametrize("as_frame", [False, True])
def test_pseudo_r_squares_match_statsmodels_log_likelihoods(weight_shape, as_frame):
    X, w, y = logistic_fixture()
    ll1, ll0 = Logit(y, X).loglike(w), intercept_only_log_likelihood(y)
    data = pd.DataFrame(X) if as_frame else X
    weight = w.reshape(weight_shape)
    assert qs.r_square_mcfadden(weight, data, y) == pytest.approx(1 - ll1 / ll0, rel=1e-12)
    assert qs.r_square_cox_snell(weight, data, y) == pytest.approx(1 - np.exp(2 * (ll0 - ll1) / len(y)), rel=1e-12)


def test_pseudo_r_squares_on_a_long_table():
    X, w, y = logistic_fixture(ROWS_OVER_ONE_PIECE, 6)
    ll1, ll0 = Logit(y, X).loglike(w), intercept_only_log_likelihood(y)
    assert qs.r_square_mcfadden(w, X, y) == pytest.approx(1 - ll1 / ll0, rel=1e-10)
    assert qs.r_square_cox_snell(w, X, y) == pytest.approx(1 - np.exp(2 * (ll0 - ll1) / len(y)), rel=1e-10)


def statsmodels_data_set(name):
    """A two-class statsmodels data set: labels and features behind its constant column."""
    import statsmodels.api as sm

    loaded = getattr(sm.datasets, name).load_pandas()
    if name == "fair":  # an affair or none, as statsmodels' own example reads it
        y, X = (loaded.endog > 0).astype(float), loaded.exog
    elif name == "anes96":  # the vote, from features far from centred (age, income, educ)
        y, X = loaded.data["vote"], loaded.data[["logpopul", "selfLR", "age", "educ", "income"]]
    else:
        y, X = loaded.endog, loaded.exog
    return y, sm.add_constant(X, prepend=True)


@pytest.mark.parametrize("name", ["fair", "spector", "anes96"])
def test_pseudo_r_squares_of_a_fitted_model_equal_statsmodels(name):
    # Weights: statsmodels' own fit. The null model is the intercept-only one
    # (statsmodels' llnull), not the logistic function of the fitted intercept.
    y, X = statsmodels_data_set(name)
    fit = Logit(y, X).fit(disp=0)
    cox_snell = 1 - np.exp(2 * (fit.llnull - fit.llf) / len(y))
    for data in (X, X.to_numpy()):
        assert qs.r_square_mcfadden(fit.params, data, y) == pytest.approx(fit.prsquared, abs=1e-9)
        assert qs.r_square_cox_snell(fit.params.to_numpy(), data, y) == pytest.approx(cox_snell, abs=1e-9)
    # a model of some use, not "close to 1": between 0.1 and 0.6 on these sets
    assert 0.1 < fit.prsquared < 0.6 and 0.1 < cox_snell < 0.6


@pytest.mark.parametrize("function", [qs.r_square_mcfadden, qs.r_square_cox_snell])
@pytest.mark.parametrize("label", [0, 1])
@pytest.mark.parametrize("as_float", [False, True])
def test_pseudo_r_squares_refuse_a_target_of_one_class(function, label, as_float):
    X, w, _ = logistic_fixture(n=30)
    y = np.full(30, label, dtype=float if as_float else int)
    with pytest.raises(ValueError, match=f"actual holds the class {label} only"):
        function(w, X, y)


@pytest.mark.parametrize("getter, title", [("get_r_square_mcfadden", "R square mcfadden"),
                                           ("get_r_square_cox_snell", "R square cox snell")])
def test_pseudo_r_square_getters_say_in_one_line_that_one_class_has_no_null_model(getter, title, capsys):
    X, w, _ = logistic_fixture(n=30)
    routine = ValidationRoutine(actual=np.ones(30, dtype=int), data=pd.DataFrame(X), weight=w.reshape(3, 1))
    assert getattr(routine, getter)() is None
    out = capsys.readouterr().out.splitlines()
    assert len(out) == 1
    assert out[0].startswith(f"{title} -> could not be computed: actual holds the class 1 only")
    assert "intercept-only model" in out[0]


def hosmer_lemeshow_reference(y, p):
    # Groups cut at numpy's deciles, each holding the rows above its lower edge and up to
    # its upper edge (the lowest also its lower edge); empty groups are dropped.
    edges = np.quantile(p, np.linspace(0, 1, 11))
    group = np.searchsorted(edges[1:-1], p, side="left")
    table = pd.DataFrame({"o": y, "e": p, "g": group}).groupby("g")
    o, e, m = table["o"].sum(), table["e"].sum(), table["e"].count()
    statistic = float((((o - e) ** 2) / (e * (1 - e / m))).sum())
    return statistic, sps.chi2.sf(statistic, len(m) - 2), group


@pytest.mark.parametrize("case", ["spread", "few distinct", "long", "subnormal spread"])
def test_hosmer_lemeshow_matches_decile_groups(case):
    g = rng(7)
    n = ROWS_OVER_ONE_PIECE if case == "long" else 500
    p = g.random(n)
    if case == "few distinct":  # repeated edges leave groups empty: 4 groups, 2 degrees of freedom
        p = g.choice([0.1, 0.35, 0.6, 0.85], n)
    if case == "subnormal spread":  # the probabilities' range is too small to divide by
        p = g.choice([1e-310, 2e-310, 5e-310, 1e-309], n)
    y = (g.random(n) < p).astype(int)
    statistic, pvalue = qs.hl_test(pd.DataFrame({"x": np.zeros(n)}), y, p)
    expected, expected_p, group = hosmer_lemeshow_reference(y, p)
    if case == "spread":  # the grouping is pandas' decile cut
        assert (pd.qcut(p, 10, labels=False) == group).all()
    assert statistic == pytest.approx(expected, rel=1e-10, abs=1e-300)
    assert pvalue == pytest.approx(expected_p, rel=1e-9)


# ---------------------------------------------------------------- data checks


def test_sparsity_counts_every_kind_of_missing_cell():
    df = pd.DataFrame({
        "floats": [np.nan, np.nan, np.nan, 1.0, 2.0],  # 3 of 5 missing
        "edge": [np.nan, np.nan, 1.0, 2.0, 3.0],  # 2 of 5: not more than 40 percent
        "text": ["a", None, None, np.nan, "b"],
        "ints": [0, 0, 0, 0, 1],  # zeros are not missing
        "nullable": pd.array([1, None, None, None, 2], dtype="Int64"),
        "times": pd.to_datetime(["2020-01-01", None, None, None, None]),
    })
    share = df.isna().mean()
    assert qs.check_sparsity(df) == list(share[share > 0.4].index) == ["floats", "text", "nullable", "times"]


@pytest.mark.parametrize("layout", ["columns", "rows"])
def test_sparsity_of_long_float_tables(layout):
    g = rng(8)
    values = g.normal(size=(ROWS_OVER_ONE_PIECE, 4))
    for j, share in enumerate([0.0, 0.39, 0.41, 0.9]):
        values[g.random(len(values)) < share, j] = np.nan
    df = pd.DataFrame(values) if layout == "rows" else pd.DataFrame({j: values[:, j] for j in range(4)})
    assert qs.check_sparsity(df) == [2, 3]
    assert qs.check_sparsity(df[[0, 1]]) == "Empty_list"


def correlation_reference(df, y, threshold, factor):
    numeric = df.select_dtypes("number")
    corr = numeric.corr()
    upper = corr.where(np.triu(np.ones(corr.shape, dtype=bool), k=1))
    pearson = [c for c in upper.columns if (upper[c].abs() > threshold).any()]
    factors = statsmodels_factors(numeric.dropna())
    vif = [c for c, v in zip(numeric.columns, factors) if v > factor]
    target = numeric.corrwith(pd.Series(np.asarray(y, dtype=float), index=df.index))
    weak = list(target[target.abs() < 0.1].index)
    return {"Pearson": pearson or "Empty_list", "VIF": vif or "Empty_list", "Target Correlation": weak or "Empty_list"}


def correlation_fixture(variant):
    g = rng(9)
    n = 400
    x = g.normal(size=(n, 6))
    x[:, 3] = x[:, 0] + 0.3 * x[:, 3]
    x[:, 4] = x[:, 1] - x[:, 2] + 0.2 * x[:, 4]
    df = pd.DataFrame(x, columns=list("abcdef"))
    df["g"] = g.integers(0, 5, n)
    df["label"] = np.array(["u", "v"], dtype=object)[g.integers(0, 2, n)]  # not a number: left out
    y = 2 * df["a"] + df["b"] - df["e"] + 0.05 * df["f"] + g.normal(size=n)
    if variant == "missing cells":
        df.loc[g.random(n) < 0.1, "b"] = np.nan
        df.loc[g.random(n) < 0.1, "d"] = np.nan
    if variant == "constant column":  # the intercept's column: no factor, never listed
        df["one"] = 1.0
    if variant == "row-major block":
        df = pd.DataFrame(x, columns=list("abcdef"))
    if variant == "star98":  # twenty features far from centred, most of them products of others
        data = sm.datasets.star98.load_pandas().data
        df, y = data.drop(columns=["NABOVE", "NBELOW"]), data["NABOVE"] / (data["NABOVE"] + data["NBELOW"])
    if variant == "longley":  # six economic series that rise together
        data = sm.datasets.longley.load_pandas()
        df, y = data.exog, data.endog
    return df, y


@pytest.mark.parametrize("variant", ["complete", "missing cells", "constant column", "row-major block", "star98",
                                     "longley"])
def test_correlation_check_matches_pandas_and_statsmodels(variant):
    df, y = correlation_fixture(variant)
    numeric = df.select_dtypes("number")
    # Thresholds between consecutive reference values: every value must fall on its side.
    corr = numeric.corr().abs().to_numpy()[np.triu_indices(numeric.shape[1], 1)]
    corr = np.unique(np.round(corr[~np.isnan(corr)], 9))
    vifs = np.unique(statsmodels_factors(numeric.dropna()))
    vifs = vifs[np.isfinite(vifs)]
    for threshold in (corr[:-1] + corr[1:]) / 2:
        assert qs.check_correlation(df, y, threshold, 5) == correlation_reference(df, y, threshold, 5)
    for factor in (vifs[:-1] + vifs[1:]) / 2:
        assert qs.check_correlation(df, y, 0.8, factor) == correlation_reference(df, y, 0.8, factor)


def wide_fixture(variant):
    """80 columns around eight shared factors: wide enough for the factorisation's
    per-column passes to run on several cores."""
    g = rng(41)
    n = 50 if variant == "fewer rows than columns" else 300
    x = g.normal(size=(n, 80)) + g.normal(size=(n, 8)) @ g.normal(size=(8, 80))
    if variant == "exact combination":
        x[:, 79] = x[:, 0] - 2 * x[:, 40]
    df = pd.DataFrame(x, columns=["w{}".format(j) for j in range(80)])
    return df, x[:, :3].sum(axis=1) + g.normal(size=n)


@pytest.mark.parametrize("variant", ["well-conditioned", "exact combination", "fewer rows than columns"])
def test_correlation_check_of_wide_tables_matches_statsmodels(variant):
    df, y = wide_fixture(variant)
    vifs = statsmodels_factors(df)
    exact = [c for c, v in zip(df.columns, vifs) if v > 1e12]  # statsmodels: infinite, or rounding
    assert qs.check_correlation(df, y, 0.8, 1e300)["VIF"] == (exact or "Empty_list")
    assert len(exact) == {"well-conditioned": 0, "exact combination": 3, "fewer rows than columns": 80}[variant]
    finite = np.unique(vifs[vifs <= 1e12])
    for factor in (finite[:-1] + finite[1:]) / 2:
        expected = [c for c, v in zip(df.columns, vifs) if v > factor]
        assert qs.check_correlation(df, y, 0.8, factor)["VIF"] == (expected or "Empty_list")


def test_correlation_check_defaults_and_exact_collinearity():
    df = pd.DataFrame({"a": [1, 0, 1, 1, 3, 2], "b": [2, 0, 2, 2, 6, 4], "c": [0, 5, 1, 0, 2, 7.0]})
    y = [1.0, 2.0, 3.5, 4.0, 5.5, 6.0]
    out = qs.check_correlation(df, y)
    assert out == qs.check_correlation(df, y, 0.8, 5)
    assert out["Pearson"] == ["b"] and out["VIF"] == ["a", "b"]


@pytest.mark.parametrize("n", [7, 40, 1000])
@pytest.mark.parametrize("layout", ["columns", "rows"])
def test_correlation_check_of_constant_columns_whose_means_round(n, layout):
    # 0.1 and 0.7 repeated: their centred values are rounding noise, which
    # must read neither as a perfect correlation between them (pandas' corr
    # finds none) nor as a measured one with the target (none, as for 1.0)
    g = rng(25)
    values = np.column_stack([g.normal(size=n), np.full(n, 0.1), np.full(n, 0.7)])
    df = pd.DataFrame(values, columns=["x", "a", "b"])
    if layout == "columns":
        df = pd.DataFrame({c: df[c].to_numpy() for c in df.columns})
    y = 3 * values[:, 0] + g.normal(size=n)
    out = qs.check_correlation(df, y, 0.8, 5)
    assert out["Pearson"] == "Empty_list"
    assert out["Target Correlation"] == "Empty_list"
    assert out["VIF"] == "Empty_list"  # columns of one value have no factor


def chi_reference(df, names):
    cells = []
    for i in range(len(names)):
        for j in range(i + 1, len(names)):
            stat, p, _, _ = sps.chi2_contingency(pd.crosstab(df[names[i]], df[names[j]]), correction=False)
            cells.append(("Dependent :" if p < 0.05 else "Independent :", stat))
    return cells


def test_chi_square_matches_scipy_for_every_pair():
    g = rng(10)
    n = 3000
    colour = np.array(["red", "green", "blue", "ochre"], dtype=object)[g.integers(0, 4, n)]
    shade = np.where(g.random(n) < 0.3, colour, "grey")
    df = pd.DataFrame({
        "colour": colour,
        "shade": shade,
        "size": g.integers(0, 3, n),
        "flag": pd.Categorical(np.where(g.random(n) < 0.5, "yes", "no")),  # a 2 x k table: no continuity correction
        "mixed": np.array(["a", 1, "b"], dtype=object)[g.integers(0, 3, n)],  # text and numbers together
    })
    df.loc[g.random(n) < 0.05, "colour"] = None
    names = list(df.columns)
    table = qs.chi_square(df, names)
    assert list(table.columns) == ["Categorical Column 1", "Categorical Column 2", "Chi square value"]
    pairs = [(names[i], names[j]) for i in range(len(names)) for j in range(i + 1, len(names))]
    assert list(zip(table["Categorical Column 1"], table["Categorical Column 2"])) == pairs
    for cell, (label, statistic) in zip(table["Chi square value"], chi_reference(df, names)):
        assert cell.startswith(label)
        value = cell[len(label):]
        assert value == repr(float(value))
        assert float(value) == pytest.approx(statistic, rel=1e-12)
    assert {c.split(":")[0] for c in table["Chi square value"]} == {"Dependent ", "Independent "}


def chi_frame(kind):
    g = rng(31)
    if kind == "category emptied by the other's gaps":
        n = 2000
        a = np.array(["p", "q", "r"], dtype=object)[g.integers(0, 3, n)]
        b = np.where(g.random(n) < 0.5, "s", "t").astype(object)
        b[a == "r"] = None  # every row of "r" lacks b: "r" has no row in the table
        b[g.random(n) < 0.05] = None
        return pd.DataFrame({"a": a, "b": b, "c": g.integers(0, 4, n)})
    if kind == "255 and 256 categories":
        n = 4000
        a, b = np.arange(n) % 255, np.arange(n) % 256
        return pd.DataFrame({"a": a, "b": b, "c": (a * 7 + b + g.integers(0, 3, n)) % 5})
    if kind == "65536 categories":
        n = 140_000
        a = np.arange(n) % 65536
        return pd.DataFrame({"a": a, "c": (a % 3 + g.integers(0, 2, n)) % 3})
    raise KeyError(kind)


@pytest.mark.parametrize("kind", ["category emptied by the other's gaps", "255 and 256 categories",
                                  "65536 categories"])
def test_chi_square_pairs_of_every_category_count(kind):
    df = chi_frame(kind)
    names = list(df.columns)
    for cell, (label, statistic) in zip(qs.chi_square(df, names)["Chi square value"], chi_reference(df, names)):
        assert cell.startswith(label)
        assert float(cell[len(label):]) == pytest.approx(statistic, rel=1e-12)


def chi_value(table, row=0):
    return float(table["Chi square value"][row].split(":")[1])


def test_chi_square_of_a_table_of_millions_of_cells_sums_only_the_cells_with_rows():
    g = rng(24)
    n = 30_000
    a, b = g.integers(0, 2100, n), (g.integers(0, 2100, n) + np.arange(n) % 7)  # 2100 x 2106 cells
    observed = np.zeros((a.max() + 1, b.max() + 1))
    np.add.at(observed, (a, b), 1)
    expected = sps.chi2_contingency(observed, correction=False)[0]
    assert chi_value(qs.chi_square(pd.DataFrame({"a": a, "b": b}), ["a", "b"])) == pytest.approx(expected, rel=1e-10)


CHI_SQUARE_OF_IDENTIFIERS = """
import resource, numpy as np, pandas as pd
from quorvia.validations import stats as qs
n = 20_000
ids = pd.DataFrame({"id": np.arange(n), "key": np.random.default_rng(0).permutation(n).astype(str)})
qs.chi_square(ids.iloc[:50], ["id", "key"])
size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + 2**30, resource.RLIM_INFINITY))
print(qs.chi_square(ids, ["id", "key"])["Chi square value"][0])
"""


@pytest.mark.memory
@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_chi_square_of_two_identifier_columns_needs_no_table_of_every_pair():
    # 20 000 x 20 000 cells would take 3.2 GB; the process may grow by 1 GB
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(qs.__file__).resolve().parents[3]))
    done = subprocess.run([sys.executable, "-c", CHI_SQUARE_OF_IDENTIFIERS], capture_output=True, text=True,
                          env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    n = 20_000  # every cell with a row holds 1 and expects 1 / n
    assert float(done.stdout.split(":")[1]) == pytest.approx(n * (n - 1), rel=1e-12)


def test_chi_square_of_fewer_than_two_columns_is_an_empty_table():
    table = qs.chi_square(pd.DataFrame({"a": ["x", "y"]}), ["a"])
    assert table.empty and list(table.columns) == ["Categorical Column 1", "Categorical Column 2", "Chi square value"]


@pytest.mark.parametrize("check, reference", [
    (qs.skew_check, lambda v: sps.skew(v, bias=True, nan_policy="omit")),
    (qs.kurtosis_check, lambda v: sps.kurtosis(v, fisher=True, bias=True, nan_policy="omit")),
])
@pytest.mark.parametrize("layout", ["columns", "rows", "long"])
def test_skew_and_kurtosis_match_scipy(check, reference, layout):
    g = rng(11)
    n = ROWS_OVER_ONE_PIECE if layout == "long" else 400
    values = np.column_stack([g.lognormal(size=n), g.normal(size=n), -g.exponential(size=n), g.uniform(size=n)])
    if layout == "rows":
        df = pd.DataFrame(values, columns=list("pqrs"))
    else:
        values[g.random(n) < 0.1, 1] = np.nan
        df = pd.DataFrame({c: values[:, j] for j, c in enumerate("pqrs")})
        df["t"] = g.integers(0, 9, n)
        df["text"] = "x"
        df["constant"] = 2.0  # no spread: NaN, listed last
    out = check(df)
    expected = sorted(((c, float(reference(df[c].to_numpy(dtype=float)))) for c in df.columns
                       if c not in ("text", "constant")), key=lambda pair: -pair[1])
    if layout != "rows":
        expected.append(("constant", math.nan))
    assert [c for c, _ in out] == [c for c, _ in expected]
    for (_, got), (_, want) in zip(out, expected):
        assert got == pytest.approx(want, rel=1e-9, nan_ok=True)


# ---------------------------------------------------------------- mutual information


def mi_fixture(kind, data):
    g = rng(12)
    n = 300
    X = pd.DataFrame({"a": g.normal(size=n), "b": g.normal(size=n), "c": g.uniform(size=n)})
    if data == "ties and a constant column":
        X["a"] = np.round(X["a"], 1)
        X["k"] = 1.0
        X["i"] = g.integers(0, 4, n)
    target = X["a"] ** 2 + np.sin(3 * X["b"]) + 0.3 * g.normal(size=n)
    if kind == "classification":
        target = (target > target.median()).astype(int)
    if kind == "text classes":
        target = np.array(["low", "mid", "high"], dtype=object)[np.digitize(target, [0.5, 1.5])]
    return X, target


@pytest.mark.parametrize("kind", ["regression", "classification", "text classes"])
@pytest.mark.parametrize("data", ["continuous", "ties and a constant column"])
def test_mutual_information_matches_scikit_learn(kind, data):
    X, y = mi_fixture(kind, data)
    ours_fn, reference = ((qs.mutual_information_regression, mutual_info_regression) if kind == "regression"
                          else (qs.mutual_information_classification, mutual_info_classif))
    np.random.seed(21)
    table = ours_fn(X, y)
    np.random.seed(21)  # the same draws of numpy's global generator for the tiny perturbation
    expected = dict(zip(X.columns, reference(X, y)))
    assert list(table.columns) == ["Features", "Mutual Information Score"]
    scores = table["Mutual Information Score"].tolist()
    assert scores == sorted(scores, reverse=True)
    assert sorted(table["Features"]) == sorted(X.columns)
    for feature, score in zip(table["Features"], scores):
        assert score == pytest.approx(expected[feature], abs=1e-12)


@pytest.mark.parametrize("kind", ["regression", "classification"])
def test_mutual_information_of_a_long_wide_table_draws_numpys_numbers_in_turn(kind):
    """Over many rows and columns (the perturbation drawn block after block, the columns estimated
    several at a time) the scores are scikit-learn's, and numpy's global generator ends where the
    library leaves it."""
    g = rng(30)
    n, k = 6000, 12
    X = pd.DataFrame({f"f{j}": g.normal(size=n) * (j + 1) for j in range(k)})
    X["ties"] = np.round(X["f0"])
    y = X["f0"] + np.sin(X["f1"]) + g.normal(size=n)
    ours_fn, reference = ((qs.mutual_information_regression, mutual_info_regression) if kind == "regression"
                          else (qs.mutual_information_classification, mutual_info_classif))
    if kind == "classification":
        y = np.digitize(y, [-1.0, 0.5, 2.0])
    np.random.seed(5)
    table = ours_fn(X, y)
    after_ours = np.random.random()
    np.random.seed(5)
    expected = dict(zip(X.columns, reference(X, y)))
    assert np.random.random() == after_ours
    got = dict(zip(table["Features"], table["Mutual Information Score"]))
    assert got == pytest.approx(expected, abs=1e-12)
    assert min(got.values()) >= 0 and max(got.values()) > 0.1


def mi_scores(fn, X, y, seed=8):
    np.random.seed(seed)
    table = fn(X, y)
    return dict(zip(table["Features"], table["Mutual Information Score"]))


# Powers of two the features (and, for a numeric target, the target) are scaled by: values whose
# perturbation overflowed (2**1000 .. 2**1021, up to 1.3e308), values of both signs whose distances
# pass the double range, and a target whose deviation vanished in its squares (2**-1000).
FAR = {
    "2**1000": (2.0 ** 1000, 0.0),
    "2**1021": (2.0 ** 1021, 0.0),
    "both signs near 1e308": (2.0 ** 1021, -3.0),
    "2**-1000": (2.0 ** -1000, 0.0),
}


@pytest.mark.parametrize("kind", ["classification", "regression"])
@pytest.mark.parametrize("far", sorted(FAR))
def test_mutual_information_of_values_near_the_ends_of_the_double_range(kind, far):
    """Scaling by a power of two changes no estimate: the perturbation scales with the values
    (it is 1e-10 of their mean size once that is above 1) and the deviation that a numeric target
    and the regression's features are divided by scales with them too, so the scores are those of
    the values near 1, which are scikit-learn's."""
    power, shift = FAR[far]
    g = rng(41)
    n = 200
    X = pd.DataFrame({"a": g.uniform(0, 6, n), "b": g.uniform(0, 6, n)})
    y = np.sin(X["a"]) + 0.1 * g.normal(size=n)
    if kind == "classification":
        if power < 1:
            pytest.skip("the perturbation is at least 1e-10: values far below 1 vanish under it, "
                        "as they do in scikit-learn's estimate")
        fn, reference, target, far_target = (qs.mutual_information_classification, mutual_info_classif,
                                             (y > 0).astype(int), (y > 0).astype(int))
    else:
        fn, reference, target, far_target = (qs.mutual_information_regression, mutual_info_regression,
                                             y, y * power)
    near = mi_scores(fn, X + shift, target)
    np.random.seed(8)
    expected = dict(zip(X.columns, reference(X + shift, target)))
    assert near == pytest.approx(expected, abs=1e-12)
    assert near["a"] > 0.3
    if kind == "regression" and power < 1:
        # the features' deviation (below 10 machine epsilons) is not divided out, as in
        # scikit-learn: only the target is scaled down
        assert mi_scores(fn, X + shift, far_target) == near
        return
    assert mi_scores(fn, (X + shift) * power, far_target) == near


CRASH_LOOP = """
import numpy as np, pandas as pd
from quorvia.validations import stats as qs
frame = pd.DataFrame({"a": [1e308] * 4})
scores = [qs.mutual_information_classification(frame, [0, 0, 0, 0]).iloc[0, 1] for _ in range(2000)]
print(max(scores))
"""


def test_mutual_information_of_a_constant_label_and_values_near_1e308_reads_inside_its_buffers():
    """Its perturbation overflowed to infinity, and the neighbour walk then read before the
    start of its buffer: the process died within a few hundred calls."""
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(qs.__file__).resolve().parents[3]))
    done = subprocess.run([sys.executable, "-c", CRASH_LOOP], capture_output=True, text=True, env=env,
                          timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    assert abs(float(done.stdout)) < 1e-12  # a label of one class tells nothing


@pytest.mark.parametrize("fn", [qs.mutual_information_classification, qs.mutual_information_regression])
@pytest.mark.parametrize("bad", [np.inf, -np.inf, np.nan])
def test_mutual_information_refuses_a_feature_that_is_not_finite(fn, bad):
    X = pd.DataFrame({"fine": np.arange(8.0), "bad one": np.arange(8.0)})
    X.loc[3, "bad one"] = bad
    with pytest.raises(ValueError) as caught:
        fn(X, np.arange(8) % 2)
    assert str(caught.value) == "data column 'bad one' contains NaN or infinity"


# ---------------------------------------------------------------- clustering


def dunn_reference(X, labels):
    groups = [X[labels == c] for c in np.unique(labels)]
    mean_diameter = max(cdist(g, g).sum() / 2 / len(g) for g in groups)
    far_diameter = max(cdist(g, g).max() for g in groups)
    pairs = [cdist(groups[a], groups[b]) for a in range(len(groups)) for b in range(a + 1, len(groups))]
    near = min(d.min() for d in pairs)
    far = math.trunc(min(d.max() for d in pairs))
    return [near / mean_diameter, far / mean_diameter, near / far_diameter, far / far_diameter]


@pytest.mark.parametrize("n", [60, 700])
def test_dunn_index_rows_for_both_labellings(n):
    X, truth = make_blobs(n_samples=n, n_features=4, centers=5, cluster_std=1.5, random_state=n)
    predicted = np.where(rng(n).random(n) < 0.85, truth, (truth + 1) % 5)
    rows = qs.dunn_index(pd.DataFrame(X), predicted, truth)
    assert [row[:2] for row in rows] == [["mean_cluster", "nearest"], ["mean_cluster", "farthest"],
                                          ["farthest", "nearest"], ["farthest", "farthest"]]
    for row, by_prediction, by_truth in zip(rows, dunn_reference(X, predicted), dunn_reference(X, truth)):
        assert row[2] == pytest.approx(by_prediction, rel=1e-12)
        assert row[3] == pytest.approx(by_truth, rel=1e-12)


def test_dunn_index_of_many_small_clusters():
    # Rows of one task of the distance kernel span several clusters.
    X = rng(17).normal(size=(150, 3))
    labels = np.repeat(np.arange(50), 3)
    predicted = rng(18).permutation(labels)
    rows = qs.dunn_index(X, predicted, labels)
    for row, by_prediction, by_truth in zip(rows, dunn_reference(X, predicted), dunn_reference(X, labels)):
        assert row[2] == pytest.approx(by_prediction, rel=1e-12)
        assert row[3] == pytest.approx(by_truth, rel=1e-12)


DUNN_MEMORY = """
import resource, numpy as np
from quorvia.validations import stats as qs
X = np.random.default_rng(0).normal(size=(12000, 2))
labels = np.arange(12000) // 2
qs.dunn_index(X[:200], labels[:200], labels[:200])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
qs.dunn_index(X, labels, labels)
print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
"""


@pytest.mark.memory
def test_dunn_index_memory_does_not_grow_with_the_pairs_of_clusters():
    # 6000 clusters: a table over their pairs would take 288 MB
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(qs.__file__).resolve().parents[3]))
    done = subprocess.run([sys.executable, "-c", DUNN_MEMORY], capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) < 100  # MB


@pytest.mark.parametrize("case", ["blobs", "singleton cluster", "text labels", "many rows"])
def test_silhouette_matches_scikit_learn(case):
    n = 2500 if case == "many rows" else 150
    X, labels = make_blobs(n_samples=n, n_features=3, centers=4, random_state=3)
    if case == "singleton cluster":
        labels = labels.copy()
        labels[0] = 9
    if case == "text labels":
        labels = np.array(list("wxyz"), dtype=object)[labels]
    assert qs.silhoutte_score(X, labels) == pytest.approx(skm.silhouette_score(X, labels), rel=1e-12)


def test_blob_fixture_silhouette_is_the_standard_width():
    features, _ = make_blobs(n_samples=50, n_features=3, centers=4, cluster_std=0.65, shuffle=True, random_state=1)
    prediction = np.array([2, 3, 1, 2, 3, 1, 2, 0, 0, 3, 3, 0, 3, 1, 2, 0, 1, 1, 1, 1, 1, 1, 2, 3, 0, 0, 3, 0, 1,
                           0, 0, 2, 1, 3, 2, 2, 1, 0, 3, 1, 0, 3, 2, 2, 2, 0, 2, 3, 0, 3])
    assert qs.silhoutte_score(features, prediction) == pytest.approx(0.859856613536243, abs=1e-12)
    assert qs.silhoutte_score(features, prediction) == pytest.approx(skm.silhouette_score(features, prediction))


@pytest.mark.parametrize("power", [-560, -400, 300, 530, 1000])
def test_clustering_measures_of_rows_far_from_one(power):
    # Rows scaled by a power of two whose squared distances, taken as they are,
    # vanish (near 1e-170) or overflow (near 1e160): the measures are those of
    # the rows near 1, every ratio of distances to the last bit.
    X = np.array([0.0, 1, 3, 10, 12, 15, 30, 31])[:, None]
    labels = np.array([0, 0, 0, 1, 1, 1, 2, 2])
    near_one = qs.dunn_index(pd.DataFrame(X), labels, labels)
    far = qs.dunn_index(pd.DataFrame(np.ldexp(X, power)), labels, labels)
    # The farthest distance (15, from 0 to 15) is a whole number of the rows'
    # own units: 15 * 2**power, or 0 below 1.
    farthest_kept = 15 * 2.0**power >= 1
    for row, expected in zip(far, near_one):
        assert row[:2] == expected[:2]
        if row[1] == "farthest" and not farthest_kept:
            assert row[2] == row[3] == 0.0
        else:
            assert row[2] == row[3] == expected[2] > 0
    assert qs.silhoutte_score(np.ldexp(X, power), labels) == qs.silhoutte_score(X, labels) > 0.5


@pytest.mark.parametrize("dtype", [">i8", ">f8", ">u4", ">i2"])
def test_cluster_labels_of_the_other_byte_order_are_read_as_their_values(dtype):
    X, labels = make_blobs(n_samples=90, n_features=3, centers=3, random_state=5)
    swapped = labels.astype(dtype)
    assert qs.silhoutte_score(X, swapped) == qs.silhoutte_score(X, labels)
    assert qs.dunn_index(X, swapped, swapped[::-1]) == qs.dunn_index(X, labels, labels[::-1])


@pytest.mark.parametrize("labels", [[0] * 6, list(range(6))])
def test_silhouette_needs_two_to_n_minus_one_clusters(labels):
    X = rng(13).normal(size=(6, 2))
    with pytest.raises(ValueError):
        skm.silhouette_score(X, labels)
    with pytest.raises(ValueError):
        qs.silhoutte_score(X, labels)


# ---------------------------------------------------------------- recommenders


def test_recommender_metric_lists_hold_cornac_metrics():
    from cornac.metrics import RankingMetric, RatingMetric

    ranking, rating = qs.ranking_metrics(), qs.rating_metrics()
    assert type(ranking) is list and type(rating) is list
    assert ranking and all(isinstance(m, RankingMetric) for m in ranking)
    assert rating and all(isinstance(m, RatingMetric) for m in rating)
    assert len({m.name for m in ranking + rating}) == len(ranking) + len(rating)


# ---------------------------------------------------------------- bad input


def bad_input_cases():
    pred, act = [0, 1, 1, 0, 1], [0, 1, 0, 0, 1]
    frame = pd.DataFrame({"x": [0.1, 0.5, 0.2, 0.9, 0.4], "z": [1.0, 3.0, 2.0, 5.0, 4.0]})
    text = pd.DataFrame({"x": ["a", "b", "c", "d", "e"], "z": [1.0, 3.0, 2.0, 5.0, 4.0]})
    empty = frame.iloc[:0]
    prob = [0.1, 0.8, 0.4, 0.2, 0.9]
    unset = np.array(None)  # what the routine object holds for an input it was not given
    cases = []

    def add(fn, args, position, *bad_values):
        for bad in bad_values:
            changed = list(args)
            changed[position] = bad
            cases.append(pytest.param(fn, changed, id=f"{fn.__name__}-{position}-{type(bad).__name__}"))

    for fn in (qs.accuracy, qs.precision, qs.recall, qs.f1_score, qs.log_loss, qs.r_square, qs.mse, qs.mae,
               qs.rmse, qs.r_square_adjusted):
        args = [pred, act] + ([2] if fn is qs.r_square_adjusted else [])
        for position in (0, 1):
            add(fn, args, position, None, unset, [], pred[:3])
            if fn is not qs.accuracy:
                add(fn, args, position, ["a", "b", "c", "d", "e"])
    add(qs.f_test, [pred, act], 0, None, unset, [], ["a", "b"])
    add(qs.f_test, [pred, act], 1, None, unset, [], ["a", "b"])
    for fn in (qs.check_sparsity, qs.skew_check, qs.kurtosis_check):
        add(fn, [frame], 0, None, empty)
    add(qs.check_correlation, [frame, act], 0, None, empty)
    add(qs.check_correlation, [frame, act], 1, None, unset, act[:2], ["a", "b", "c", "d", "e"])
    add(qs.check_correlation, [frame, act, 0.8, 5], 2, None, "0.8")
    add(qs.chi_square, [text, ["x", "z"]], 0, None, empty)
    add(qs.chi_square, [text, ["x", "z"]], 1, None, "x", ["x", "missing"])
    for fn in (qs.r_square_cox_snell, qs.r_square_mcfadden):
        args = [[0.2, 0.5], frame, act]
        add(fn, args, 0, None, [0.2])
        add(fn, args, 1, None, empty, text)
        add(fn, args, 2, None, unset, act[:3], [0, 1, 2, 0, 1])
    add(qs.hl_test, [frame, act, prob], 0, None, empty, frame.iloc[:3])
    add(qs.hl_test, [frame, act, prob], 1, None, unset, act[:3])
    add(qs.hl_test, [frame, act, prob], 2, None, unset, prob[:3], [1.5] * 5, ["a"] * 5)
    for fn in (qs.mutual_information_classification, qs.mutual_information_regression):
        add(fn, [frame, act], 0, None, empty, text)
        add(fn, [frame, act], 1, None, unset, act[:3])
    add(qs.mutual_information_regression, [frame, act], 1, ["a", "b", "c", "d", "e"])
    add(qs.dunn_index, [frame, act, act], 0, None, empty, text)
    add(qs.dunn_index, [frame, act, act], 1, None, unset, act[:3], [1] * 5)
    add(qs.dunn_index, [frame, act, act], 2, None, unset, act[:3])
    add(qs.silhoutte_score, [frame, act], 0, None, empty, text)
    add(qs.silhoutte_score, [frame, act], 1, None, unset, act[:3], [1] * 5)
    return cases


@pytest.mark.parametrize("fn, args", bad_input_cases())
def test_bad_input_raises_a_python_error(fn, args):
    with pytest.raises((TypeError, ValueError, KeyError)):
        fn(*args)


def _mse_in_child(_):
    values = np.arange(ROWS_OVER_ONE_PIECE, dtype=float)
    return qs.mse(values, values + 1.0)


def test_long_inputs_work_in_a_forked_child():
    values = np.arange(ROWS_OVER_ONE_PIECE, dtype=float)
    assert qs.mse(values, values + 1.0) == 1.0  # the parent's threads are running
    with multiprocessing.get_context("fork").Pool(1) as pool:
        assert pool.map_async(_mse_in_child, [0]).get(timeout=120) == [1.0]


MEMORY_OF_A_WIDE_TABLE = """
import json, sys, numpy as np, pandas as pd
from quorvia.validations import stats as qs
from quorvia.validations.stats import correlation_map as cm

def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024

rows, cols = 120_000, 24
g = np.random.default_rng(2)
X = pd.DataFrame({f"c{j}": g.normal(size=rows) for j in range(cols)})  # columns held apart, as a file gives them
y = X["c0"] + g.normal(size=rows)
label = (y > 0).astype(int)
small = X.iloc[:2000]
qs.mutual_information_regression(small, y[:2000])  # load everything, start the threads
cm.correlation_with_target(small, y[:2000], "auto-2", "numeric")
peaks = {}
for name, call in [("mi_regression", lambda: qs.mutual_information_regression(X, y)),
                   ("mi_classification", lambda: qs.mutual_information_classification(X, label)),
                   ("association_numeric", lambda: cm.correlation_with_target(X, y, "auto-2", "numeric")),
                   ("association_categorical", lambda: cm.correlation_with_target(X, label, "auto-2", "categorical"))]:
    before = status("VmRSS")
    open("/proc/self/clear_refs", "w").write("5")
    call()
    peaks[name] = (status("VmHWM") - before) / (rows * cols * 8)
print(json.dumps(peaks))
"""


@pytest.mark.memory
@pytest.mark.skipif(not os.path.exists("/proc/self/clear_refs"), reason="needs /proc")
def test_estimates_over_every_column_take_less_memory_than_twice_the_table():
    """Mutual information and the association work on copies and sorts of the columns,
    several columns at once; together they stay within the table's size, a copy aside."""
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(qs.__file__).resolve().parents[3]))
    done = subprocess.run([sys.executable, "-c", MEMORY_OF_A_WIDE_TABLE], capture_output=True, text=True,
                          env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    peaks = json.loads(done.stdout.strip().splitlines()[-1])
    assert all(0 < share < 2.0 for share in peaks.values()), peaks


MEMORY_OF_THE_COMMON_CASE = """
import json, numpy as np, pandas as pd
from quorvia.validations import stats as qs

def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024

rows = 2_000_000
g = np.random.default_rng(4)
table = pd.DataFrame(g.lognormal(size=(rows, 4)), columns=list("abcd"))  # one block, row by row
y = g.normal(size=rows)
p = y + g.normal(size=rows)
for call in (qs.skew_check, qs.kurtosis_check):
    call(table.iloc[:70_000])  # load everything, start the threads
qs.r_square(p[:70_000], y[:70_000])
qs.f_test(p[:70_000], y[:70_000])
peaks = {}
for name, call in [("skew_check", lambda: qs.skew_check(table)), ("kurtosis_check", lambda: qs.kurtosis_check(table)),
                   ("r_square", lambda: qs.r_square(p, y)), ("f_test", lambda: qs.f_test(p, y))]:
    before = status("VmRSS")
    open("/proc/self/clear_refs", "w").write("5")
    call()
    peaks[name] = (status("VmHWM") - before) / (rows * 8)
print(json.dumps(peaks))
"""


@pytest.mark.memory
@pytest.mark.skipif(not os.path.exists("/proc/self/clear_refs"), reason="needs /proc")
def test_values_near_1_are_read_in_place_without_a_copy():
    """Values within the range where their powers neither overflow nor vanish are not
    copied to be scaled: the peak memory a call adds stays far below one column's size."""
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(qs.__file__).resolve().parents[3]))
    done = subprocess.run([sys.executable, "-c", MEMORY_OF_THE_COMMON_CASE], capture_output=True, text=True,
                          env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    peaks = json.loads(done.stdout.strip().splitlines()[-1])
    assert all(share < 0.2 for share in peaks.values()), peaks


# ---------------------------------------------------------------- through the routine object


def routine_fixture():
    X, truth = make_blobs(n_samples=80, n_features=3, centers=3, random_state=4)
    data = pd.DataFrame(X, columns=["u", "v", "w"])
    g = rng(14)
    predicted = np.where(g.random(80) < 0.8, truth % 2, 1 - truth % 2)
    return ValidationRoutine(predicted=predicted, actual=truth % 2, data=data, predicted_probability=g.random(80),
                             cluster_centroids=truth, sample1=list(X[:, 0]), sample2=list(X[:, 1]),
                             weight=np.array([0.1, 0.2, -0.3]))


@pytest.mark.parametrize("getter, call", [
    ("get_accuracy", lambda o: qs.accuracy(o.predicted, o.actual)),
    ("get_log_loss", lambda o: qs.log_loss(o.predicted, o.actual)),
    ("get_r_square_adjusted", lambda o: qs.r_square_adjusted(o.predicted, o.actual, 3)),
    ("get_f_test", lambda o: qs.f_test(o.sample1, o.sample2)),
    ("get_hl_test", lambda o: qs.hl_test(o.data, o.actual, o.predicted_probability)),
    ("get_r_square_mcfadden", lambda o: qs.r_square_mcfadden(o.weight, o.data, o.actual)),
    ("get_intra_correlation", lambda o: qs.check_correlation(o.data, o.actual, 0.8, 5)),
    ("get_check_sparsity", lambda o: qs.check_sparsity(o.data)),
    ("get_skew_check", lambda o: qs.skew_check(o.data)),
    ("get_silhoutte_score", lambda o: qs.silhoutte_score(o.data, o.cluster_centroids)),
    ("get_dunn_index", lambda o: qs.dunn_index(o.data, o.cluster_centroids, o.actual)),
])
def test_routine_getters_return_the_functions_results(getter, call):
    routine = routine_fixture()
    assert getattr(routine, getter)() == call(routine)


@pytest.mark.parametrize("getter, attribute, line", [
    ("get_precision", "actual", "Precision -> Parameter Missing : actual - Ground truth for Prediction"),
    ("get_rmse", "predicted", "Root mean squared error -> Parameter Missing : prediction - Predicted data series by the model"),
    ("get_hl_test", "predicted_probability",
     "Hl Test -> Parameter Missing : predicted_probability - Probability of a class by model"),
    ("get_r_square_cox_snell", "weight", "R square cox snell -> Parameter Missing : weight - weight of the trained model"),
    ("get_mutual_information_regression", "data",
     "Mutual Information Regression -> Parameter Missing : data - Whole feature data used for the model"),
    ("get_silhoutte_score", "cluster_centroids",
     "Silhoutte Score -> Parameter Missing : cluster Centroids - Cluster labels predicted"),
    ("get_f_test", "sample2", "F test -> Parameter Missing :Sample2 - data Series"),
    ("get_kurtosis_check", "data", "Kurtosis Check -> Parameter Missing : data - used as features for model"),
])
def test_routine_getters_report_a_missing_input(getter, attribute, line, capsys):
    routine = routine_fixture()
    setattr(routine, attribute, None)
    assert getattr(routine, getter)() is None
    assert capsys.readouterr().out.splitlines() == [line]


# ---------------------------------------------------------------- values far from 1, integers beyond 64 bits


def screened_frame(missing):
    g = rng(12)
    a = g.normal(size=60)
    frame = pd.DataFrame({"a": a, "b": a * 2 + g.normal(size=60) * 0.05, "c": g.normal(size=60),
                          "d": g.normal(size=60) + a, "e": g.normal(size=60)})
    target = frame["a"] + frame["d"] + g.normal(size=60) * 0.1
    if missing:
        frame.iloc[7, 2] = np.nan
    return frame, target.to_numpy()


@pytest.mark.parametrize("scale", [1e100, 1e200, 2.0 ** -700, 1e-310])
@pytest.mark.parametrize("missing", [False, True])
def test_correlation_screen_verdicts_do_not_depend_on_the_scale(scale, missing):
    frame, target = screened_frame(missing)
    expected = qs.check_correlation(frame, target, 0.8, 5)
    assert expected["Pearson"] == ["b"] and "a" in expected["VIF"]
    assert expected["Target Correlation"] == ["e"]
    assert qs.check_correlation(frame * scale, target * scale, 0.8, 5) == expected


def test_correlation_screen_between_the_scaled_range_is_unchanged_to_the_bit():
    # Within 2**-100 .. 2**100 nothing is rescaled; a power of two beyond it
    # scales exactly, so a table pushed out and back gives the same verdicts.
    frame, target = screened_frame(False)
    for scale in (2.0 ** 90, 2.0 ** -90, 2.0 ** 300):
        assert qs.check_correlation(frame * scale, target * scale, 0.8, 5) == \
            qs.check_correlation(frame, target, 0.8, 5)


@pytest.mark.parametrize("offset", [2 ** 63, 2 ** 70, -(2 ** 90), 10 ** 30])
def test_regression_measures_take_integers_beyond_64_bits_exactly(offset):
    small_p, small_a = [3, -1, 4, 1, 5, 9], [2, 7, 1, 8, 2, 8]
    p, a = [offset + v for v in small_p], [offset + v for v in small_a]
    assert qs.mse(p, a) == pytest.approx(skm.mean_squared_error(small_a, small_p), rel=1e-15)
    assert qs.mae(p, a) == pytest.approx(skm.mean_absolute_error(small_a, small_p), rel=1e-15)
    assert qs.rmse(p, a) == pytest.approx(math.sqrt(skm.mean_squared_error(small_a, small_p)))
    assert qs.r_square(p, a) == pytest.approx(skm.r2_score(small_a, small_p), rel=1e-12)
    assert qs.r_square_adjusted(p, a, 2) == pytest.approx(qs.r_square_adjusted(small_p, small_a, 2))
    assert qs.mse(p, p) == 0.0 and qs.r_square(a, a) == 1.0


def test_unsigned_integers_past_2_to_the_63_are_taken_exactly():
    top = np.iinfo(np.uint64).max
    p = np.array([top, top - 2, top - 5, top - 1], dtype=np.uint64)
    a = np.array([top - 1, top - 3, top - 2, top - 4], dtype=np.uint64)
    small_p, small_a = [1, -1, -4, 0], [0, -2, -1, -3]
    assert qs.mse(p, a) == skm.mean_squared_error(small_a, small_p)
    assert qs.r_square(p, a) == pytest.approx(skm.r2_score(small_a, small_p))


U64_TOP = 2 ** 64 - 1


@pytest.mark.parametrize("predicted, actual", [
    (np.array([2 ** 63, U64_TOP, 5, 2 ** 53 + 1], dtype=np.uint64), np.array([1.5, 2.5, 3.5, 4.5])),
    (np.array([1.5, 2.5, 3.5, 4.5]), np.array([2 ** 63, 7, U64_TOP, 2 ** 53 + 1], dtype=np.uint64)),
    (pd.Series(np.array([2 ** 63, 1, 2, 3], dtype=np.uint64)), pd.Series([1.0, 2.0, 3.0, 4.0])),
    ([2 ** 63, U64_TOP, 3, 7], [0.5, 1.0, 2.0, 3.0]),
    # whole numbers on both sides, more than 2**63 apart
    (np.array([U64_TOP, 0, 3, 4], dtype=np.uint64), np.array([-5, 3, 1, 2])),
    ([-(2 ** 63), U64_TOP, 0, 1], [3, 1, 2, 0]),
])
def test_regression_measures_read_64_bit_integers_as_numpys_doubles(predicted, actual):
    # integers that 64 bits hold, signed or unsigned, as numpy's float conversion reads them
    p = np.array([float(v) for v in predicted])
    a = np.array([float(v) for v in actual])
    assert qs.mse(predicted, actual) == pytest.approx(skm.mean_squared_error(a, p), rel=1e-12)
    assert qs.mae(predicted, actual) == pytest.approx(skm.mean_absolute_error(a, p), rel=1e-12)
    assert qs.rmse(predicted, actual) == pytest.approx(math.sqrt(skm.mean_squared_error(a, p)), rel=1e-12)
    assert qs.r_square(predicted, actual) == pytest.approx(skm.r2_score(a, p), rel=1e-12)
    assert qs.r_square_adjusted(predicted, actual, 1) == pytest.approx(
        1 - (1 - skm.r2_score(a, p)) * 3 / 2, rel=1e-12)


@pytest.mark.parametrize("predicted, actual, message", [
    ([2 ** 70, 2 ** 70 + 1, 5], [1.5, 2.0, 3.0],
     "predicted holds integers beyond 64 bits, which cannot be compared exactly with the values "
     "of actual that are not whole numbers"),
    ([1, 2, 3], [2 ** 64, 0.5, 1], "actual holds integers beyond 64 bits"),
    ([2 ** 64, 0, 1], [0, 1, 2], "predicted holds integers more than 2\\*\\*63 away"),
    ([2 ** 64, 1, 2], [0, 1], "predicted and actual differ in length: 3 and 2"),
])
def test_integers_beyond_64_bits_that_cannot_be_taken_exactly_are_refused(predicted, actual,
                                                                           message):
    for measure in (qs.mse, qs.mae, qs.rmse, qs.r_square):
        with pytest.raises(ValueError, match=message):
            measure(predicted, actual)


@pytest.mark.parametrize("scale", [1e-200, 1e-160, 2.0 ** -1000, 1e150])
@pytest.mark.parametrize("other", ["zeros", "one tenth"])
def test_r_square_of_one_sample_far_from_1_beside_a_smaller_one(scale, other):
    # Only one side decides how far from 1 the values lie: the predictions all 0 (or
    # a tenth of the truth's size) must not keep the truth's tiny squares from being
    # brought near 1 first, which would read the truth as constant (R square 1.0).
    g = rng(23)
    actual = g.normal(size=40)
    predicted = np.zeros(40) if other == "zeros" else actual[::-1] / 10
    assert qs.r_square(predicted * scale, actual * scale) == pytest.approx(
        skm.r2_score(actual, predicted), rel=1e-9)


def exact_or_infinite(value):
    """A Fraction as the nearest double, or -inf below the doubles' range."""
    try:
        return float(value)
    except OverflowError:
        return -math.inf


def exact_r_squares(predicted, actual, features):
    """R square and its adjusted value in exact arithmetic on the doubles given."""
    p = [Fraction(float(v)) for v in predicted]
    a = [Fraction(float(v)) for v in actual]
    n = len(a)
    mean = sum(a) / n
    r2 = 1 - sum((x - y) ** 2 for x, y in zip(p, a)) / sum((x - mean) ** 2 for x in a)
    return exact_or_infinite(r2), exact_or_infinite(1 - (1 - r2) * Fraction(n - 1, n - features - 1))


# Each side scaled on its own, from beyond 1e154 (squares past the doubles) to
# subnormal values: the truth's sum of squares vanishes beside 1e200 predictions,
# R square itself lies beyond the doubles (-inf) or near -1e308 (2e-154 beside 1).
FAR_SCALES = [1e200, 1e150, 1.0, 1e-8, 1e-150, 2e-154, 1e-160, 1e-300, 1e-320]


@pytest.mark.parametrize("predicted_scale", FAR_SCALES + [0.0])
@pytest.mark.parametrize("actual_scale", FAR_SCALES)
@pytest.mark.parametrize("features", [0, 1])
def test_r_square_is_what_the_arithmetic_says_however_far_apart_the_sides_lie(predicted_scale, actual_scale,
                                                                             features):
    predicted = np.array([2.0, 1.0, 3.5, 4.0]) * predicted_scale
    actual = np.array([1.0, 2.0, 3.0, 4.5]) * actual_scale
    r2, adjusted = exact_r_squares(predicted, actual, features)
    for ours, exact in ((qs.r_square(predicted, actual), r2),
                        (qs.r_square_adjusted(predicted, actual, features), adjusted)):
        if exact == -math.inf:
            assert ours == -math.inf
        else:
            assert ours == pytest.approx(exact, rel=1e-12)


def test_r_square_beyond_the_doubles_range_is_scikit_learns_minus_infinity():
    predicted, actual = np.array([1, 2, 3, 4]) * 1e200, np.array([1.0, 2, 3, 4])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # its squares overflow
        assert skm.r2_score(actual, predicted) == -math.inf
    assert qs.r_square(predicted, actual) == -math.inf
    assert qs.r_square_adjusted(predicted, actual, 2) == -math.inf


@pytest.mark.parametrize("scale", [1e-310, 1e-300, 1e200])
def test_scale_free_statistics_keep_their_value_far_from_1(scale):
    g = rng(21)
    x = g.normal(size=40)
    y = x + g.normal(size=40) * 0.5
    # R square: the library's value on the samples as they are
    assert qs.r_square(x * scale, y * scale) == pytest.approx(skm.r2_score(y, x), rel=1e-9)
    # the F statistic and its p-value
    f, p = qs.f_test(x * scale, y * scale)
    expected = np.var(x, ddof=1) / np.var(y, ddof=1)
    assert f == pytest.approx(expected, rel=1e-9)
    assert p == pytest.approx(sps.f.sf(expected, 39, 39), rel=1e-6)
    # skewness and kurtosis of each column
    frame = pd.DataFrame({"x": x * scale, "y": y * scale ** 0.5})
    skew = dict(qs.skew_check(frame))
    kurtosis = dict(qs.kurtosis_check(frame))
    assert skew["x"] == pytest.approx(sps.skew(x), rel=1e-9, abs=1e-12)
    assert skew["y"] == pytest.approx(sps.skew(y), rel=1e-9, abs=1e-12)
    assert kurtosis["x"] == pytest.approx(sps.kurtosis(x), rel=1e-9)


def one_far_value(sign):
    def column(g, n):
        values = g.normal(size=n)
        values[n // 3] = sign * 1e200  # one value decides the column's scale
        return values
    return column


FAR_COLUMNS = {
    "one huge value below the rest": one_far_value(-1.0),
    "one huge value above the rest": one_far_value(1.0),
    "huge and negative": lambda g, n: -g.lognormal(size=n) * 1e250,
    "subnormal": lambda g, n: g.normal(size=n) * 1e-310,
    "tiny, values missing": lambda g, n: np.where(g.random(n) < 0.1, np.nan, g.exponential(size=n) * 1e-200),
}


@pytest.mark.parametrize("far", sorted(FAR_COLUMNS))
@pytest.mark.parametrize("layout", ["rows", "columns"])
def test_skew_and_kurtosis_scale_a_column_far_from_1_among_columns_near_it(far, layout):
    g = rng(23)
    n = 70_001  # pieces of rows for either layout
    values = np.column_stack([g.lognormal(size=n), g.normal(size=n) * 1e25, FAR_COLUMNS[far](g, n),
                              -g.exponential(size=n) * 1e-25, g.uniform(size=n)])
    names = list("pqfrs")
    frame = (pd.DataFrame(values, columns=names) if layout == "rows"
             else pd.DataFrame({c: values[:, j].copy() for j, c in enumerate(names)}))
    skew, kurtosis = dict(qs.skew_check(frame)), dict(qs.kurtosis_check(frame))
    for j, c in enumerate(names):
        column = values[:, j][~np.isnan(values[:, j])]
        unit = np.ldexp(column, -np.frexp(np.abs(column).max())[1])  # scipy's sums stay finite near 1
        assert skew[c] == pytest.approx(sps.skew(unit), rel=1e-9), c
        assert kurtosis[c] == pytest.approx(sps.kurtosis(unit), rel=1e-9), c


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
@pytest.mark.parametrize("where", ["sample1", "sample2"])
@pytest.mark.parametrize("at", [0, 70_000, ROWS_OVER_ONE_PIECE - 1])
def test_f_test_names_the_sample_holding_nan_or_infinity(bad, where, at):
    g = rng(24)
    samples = {"sample1": g.normal(size=ROWS_OVER_ONE_PIECE) * 1e200, "sample2": g.normal(size=ROWS_OVER_ONE_PIECE)}
    samples[where][at] = bad
    with pytest.raises(ValueError, match=f"^{where} contains NaN or infinity$"):
        qs.f_test(samples["sample1"], samples["sample2"])


@pytest.mark.parametrize("scale", [1e-310, 5e-324 * 1000, 1e-300, 1e300])
def test_association_coefficients_of_samples_far_from_1_are_the_librarys(scale):
    from quorvia.validations.stats import correlation_map as cm
    g = rng(22)
    x = g.normal(size=30)
    y = x + g.normal(size=30) * 0.4
    xs, ys = pd.Series(x * scale), pd.Series(y * scale)
    r = sps.pearsonr(x, y)[0]
    assert cm.helper_pearson(xs, ys, r - 0.01) == 1 and cm.helper_pearson(xs, ys, r + 0.01) == 0
    assert cm.helper_find_linearity(xs, ys) == "Linear"
