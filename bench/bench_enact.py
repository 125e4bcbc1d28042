"""Time of one enactment run on a large table, split into model fitting, chart drawing and
the rest (the checks, the removals, the metrics, the report document).

Run:  PYTHONPATH=src python bench/bench_enact.py [--rows N] [--features K] [--run NAME ...]
                                                [--repeat R]

The data: N rows of K standard normal features, two of them nearly copies of another
(so the correlation step removes them), four that make up a linear score and the rest
without relation to it (so the target step removes them); the target is the score for
the linear run (checked with a correlation threshold of 0.4) and whether it lies above
its median for the classification runs (default settings). The tree run uses a histogram gradient
boosting classifier, which takes missing values and has no coefficients, on the same
table with one column made mostly missing (so its sparsity step removes it).

Fitting is every call of the model's fit inside the run (the refit); chart drawing is
every call of a plotting function and every save of a figure. The rest is what the run
does besides (of it, the removal steps' checks are shown apart); the target is under 25%
of the run's time. The construction of the
enactment object (the model's predictions on the test table) is timed apart. Each run is
made R times (default 3) on fresh objects; the line shows the one of median length.

This is a benchmark, not a test: CI does not run it.
"""
import argparse
import contextlib
import os
import tempfile
import time
import warnings
from unittest import mock

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from sklearn.linear_model import LinearRegression, LogisticRegression  # noqa: E402
from sklearn.tree import DecisionTreeClassifier  # noqa: E402

from quorvia.validations import quorvia_enact  # noqa: E402
from quorvia.validations.routines import routine_core  # noqa: E402

warnings.filterwarnings("ignore")

CHARTS = ["confusion_matrix", "ks_chart", "roc", "auc", "residual_plot"]
TARGET_SHARE = 0.25


class Clock:
    def __init__(self):
        self.spent = {"fitting": 0.0, "charts": 0.0, "checks": 0.0}

    @contextlib.contextmanager
    def timing(self, part):
        start = time.perf_counter()
        try:
            yield
        finally:
            self.spent[part] += time.perf_counter() - start

    def wrap(self, part, function):
        def timed(*args, **kwargs):
            with self.timing(part):
                return function(*args, **kwargs)

        return timed


def timed_model(base, clock):
    """The estimator class `base` whose fit counts as fitting."""

    class Timed(base):
        def fit(self, X, y, *args, **kwargs):
            with clock.timing("fitting"):
                return super().fit(X, y, *args, **kwargs)

    Timed.__name__ = base.__name__
    return Timed


def table(rows, features, seed=11):
    rng = np.random.default_rng(seed)
    data = rng.normal(size=(rows, features))
    names = [f"feature {i}" for i in range(features)]
    frame = pd.DataFrame(data, columns=names)
    # near copies of earlier columns: high Pearson correlation between features
    for copy, source in ((features - 1, 0), (features - 2, 1)):
        frame[names[copy]] = frame[names[source]] * 0.98 + rng.normal(scale=0.05, size=rows)
    weights = np.zeros(features)
    weights[:4] = rng.uniform(0.8, 1.2, size=4)
    score = frame.to_numpy() @ weights + rng.normal(scale=1.0, size=rows)
    return frame, score


def split(frame, target):
    half = len(frame) * 2 // 3
    return frame.iloc[:half], target[:half], frame.iloc[half:], target[half:]


def setup(run, rows, features, clock):
    frame, score = table(rows, features)
    if run == "linear":
        model = timed_model(LinearRegression, clock)()
        target = score
    else:
        target = (score > np.median(score)).astype(int)
        if run == "logistic":
            model = timed_model(LogisticRegression, clock)(max_iter=500)
        else:
            model = timed_model(DecisionTreeClassifier, clock)(max_depth=12, random_state=0)
    X_train, y_train, X_test, y_test = split(frame, target)
    model.fit(X_train, y_train)
    if run == "tree":
        sparse = np.random.default_rng(5).random(len(X_train)) < 0.6
        X_train = X_train.copy()
        X_train.loc[sparse, X_train.columns[features // 2]] = np.nan
    return X_train, y_train, X_test, y_test, model


def one_run(run, rows, features):
    clock = Clock()
    X_train, y_train, X_test, y_test, model = setup(run, rows, features, clock)
    clock.spent["fitting"] = 0.0  # the caller's own fit is not part of the run
    charts = [mock.patch.object(routine_core, name, clock.wrap("charts", getattr(routine_core, name)))
              for name in CHARTS]
    charts.append(mock.patch.object(plt, "savefig", clock.wrap("charts", plt.savefig)))
    for step in ("remove_columns_sparsity", "remove_columns_correlation", "remove_skew",
                 "remove_kurtosis"):
        original = getattr(quorvia_enact.EnactHelper, step)
        charts.append(mock.patch.object(quorvia_enact.EnactHelper, step,
                                        clock.wrap("checks", original)))
    method = {"logistic": "logistic_enact", "linear": "linear_enact",
              "tree": "tree_classification_enact"}[run]
    with tempfile.TemporaryDirectory() as folder, contextlib.ExitStack() as stack:
        for patch in charts:
            stack.enter_context(patch)
        stack.enter_context(mock.patch("builtins.print"))
        stack.enter_context(mock.patch.object(quorvia_enact, "display"))
        previous = os.getcwd()
        os.chdir(folder)
        try:
            start = time.perf_counter()
            settings = {"correlation_threshold": 0.4} if run == "linear" else {}
            enactment = quorvia_enact.Enact(X_train, y_train, X_test, y_test, model, **settings)
            constructed = time.perf_counter() - start
            start = time.perf_counter()
            getattr(enactment, method)()
            total = time.perf_counter() - start
            written = sorted(os.listdir("Enacting_Reports"))
        finally:
            os.chdir(previous)
    removed = features - enactment.X_train.shape[1]
    return constructed, total, clock.spent, removed, written


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--features", type=int, default=30)
    parser.add_argument("--run", nargs="+", choices=["logistic", "linear", "tree"],
                        default=["logistic", "linear", "tree"])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print(f"one enactment run on {args.rows:,} rows x {args.features} features "
          f"(two thirds for training, one third for testing)")
    print(f"{'run':<10}{'object':>9}{'run':>9}{'fitting':>10}{'charts':>9}{'rest':>9}"
          f"{'(checks)':>10}{'rest share':>12}  removed  files")
    for run in args.run:
        runs = sorted((one_run(run, args.rows, args.features) for _ in range(args.repeat)),
                      key=lambda result: result[1])
        constructed, total, spent, removed, written = runs[len(runs) // 2]
        rest = total - spent["fitting"] - spent["charts"]
        share = rest / total
        mark = "" if share < TARGET_SHARE else "  SHORT"
        print(f"{run:<10}{constructed:>8.2f}s{total:>8.2f}s{spent['fitting']:>9.2f}s"
              f"{spent['charts']:>8.2f}s{rest:>8.2f}s{spent['checks']:>9.2f}s{share:>11.1%}  "
              f"{removed:>7}  "
              f"{len(written)}{mark}")
    print(f"target: rest under {TARGET_SHARE:.0%} of the run")


if __name__ == "__main__":
    main()
