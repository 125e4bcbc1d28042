"""Timings of the three validation reports against the same numbers computed by hand.

Run:  PYTHONPATH=src python bench/bench_reports.py [--quick] [--families logistic,tree,linear]

Each family's Markdown report runs on tables of 10,000, 50,000, 200,000 and 400,000 rows x 30
features (--quick: 2,000, 5,000 and 20,000 rows), the model fitted beforehand and not timed.
Printed per report (median of three runs):
  - the time, split into chart drawing (the chart getters and saving the images), our
    statistics (every other getter) and the rest (typing, tables, the document);
  - in the same run, the report's numbers computed by hand with pandas, statsmodels,
    scikit-learn and SciPy (one run), and the ratio of that time to the report's non-chart
    work (statistics and rest);
  - the peak resident memory the report added, measured in a fresh process, against the
    size of the input (feature table, ground truth, predictions and probabilities).
Lines marked SHORT miss a target: logistic and tree reports on 200,000 rows under 2 s, the
linear report under 10 s, time at most about proportional to rows from 200,000 to 400,000, and
from 200,000 rows on (below, fixed costs of the libraries and figures outweigh the rows)
non-chart work at least 20x faster than by hand and peak memory under twice the input.

This is a benchmark, not a test: CI does not run it.
"""
import argparse
import collections
import contextlib
import io
import itertools
import json
import os
import statistics
import tempfile
import time
import warnings

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from scipy import stats as sps  # noqa: E402
from sklearn import metrics as skm  # noqa: E402
from sklearn.feature_selection import chi2, f_classif, mutual_info_classif, mutual_info_regression  # noqa: E402
from sklearn.linear_model import LinearRegression, LogisticRegression  # noqa: E402
from sklearn.tree import DecisionTreeClassifier  # noqa: E402
from statsmodels.discrete.discrete_model import Logit  # noqa: E402
from statsmodels.stats.outliers_influence import variance_inflation_factor  # noqa: E402

from quorvia.validations.routines import ValidationRoutine  # noqa: E402
from bench_support import in_fresh_process, peak_of, print_shortfalls  # noqa: E402

warnings.filterwarnings("ignore")

FAMILIES = ["logistic", "tree", "linear"]
SIZES = [10_000, 50_000, 200_000, 400_000]
QUICK_SIZES = [2_000, 5_000, 20_000]
FEATURES = 30
TARGET_ROWS = 200_000
TARGET_SECONDS = {"logistic": 2.0, "tree": 2.0, "linear": 10.0}
TARGET_RATIO = 20.0
TARGET_MEMORY = 2.0  # times the input's size
GROWTH_SLACK = 1.25  # 400,000 rows may take this much more than twice 200,000

CHART_GETTERS = {"get_confusion_matrix", "get_ks_plot", "get_roc", "get_auc", "get_residual_plot",
                 "get_data_relation"}


# ---------------------------------------------------------------- data and models


def table(rows, seed=7):
    """30 features: 22 continuous (two of them nearly collinear), 4 binary, 2 of four levels and 2
    counts; a two-class target and a continuous one that depend on a few of them."""
    rng = np.random.default_rng(seed)
    base = rng.normal(size=(rows, 22))
    base[:, 5] = base[:, 1] + 0.1 * base[:, 5]
    cols = {f"num{j}": base[:, j] * (j + 1) for j in range(22)}
    cols.update({f"bin{j}": rng.integers(0, 2, rows) for j in range(4)})
    cols.update({f"lvl{j}": rng.integers(0, 4, rows) for j in range(2)})
    cols.update({f"cnt{j}": rng.poisson(3 + 5 * j, rows) for j in range(2)})
    X = pd.DataFrame(cols)
    z = 0.8 * base[:, 0] - 0.5 * base[:, 2] + 0.6 * cols["bin0"] - 0.3
    y_class = (rng.random(rows) < 1 / (1 + np.exp(-z))).astype(int)
    y_value = 3 * base[:, 0] - 2 * base[:, 3] + cols["bin1"] + rng.normal(size=rows)
    return X, y_class, y_value


def routine(family, rows, cls=ValidationRoutine):
    """The routine object of a fitted model (fitting is not timed), and the input's size in bytes."""
    X, y_class, y_value = table(rows)
    if family == "linear":
        model = LinearRegression().fit(X, y_value)
        inputs = dict(predicted=model.predict(X), actual=y_value, data=X)
    else:
        if family == "logistic":
            model = LogisticRegression(max_iter=300, fit_intercept=False).fit(X, y_class)
            extra = dict(weight=model.coef_.T)
        else:
            model = DecisionTreeClassifier(max_depth=8, random_state=0).fit(X, y_class)
            extra = {}
        proba = model.predict_proba(X)
        inputs = dict(predicted=model.predict(X), actual=y_class, data=X, predicted_probability=proba[:, 1],
                      two_class_probability=proba, **extra)
    size = X.memory_usage(deep=True).sum() + sum(
        np.asarray(v).nbytes for k, v in inputs.items() if k not in ("data", "weight"))
    return cls(**inputs), size


