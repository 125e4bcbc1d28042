"""Property tests on the tables analysts actually have: missing cells, text,
category and boolean columns, names that are not text, values far from 1 and
targets given as one column. Every report family writes its document and says
why for each check it could not compute; the statistics match the reference
libraries where the comparison is exact. The examples are drawn from a fixed
seed and kept few, so that the file runs in well under a minute."""
import math
import os
from fractions import Fraction
from unittest import mock

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from scipy import stats as sps
from sklearn import metrics as skm

from quorvia.validations import stats as qs
from quorvia.validations.routines import ValidationRoutine
from reports_support import MODULES, reasons, the_report

pytestmark = pytest.mark.reference

FIXED = dict(derandomize=True, database=None, deadline=None,
             suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])

REVIEWS = {module.rsplit(".", 1)[1]: module for module in MODULES.values()}  # entry -> its module

KINDS = ["float", "far float", "int", "text", "category", "bool"]


@st.composite
def messy_tables(draw):
    """A feature table of 8 to 30 rows and 2 to 5 columns of mixed kinds, with
    the seed its values are drawn from."""
    rows = draw(st.integers(8, 30))
    kinds = draw(st.lists(st.sampled_from(KINDS), min_size=2, max_size=5))
    names = draw(st.lists(st.one_of(st.integers(0, 99), st.text("abc_<*", min_size=1, max_size=4)),
                          min_size=len(kinds), max_size=len(kinds), unique_by=str))
    if draw(st.booleans()):
        names[0] = (names[0], "x")  # a tuple among the names
    scale = draw(st.sampled_from([1e-310, 1e-200, 1e150, 1e200]))
    missing = draw(st.integers(0, 3))
    seed = draw(st.integers(0, 2 ** 32 - 1))
    rng = np.random.default_rng(seed)
    columns = {}
    for name, kind in zip(names, kinds):
        if kind == "float":
            values = rng.normal(size=rows)
        elif kind == "far float":
            values = rng.normal(size=rows) * scale
        elif kind == "int":
            values = rng.integers(-5, 6, rows)
        elif kind == "text":
            values = rng.choice(["north", "south", "east"], rows)
        elif kind == "category":
            values = pd.Categorical(rng.choice(["a", "b"], rows))
        else:
            values = rng.random(rows) < 0.5
        columns[name] = values
    frame = pd.DataFrame(columns)
    floats = [name for name, kind in zip(names, kinds) if kind in ("float", "far float")]
    for _ in range(missing if floats else 0):
        frame.loc[int(rng.integers(rows)), floats[int(rng.integers(len(floats)))]] = np.nan
    return frame, seed


def targets(rows, numeric, seed, shape):
    rng = np.random.default_rng(seed + 1)
    if numeric:
        actual = rng.normal(size=rows) * 10 + 3
        predicted = actual + rng.normal(size=rows)
    else:
        actual = np.r_[0, 1, rng.integers(0, 2, rows - 2)]
        predicted = np.where(rng.random(rows) < 0.8, actual, 1 - actual)
    if shape == "frame":
        actual = pd.DataFrame({"target": actual})
    elif shape == "column":
        actual = np.asarray(actual).reshape(-1, 1)
    return predicted, actual


@pytest.mark.parametrize("entry", sorted(REVIEWS))
def test_every_report_family_writes_its_document_on_messy_tables(entry, tmp_path, capsys):
    @settings(max_examples=5, **FIXED)
    @given(table=messy_tables(), shape=st.sampled_from(["flat", "frame", "column"]))
    def check(table, shape):
        frame, seed = table
        folder = tmp_path / str(len(os.listdir(tmp_path)))
        folder.mkdir()
        os.chdir(folder)
        predicted, actual = targets(len(frame), entry == "linear_review", seed, shape)
        settings_ = dict(predicted=predicted, actual=actual, data=frame)
        if entry != "linear_review":
            p = np.random.default_rng(seed + 2).random(len(frame))
            settings_.update(predicted_probability=p, two_class_probability=np.c_[1 - p, p])
        capsys.readouterr()
        with mock.patch(REVIEWS[entry] + ".display"):
            getattr(ValidationRoutine(**settings_), entry)()
        out = capsys.readouterr().out
        text = the_report()
        assert "# Phase 4 - Visualizations :" in text
        for _, why in reasons(out):
            assert why in text, why
        assert plt.get_fignums() == []

    here = os.getcwd()
    try:
        check()
    finally:
        os.chdir(here)


# ---------------------------------------------------------------- the statistics against the libraries


