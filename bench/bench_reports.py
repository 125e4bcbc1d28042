"""Timings of the three validation reports against the same numbers computed by hand.

Run:  PYTHONPATH=src python bench/bench_reports.py [--quick] [--families logistic,tree,linear]
      PYTHONPATH=src python bench/bench_reports.py --grid [--grid-wide] [--repeat N]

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

With --grid it prints instead the lines of the feature-target relation grid (the chart
the linear report saves), each the median of --repeat drawings in this process (five times
as many for the grid of 8 columns):
  - a two-valued target's grid against a numeric target's on the same table of 20,000 rows x
    8 features (target: at most 2x);
  - 9,900 rows against 10,100 rows, 8 features, for either target (at most 1.5x: the grid
    has no switch in cost where it starts to sample the rows);
  - the cost per column on tables of 1,000 rows from 8 to 200 columns, the grid drawn and
    then also saved as the reports save it (drawn: 200 columns at most 1.5x the cost per
    column of 8 columns);
  - with --grid-wide also 400 and 1,000 columns (run once each; 1,000 x 1,000 takes minutes).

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
from statsmodels.tools.tools import add_constant  # noqa: E402

from quorvia.validations.graphs import data_relation  # noqa: E402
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
    exog = add_constant(X.to_numpy(dtype=float), has_constant="add")
    vif = [c for j, c in enumerate(X.columns) if variance_inflation_factor(exog, j + 1) > vif_factor]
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


# ---------------------------------------------------------------- the relation grid

GRID_TARGET_TWO_VALUED = 2.0  # a two-valued target's grid at most this many times a numeric one's
GRID_TARGET_SWITCH = 1.5  # 9,900 rows at most this many times 10,100 rows
GRID_TARGET_PER_COLUMN = 1.5  # the cost per column of 200 columns at most this many times that of 8
GRID_COLUMNS = [8, 100, 200]
GRID_WIDE_COLUMNS = [400, 1_000]


def grid_table(rows, columns, seed=7):
    """Features in a repeating pattern of eight: five continuous of growing scale, one skewed,
    one binary and one of four levels; a two-valued target and a numeric one that depend on
    a few of them."""
    rng = np.random.default_rng(seed)
    cols = {}
    for j in range(columns):
        kind = j % 8
        if kind == 6:
            cols[f"f{j}"] = rng.integers(0, 2, rows)
        elif kind == 7:
            cols[f"f{j}"] = rng.integers(0, 4, rows)
        elif kind == 5:
            cols[f"f{j}"] = rng.lognormal(0.0, 1.0, rows)
        else:
            cols[f"f{j}"] = rng.normal(size=rows) * (j + 1)
    X = pd.DataFrame(cols)
    first, second = X.iloc[:, 0].to_numpy(), X.iloc[:, min(1, columns - 1)].to_numpy()
    z = first / 1 - 0.25 * second
    label = (rng.random(rows) < 1 / (1 + np.exp(-z))).astype(int)
    value = 3 * first - second + rng.normal(size=rows) * 2
    return X, label, value


def grid_seconds(X, y, repeat, save=False):
    """Median seconds to draw the relation grid of X against y (and to save it as the reports
    do, with a tight bounding box), the figure closed after each run."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        data_relation(X, y)
        if save:
            plt.savefig("relation_plot.png", bbox_inches="tight")
        plt.close("all")
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def bench_grid(repeat, wide):
    """The relation grid's lines; returns the shortfalls, worded."""
    X, label, value = grid_table(300, 8)
    grid_seconds(X, label, 1)
    grid_seconds(X, value, 1)  # libraries loaded
    short = []

    def verdict(ratio, target, what):
        if ratio <= target:
            return ""
        short.append(f"{what}: x{ratio:.2f} (target at most {target:g}x)")
        return "  SHORT"

    print(f"\nrelation grid (median of {repeat} runs, seconds)")
    X, label, value = grid_table(20_000, 8)
    t_label, t_value = grid_seconds(X, label, repeat), grid_seconds(X, value, repeat)
    ratio = t_label / t_value
    print(f"  20,000 rows x 8: two-valued target {t_label:7.2f}  numeric target {t_value:7.2f}  "
          f"x{ratio:5.2f} (at most {GRID_TARGET_TWO_VALUED:g}x)"
          + verdict(ratio, GRID_TARGET_TWO_VALUED, "two-valued target against numeric, 20,000 x 8"))
    for name, pick in [("numeric", lambda lab, val: val), ("two-valued", lambda lab, val: lab)]:
        small, large = grid_table(9_900, 8), grid_table(10_100, 8)
        t_small = grid_seconds(small[0], pick(*small[1:]), repeat)
        t_large = grid_seconds(large[0], pick(*large[1:]), repeat)
        ratio = t_small / t_large
        print(f"  {name + ' target,':19s} 8 features: 9,900 rows {t_small:7.2f}  10,100 rows {t_large:7.2f}  "
              f"x{ratio:5.2f} (at most {GRID_TARGET_SWITCH:g}x)"
              + verdict(ratio, GRID_TARGET_SWITCH, f"9,900 rows against 10,100, {name} target"))

    print("  1,000 rows, numeric target:")
    print(f"  {'columns':>9} {'drawn s':>9} {'ms/column':>10} {'x 8 cols':>9} {'saved s':>9} {'ms/column':>10} "
          f"{'x 8 cols':>9}")
    base = None
    for columns in GRID_COLUMNS + (GRID_WIDE_COLUMNS if wide else []):
        # a small grid takes a fraction of a second: more runs steady its median
        runs = 5 * repeat if columns < 100 else repeat if columns <= max(GRID_COLUMNS) else 1
        X, _, value = grid_table(1_000, columns)
        drawn = grid_seconds(X, value, runs) / columns
        saved = grid_seconds(X, value, runs, save=True) / columns
        base = base or (drawn, saved)
        ratio = drawn / base[0]
        flag = verdict(ratio, GRID_TARGET_PER_COLUMN, "cost per column, 200 against 8 columns") \
            if columns == 200 else ""
        print(f"  {columns:>9,} {drawn * columns:9.2f} {drawn * 1e3:10.1f} {ratio:8.2f}x {saved * columns:9.2f} "
              f"{saved * 1e3:10.1f} {saved / base[1]:8.2f}x" + flag, flush=True)
    return short


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="small tables, for a smoke run")
    parser.add_argument("--families", default=",".join(FAMILIES))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--grid", action="store_true", help="the relation grid's lines instead of the reports")
    parser.add_argument("--grid-wide", action="store_true", help="with --grid: also 400 and 1,000 columns")
    parser.add_argument("--peak", nargs=2, metavar=("FAMILY", "ROWS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.peak:
        peak_child(args.peak[0], int(args.peak[1]))
        return
    if args.grid:
        os.chdir(tempfile.mkdtemp(prefix="bench_grid_"))
        print(f"cores seen: {os.cpu_count()}")
        print_shortfalls(bench_grid(args.repeat, args.grid_wide), "The relation grid meets its targets.")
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