def run_report(family, obj):
    with contextlib.redirect_stdout(io.StringIO()):  # the notebook display's stand-in line
        getattr(obj, f"{family}_review")()
    plt.close("all")


# ---------------------------------------------------------------- timing the report


class Clock:
    """Seconds spent in chart getters, in other getters and in saving figures."""

    def __init__(self):
        self.spent = collections.Counter()

    def add(self, kind, seconds):
        self.spent[kind] += seconds


def timed_routine_class(clock):
    class Timed(ValidationRoutine):
        def __getattribute__(self, name):
            attr = object.__getattribute__(self, name)
            if not (name.startswith("get_") and callable(attr)):
                return attr

            def timed(*args):
                start = time.perf_counter()
                try:
                    return attr(*args)
                finally:
                    clock.add("charts" if name in CHART_GETTERS else "statistics", time.perf_counter() - start)

            return timed

    return Timed


@contextlib.contextmanager
def timed_savefig(clock):
    """pyplot's savefig (the reports' call), which also redraws the figure afterwards."""
    original = plt.savefig

    def savefig(*args, **kwargs):
        start = time.perf_counter()
        try:
            return original(*args, **kwargs)
        finally:
            clock.add("charts", time.perf_counter() - start)

    plt.savefig = savefig
    try:
        yield
    finally:
        plt.savefig = original


def time_report(family, rows, repeat):
    runs = []
    for _ in range(repeat):
        clock = Clock()
        obj, _ = routine(family, rows, timed_routine_class(clock))
        with timed_savefig(clock):
            start = time.perf_counter()
            run_report(family, obj)
            total = time.perf_counter() - start
        charts, stats = clock.spent["charts"], clock.spent["statistics"]
        runs.append(dict(total=total, charts=charts, statistics=stats, rest=total - charts - stats))
    return {k: statistics.median(r[k] for r in runs) for k in runs[0]}


# ---------------------------------------------------------------- the same numbers by hand


def hand_typing(X, threshold=2):
    categorical = [c for c in X.columns if len(X[c].unique()) <= threshold]
    return categorical, [c for c in X.columns if c not in categorical]


def hand_correlation(X, y, threshold=0.8, vif_factor=5):
    corr = X.corr()
    upper = corr.where(np.triu(np.ones(corr.shape, dtype=bool), k=1))
    pearson = [c for c in upper.columns if (upper[c].abs() > threshold).any()]
    values = X.to_numpy(dtype=float)
    vif = [c for j, c in enumerate(X.columns) if variance_inflation_factor(values, j) > vif_factor]
    target = X.corrwith(pd.Series(y, index=X.index))
    weak = list(target[target.abs() < 0.1].index)
    return pearson, vif, weak


def hand_target_correlation(X, y, target_type, numerical, probability=0.5, correlation=0.8):
    t = pd.Series(y)
    flagged = []
    for c in X.columns:
        column = X[c]
        r = sps.pearsonr(column.values, t.values)[0]
        linear = r > 0.3 or r < -0.3
        if c in numerical and target_type == "numeric":
            coefficient = r if linear else sps.spearmanr(column.values, t.values)[0]
            related = abs(coefficient) > correlation
        elif c in numerical:
            if linear:
                related = f_classif(column.values.reshape(-1, 1), t.values)[1][0] < probability
            else:
                related = abs(sps.kendalltau(column, t)[0]) > correlation
        elif target_type == "numeric":
            if linear:
                related = f_classif(t.values.reshape(-1, 1), column.values)[1][0] < probability
            else:
                related = abs(sps.kendalltau(column, t)[0]) > correlation
        else:
            related = chi2(column.values.reshape(-1, 1), t.values)[1][0] < probability
        if not related:
            flagged.append(c)
    return flagged


def hand_chi_square(X, categorical):
    if len(categorical) <= 2:
        return []
    out = []
    for a, b in itertools.combinations(categorical, 2):
        out.append(sps.chi2_contingency(pd.crosstab(X[a], X[b]), correction=False)[:2])
    return out


def hand_numbers(family, obj):
    """Every number the family's report shows, computed with the field's libraries."""
    X, y, predicted = obj.data, obj.actual, obj.predicted
    out = {"sparse": list(X.columns[X.isna().mean() > 0.4])}
    if family == "linear":
        out["skew"] = [sps.skew(X[c].to_numpy(dtype=float), bias=True) for c in X.columns]
        out["kurtosis"] = [sps.kurtosis(X[c].to_numpy(dtype=float), bias=True) for c in X.columns]
    out["correlation"] = hand_correlation(X, y)
    target_type = "numeric" if family == "linear" else "categorical"
    # Typed once, as the report types the table once for the association with the target
    # and its chi-square section.
    categorical, numerical = hand_typing(X)
    out["target"] = hand_target_correlation(X, y, target_type, numerical)
    out["chi"] = hand_chi_square(X, categorical)
    if family == "linear":
        r2 = skm.r2_score(y, predicted)
        n, k = len(y), X.shape[1]
        out["metrics"] = [r2, 1 - (1 - r2) * (n - 1) / (n - k - 1), skm.mean_squared_error(y, predicted),
                          skm.mean_absolute_error(y, predicted), skm.mean_squared_error(y, predicted, squared=False)]
        out["mi"] = mutual_info_regression(X, y)
    else:
        out["metrics"] = [skm.accuracy_score(y, predicted), skm.precision_score(y, predicted),
                          skm.recall_score(y, predicted), skm.f1_score(y, predicted), skm.log_loss(y, predicted)]
        if family == "logistic":
            w = np.asarray(obj.weight).ravel()
            model = Logit(y, X.to_numpy(dtype=float))
            ll1, ll0 = model.loglike(w), model.loglike(np.r_[w[0], np.zeros(w.size - 1)])
            out["metrics"] += [1 - np.exp(2 / len(y) * (ll0 - ll1)), 1 - ll1 / ll0]
        out["mi"] = mutual_info_classif(X, y)
    return out