@settings(max_examples=40, **FIXED)
@given(table=messy_tables())
def test_sparsity_is_the_share_of_missing_cells(table):
    frame, _ = table
    share = frame.isna().mean()
    expected = [name for name in frame.columns if share[name] > 0.4]
    assert qs.check_sparsity(frame) == (expected or "Empty_list")


@settings(max_examples=40, **FIXED)
@given(table=messy_tables())
def test_skewness_and_kurtosis_of_the_number_columns_are_scipys_whatever_their_scale(table):
    frame, _ = table
    skew, kurtosis = dict(qs.skew_check(frame)), dict(qs.kurtosis_check(frame))
    numbers = [name for name in frame.columns
               if frame[name].dtype.kind in "biuf" and frame[name].dtype.name != "category"]
    assert sorted(map(str, skew)) == sorted(map(str, numbers))
    for name in numbers:
        column = frame[name].dropna().to_numpy(dtype=float)
        if len(column) < 3 or np.ptp(column) <= 1e-12 * np.abs(column).max():
            continue
        # scipy's own sums vanish or overflow far from 1: compare on the
        # column brought near 1 by a power of two (which changes neither)
        unit = np.ldexp(column, -np.frexp(np.abs(column).max())[1])
        assert skew[name] == pytest.approx(sps.skew(unit), rel=1e-7, abs=1e-9)
        assert kurtosis[name] == pytest.approx(sps.kurtosis(unit), rel=1e-7, abs=1e-9)


@settings(max_examples=30, **FIXED)
@given(table=messy_tables(), power=st.sampled_from([2.0 ** 300, 2.0 ** -300, 2.0 ** 700]))
def test_the_correlation_screen_does_not_depend_on_the_scale(table, power):
    frame, seed = table
    numbers = frame.select_dtypes("number")
    if numbers.shape[1] == 0:
        return
    target = np.random.default_rng(seed).normal(size=len(frame)) + numbers.fillna(0).iloc[:, 0]
    magnitudes = numbers.abs().to_numpy(dtype=float)
    magnitudes = magnitudes[np.isfinite(magnitudes) & (magnitudes > 0)]
    if magnitudes.size == 0 or float(magnitudes.max()) * power > 1e300 or float(magnitudes.min()) * power < 1e-300:
        return  # the scaled table itself would leave the normal range of doubles
    assert qs.check_correlation(numbers * power, target * power, 0.8, 5) == \
        qs.check_correlation(numbers, target, 0.8, 5)


@settings(max_examples=60, **FIXED)
@given(st.lists(st.tuples(st.integers(-(2 ** 100), 2 ** 100), st.integers(-50, 50)),
                min_size=2, max_size=12),
       st.integers(-(2 ** 100), 2 ** 100))
def test_regression_measures_on_large_integers_are_exact(pairs, origin):
    # the ground truth around a large origin, the predictions close to it
    actual = [origin + a % 1000 for a, _ in pairs]
    predicted = [t + d for t, (_, d) in zip(actual, pairs)]
    n = len(actual)
    errors = [p - a for p, a in zip(predicted, actual)]
    mse = Fraction(sum(e * e for e in errors), n)
    assert qs.mse(predicted, actual) == pytest.approx(float(mse), rel=1e-15)
    assert qs.mae(predicted, actual) == pytest.approx(float(Fraction(sum(abs(e) for e in errors), n)),
                                                      rel=1e-15)
    mean = Fraction(sum(actual), n)
    total = sum((a - mean) ** 2 for a in actual)
    if total > 0:
        r2 = 1 - Fraction(sum(e * e for e in errors)) / total
        assert qs.r_square(predicted, actual) == pytest.approx(float(r2), rel=1e-12, abs=1e-12)


@settings(max_examples=40, **FIXED)
@given(seed=st.integers(0, 2 ** 32 - 1), rows=st.integers(3, 40),
       scale=st.sampled_from([1.0, 1e-310, 1e-200, 1e200]))
def test_regression_measures_on_floats_are_scikit_learns(seed, rows, scale):
    rng = np.random.default_rng(seed)
    actual = rng.normal(size=rows)
    predicted = actual + rng.normal(size=rows) * 0.5
    assert qs.r_square(predicted * scale, actual * scale) == pytest.approx(
        skm.r2_score(actual, predicted), rel=1e-9, abs=1e-12)
    if scale == 1.0:
        assert qs.mse(predicted, actual) == pytest.approx(skm.mean_squared_error(actual, predicted))
        assert qs.mae(predicted, actual) == pytest.approx(skm.mean_absolute_error(actual, predicted))
        assert qs.rmse(predicted, actual) == pytest.approx(
            math.sqrt(skm.mean_squared_error(actual, predicted)))
