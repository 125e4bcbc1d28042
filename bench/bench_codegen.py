"""Timings of code generation's numeric work against what an analyst would run otherwise.

Run:  PYTHONPATH=src python bench/bench_codegen.py [--quick]

1. gini_index on 1,000,000 rows, with and without tied scores, against
   scikit-learn's roc_curve + auc (2 * auc - 1) on the same arrays: both times
   (best of a few runs), the ratio reference/quorvia against its target of 10,
   and the difference of the two results (at most 1e-12).
2. One model search (the random-forest classification search on the
   breast-cancer data, as the code-generation suite runs it), compiled and as
   its code text executed by the interpreter: the time spent fitting models
   (the randomised search's fit and every refit), predicting, and everything
   else (imports, argument checks, scoring, the summary frame, its sort, the
   closing line), whose share of the whole must stay under 10%.

This is a benchmark, not a test: CI does not run it.
"""
import os

os.environ.setdefault("PYTHONWARNINGS", "ignore")  # also for the search's worker processes

import argparse
import contextlib
import io
import time
import warnings

import numpy as np
import pandas as pd
from sklearn import metrics
from sklearn.datasets import load_breast_cancer
from sklearn.ensemble import RandomForestClassifier
from sklearn.model_selection import RandomizedSearchCV, train_test_split

from quorvia.code_generation import classifier_search
from quorvia.code_generation.metric_snippets import gini_index
from quorvia.code_generation.prep_snippets import code_text
from bench_support import best_time

warnings.filterwarnings("ignore")


def reference_gini(actual, scores):
    fpr, tpr, _ = metrics.roc_curve(actual, scores)
    return 2 * metrics.auc(fpr, tpr) - 1


def bench_gini(rows, repeat):
    rng = np.random.default_rng(7)
    actual = rng.integers(0, 2, rows)
    untied = rng.random(rows) * 0.5 + actual * 0.1
    print("gini_index on %d rows (target ratio 10)" % rows)
    for label, scores in [("no ties", untied), ("ties (2 decimals)", np.round(untied, 2))]:
        ref_time, expected = best_time(lambda: reference_gini(actual, scores), repeat)
        our_time, result = best_time(lambda: gini_index(actual, scores), repeat)
        ratio = ref_time / our_time
        difference = abs(result - expected)
        flag = "" if ratio >= 10 and difference <= 1e-12 else "  SHORT"
        print("  %-18s sklearn %8.1f ms   quorvia %7.2f ms   ratio %6.1f   |difference| %.1e%s"
              % (label, ref_time * 1e3, our_time * 1e3, ratio, difference, flag))


class Stopwatch:
    """Time spent in the search's fit and in the estimator's fit and predict.

    The search's own fit includes the cross-validation fits and the final fit
    of the best candidate; fits made while it runs are not counted twice.
    """

    def __init__(self):
        self.fitting = self.predicting = 0.0
        self.inside_search = False

    def timed(self, method, bucket):
        watch = self

        def wrapper(obj, *args, **kwargs):
            if watch.inside_search:
                return method(obj, *args, **kwargs)
            start = time.perf_counter()
            search_fit = bucket == "search"
            watch.inside_search = search_fit
            try:
                return method(obj, *args, **kwargs)
            finally:
                watch.inside_search = False
                elapsed = time.perf_counter() - start
                if bucket == "predict":
                    watch.predicting += elapsed
                else:
                    watch.fitting += elapsed

        return wrapper

    @contextlib.contextmanager
    def installed(self):
        saved = [(RandomizedSearchCV, "fit"), (RandomForestClassifier, "fit"), (RandomForestClassifier, "predict")]
        originals = [getattr(cls, name) for cls, name in saved]
        RandomizedSearchCV.fit = self.timed(originals[0], "search")
        RandomForestClassifier.fit = self.timed(originals[1], "fit")
        RandomForestClassifier.predict = self.timed(originals[2], "predict")
        try:
            yield self
        finally:
            for (cls, name), original in zip(saved, originals):
                setattr(cls, name, original)


def bench_search(n_iter, cv):
    data = load_breast_cancer()
    features = pd.DataFrame(data["data"], columns=data["feature_names"])
    target = pd.DataFrame(data["target"], columns=["target"])
    X_train, X_test, y_train, y_test = train_test_split(features, target, test_size=0.33, random_state=42)
    namespace = {"gini_index": gini_index}
    exec(code_text(classifier_search.search_random_forest_classification), namespace)  # noqa: S102
    runs = [("quorvia", classifier_search.search_random_forest_classification),
            ("code text", namespace["search_random_forest_classification"])]
    print("search_random_forest_classification, breast-cancer split, n_iter=%d, cv=%d" % (n_iter, cv))
    other = {}
    for label, search in runs:
        watch = Stopwatch()
        with watch.installed(), contextlib.redirect_stdout(io.StringIO()):
            start = time.perf_counter()
            search(X_train, X_test, y_train, y_test, n_iter=n_iter, cv=cv)
            total = time.perf_counter() - start
        other[label] = total - watch.fitting - watch.predicting
        share = (total - watch.fitting) / total
        flag = "" if share < 0.10 else "  SHORT"
        print("  %-10s total %7.2f s   fitting %7.2f s   predicting %5.2f s   other %5.3f s   "
              "outside fitting %4.1f%% (target < 10%%)%s"
              % (label, total, watch.fitting, watch.predicting, other[label], 100 * share, flag))
    print("  time outside fitting and predicting, code text / quorvia: %.1f"
          % (other["code text"] / other["quorvia"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true", help="a smaller search and fewer repeats")
    args = parser.parse_args()
    bench_gini(1_000_000, 3 if args.quick else 7)
    print()
    if args.quick:
        bench_search(n_iter=4, cv=3)
    else:
        bench_search(n_iter=25, cv=5)


if __name__ == "__main__":
    main()