def time_by_hand(family, rows):
    obj, _ = routine(family, rows)
    start = time.perf_counter()
    numbers = hand_numbers(family, obj)
    elapsed = time.perf_counter() - start
    # The hand-made table names the same columns as the report's, so the work compared is the same.
    obj.target_type = "numeric" if family == "linear" else "categorical"
    table_ = obj.get_target_correlation()
    ours = sorted(",".join(table_["Columns to Remove"]).split(",")) if len(table_) else []
    assert ours == sorted(numbers["target"]), (ours, numbers["target"])
    return elapsed


# ---------------------------------------------------------------- peak memory, in a fresh process


def peak_child(family, rows):
    os.chdir(tempfile.mkdtemp())
    run_report(family, routine(family, 500)[0])  # libraries loaded, threads started
    obj, size = routine(family, rows)
    print(json.dumps({"peak": peak_of(lambda: run_report(family, obj)), "input": int(size)}))


SCRIPT = os.path.abspath(__file__)


def peak_added(family, rows):
    return in_fresh_process(SCRIPT, "--peak", family, rows)


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="small tables, for a smoke run")
    parser.add_argument("--families", default=",".join(FAMILIES))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--peak", nargs=2, metavar=("FAMILY", "ROWS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.peak:
        peak_child(args.peak[0], int(args.peak[1]))
        return
    sizes = QUICK_SIZES if args.quick else SIZES
    families = args.families.split(",")
    os.chdir(tempfile.mkdtemp(prefix="bench_reports_"))
    print(f"reports on {FEATURES} features; rows {', '.join(f'{s:,}' for s in sizes)}; cores seen: {os.cpu_count()}")
    run_report("logistic", routine("logistic", 500)[0])  # libraries loaded, threads started

    short = []
    for family in families:
        print(f"\n{family} report")
        print(f"  {'rows':>8} {'total s':>8} {'charts':>8} {'stats':>8} {'rest':>8} {'by hand':>9} "
              f"{'ratio':>7} {'peak MiB':>9} {'input MiB':>9} {'x input':>8}")
        totals = {}
        for rows in sizes:
            t = time_report(family, rows, args.repeat)
            reference = time_by_hand(family, rows)
            non_chart = t["statistics"] + t["rest"]
            ratio = reference / non_chart
            memory = peak_added(family, rows)
            memory["peak"] = max(0, memory["peak"])  # the kernel's counts of resident pages lag a little
            times_input = memory["peak"] / memory["input"]
            totals[rows] = t["total"]
            flags = []
            # Below the target size fixed costs (libraries, figures) outweigh the rows.
            if rows >= TARGET_ROWS and ratio < TARGET_RATIO:
                flags.append(f"ratio < {TARGET_RATIO:g}x")
            if rows >= TARGET_ROWS and times_input > TARGET_MEMORY:
                flags.append(f"memory > {TARGET_MEMORY:g}x input")
            if rows == TARGET_ROWS and t["total"] > TARGET_SECONDS[family]:
                flags.append(f"over {TARGET_SECONDS[family]:g} s")
            print(f"  {rows:>8,} {t['total']:8.2f} {t['charts']:8.2f} {t['statistics']:8.2f} {t['rest']:8.2f} "
                  f"{reference:9.2f} {ratio:6.1f}x {memory['peak'] / 2**20:9.1f} {memory['input'] / 2**20:9.1f} "
                  f"{times_input:7.2f}x" + ("  SHORT: " + "; ".join(flags) if flags else ""), flush=True)
            short += [(family, rows, f) for f in flags]
        if len(sizes) >= 2:
            a, b = sizes[-2], sizes[-1]
            growth = totals[b] / totals[a]
            allowed = b / a * GROWTH_SLACK
            note = "" if growth <= allowed else f"  SHORT: grows faster than rows (allowed x{allowed:.2f})"
            print(f"  {a:,} -> {b:,} rows: time x{growth:.2f}{note}")
            if note:
                short.append((family, b, "grows faster than rows"))

    print_shortfalls([f"{family} at {rows:,} rows: {what}" for family, rows, what in short],
                     "Every report meets its targets.")


if __name__ == "__main__":
    main()
