"""Deprecation notices that the libraries raise about the package's own calls are
silenced around those calls only: every other warning still reaches the analyst, and
the warning filters are as the analyst set them once a call returns or raises."""
import os
import subprocess
import sys
import textwrap
import warnings
from unittest import mock

import joblib

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.datasets import make_classification, make_regression
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.preprocessing import OneHotEncoder
from xgboost import XGBClassifier

import quorvia.code_generation.classifier_search as classifier_search
import quorvia.code_generation.regressor_search as regressor_search

import quorvia.code_generation.prep_snippets as prep
from quorvia.validations import graphs
from quorvia.validations.routines import ValidationRoutine

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(regressor_search.__file__))))

# The notices, by a part of their message, as the libraries word them.
ROC = "Function plot_roc_curve is deprecated"
INTERP = "scipy.interp is deprecated"
GET_CMAP = "The get_cmap function was deprecated"
FEATURE_NAMES = "Function get_feature_names is deprecated"
DESCRIBE = "Treating datetime data as categorical"
LAYOUT = "This module was deprecated in version 0.3.0"
NORMALIZE = "'normalize' was deprecated in version 1.0"
PENALTY = "Setting penalty='none' will ignore the C and l1_ratio parameters"
LABEL_ENCODER = "`use_label_encoder` is deprecated"
EARLY_STOPPING = "`early_stopping_rounds` in `fit` method is deprecated"
NOTICES = [ROC, INTERP, GET_CMAP, FEATURE_NAMES, DESCRIBE, LAYOUT,
           NORMALIZE, PENALTY, LABEL_ENCODER, EARLY_STOPPING]

ACTUAL = np.array([0, 1, 0, 1, 1, 0, 1, 0, 0, 1])
POSITIVE = np.array([0.1, 0.8, 0.3, 0.6, 0.9, 0.2, 0.4, 0.35, 0.05, 0.7])
TWO_CLASS = np.c_[1 - POSITIVE, POSITIVE]
FRAME = pd.DataFrame({"colour": ["red", "blue", "red", "green"],
                      "day": pd.date_range("2021-03-01", periods=4)})


def search_data(classification):
    """Training and test splits of a small seeded table."""
    if classification:
        X, y = make_classification(n_samples=120, n_features=4, random_state=0)
    else:
        X, y = make_regression(n_samples=120, n_features=4, noise=5.0, random_state=0)
    X = pd.DataFrame(X, columns=["a", "b", "c", "d"])
    return X.iloc[:80], X.iloc[80:], pd.Series(y[:80]), pd.Series(y[80:])


def search(module, name, classification):
    """A search, one sampled setting at a time, on one process (every fit in this one)."""
    def call():
        X_train, X_test, y_train, y_test = search_data(classification)
        with mock.patch("builtins.print"), joblib.parallel_backend("threading", n_jobs=1):
            getattr(module, name)(X_train, X_test, y_train, y_test, 0.0, 0.0, n_iter=6, cv=2)
    return call


def direct_fits(*fits):
    def call():
        for fit in fits:
            fit()
    return call


def recorded(call):
    """Every warning the call raises with every warning shown ("always"), and whether
    the filters were the same list, holding the same entries, afterwards."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        filters = warnings.filters
        before = list(filters)
        try:
            call()
        finally:
            unchanged = warnings.filters is filters and warnings.filters == before
            plt.close("all")
    return [f"{w.category.__name__}: {w.message}" for w in caught], unchanged


def named(messages, notice):
    return [m for m in messages if notice in m]


def plot_roc_curve(*args):
    """scikit-plot's ROC chart, called directly (imported once the charts module has
    imported the library, so that its import notices are not recorded here)."""
    import scikitplot

    return scikitplot.metrics.plot_roc_curve(*args)


# Each package call, and the library call inside it that raises the notices when the
# analyst makes it directly.
CALLS = [
    ("roc", lambda: graphs.roc(TWO_CLASS, ACTUAL),
     lambda: plot_roc_curve(ACTUAL, TWO_CLASS), [ROC, INTERP, GET_CMAP]),
    ("get_roc", lambda: ValidationRoutine(two_class_probability=TWO_CLASS, actual=ACTUAL).get_roc(),
     lambda: plot_roc_curve(ACTUAL, TWO_CLASS), [ROC, INTERP, GET_CMAP]),
    ("onehot_encoder", lambda: prep.onehot_encoder(FRAME, ["colour"]),
     lambda: OneHotEncoder().fit(FRAME[["colour"]].values).get_feature_names(["colour"]),
     [FEATURE_NAMES]),
    ("numericals_summary", lambda: prep.numericals_summary(FRAME, ["day"]),
     lambda: FRAME[["day"]].describe(), [DESCRIBE]),
    ("search_linear_regression", search(regressor_search, "search_linear_regression", False),
     lambda: LinearRegression(normalize=True).fit(*search_data(False)[::2]), [NORMALIZE]),
    ("search_logistic_regression_classification",
     search(classifier_search, "search_logistic_regression_classification", True),
     lambda: LogisticRegression(penalty="none", C=0.5).fit(*search_data(True)[::2]), [PENALTY]),
    ("search_xgb_classification", search(classifier_search, "search_xgb_classification", True),
     direct_fits(lambda: XGBClassifier(use_label_encoder=False, n_estimators=5).fit(
         *search_data(True)[::2], eval_set=[search_data(True)[1::2]], early_stopping_rounds=2,
         verbose=False)),
     [LABEL_ENCODER, EARLY_STOPPING]),
]


@pytest.mark.parametrize("package_call, library_call, notices",
                         [c[1:] for c in CALLS], ids=[c[0] for c in CALLS])
def test_the_libraries_notices_about_the_packages_calls_are_silenced_there_only(
        package_call, library_call, notices):
    messages, unchanged = recorded(package_call)
    assert unchanged
    assert [m for n in NOTICES for m in named(messages, n)] == []
    # the same library call made by the analyst still raises every one of them
    direct, _ = recorded(library_call)
    for notice in notices:
        assert named(direct, notice), notice


class Noisy:
    """Labels that warn when they are read as an array, as the chart's library reads them."""

    def __init__(self, values):
        self.values = values

    def __array__(self, dtype=None):
        warnings.warn("the labels were read", UserWarning)
        return np.asarray(self.values, dtype=dtype)

    def __len__(self):
        return len(self.values)


def test_other_warnings_of_a_quieted_call_still_reach_the_analyst():
    messages, unchanged = recorded(lambda: graphs.roc(TWO_CLASS, Noisy(ACTUAL)))
    assert unchanged
    assert named(messages, "UserWarning: the labels were read")
    assert named(messages, ROC) == []


def test_filters_are_restored_when_the_quieted_call_raises():
    def failing():
        with pytest.raises(ValueError):
            graphs.roc(np.array([[0.5, 0.5]]), np.array([0, 1, 0]))  # lengths differ
    messages, unchanged = recorded(failing)
    assert unchanged and named(messages, ROC) == []


def test_an_analysts_own_filter_set_before_the_call_stays_in_force():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        warnings.filterwarnings("error", message="An analyst's rule")
        ours = warnings.filters[0]
        graphs.roc(TWO_CLASS, ACTUAL)
        plt.close("all")
        assert warnings.filters[0] is ours
        with pytest.raises(UserWarning):
            warnings.warn("An analyst's rule")
    assert named([str(w.message) for w in caught], ROC) == []


def test_importing_the_charts_module_shows_no_notice_of_scikit_plots_layout():
    # fresh interpreters, as a module is imported once per process
    def stderr_of(code):
        return subprocess.run([sys.executable, "-W", "always", "-c", code],
                              capture_output=True, text=True, check=True).stderr
    assert LAYOUT not in stderr_of("import matplotlib; matplotlib.use('Agg'); "
                                   "import quorvia.validations.graphs")
    assert LAYOUT in stderr_of("import matplotlib; matplotlib.use('Agg'); import scikitplot")


# One search of each kind, then the analyst's own work, in a fresh interpreter under its
# default warning filters, as a notebook cell runs; each part announces itself on stderr.
FRESH_SEARCHES = textwrap.dedent(
    """
    import os, sys, warnings
    import joblib
    import pandas as pd
    from sklearn.datasets import make_classification, make_regression
    from sklearn.linear_model import LinearRegression, LogisticRegression

    import quorvia.code_generation.classifier_search as cs
    import quorvia.code_generation.regressor_search as rs


    def part(name):
        sys.stderr.write("== %s\\n" % name)
        sys.stderr.flush()


    def splits(classification, frame):
        make = make_classification if classification else make_regression
        X, y = make(n_samples=90, n_features=4, random_state=0)
        X = pd.DataFrame(X, columns=list("abcd"))
        y = pd.DataFrame({"target": y}) if frame else pd.Series(y, name="target")
        return X.iloc[:60], X.iloc[60:], y.iloc[:60], y.iloc[60:]


    def mark(path):
        with open(path, "a") as marks:
            marks.write("started\\n")


    def own_fits():
        LinearRegression(normalize=True).fit([[0.0], [1.0], [2.0]], [0.0, 1.0, 2.0])
        X, y = make_classification(n_samples=200, n_features=20, random_state=0)
        LogisticRegression(max_iter=1).fit(X * 1000, y)


    filters, environment = list(warnings.filters), dict(os.environ)
    for module, name, classification in [
            (cs, "search_xgb_classification", True), (cs, "search_random_forest_classification", True),
            (cs, "search_logistic_regression_classification", True), (rs, "search_xgb_regression", False),
            (rs, "search_random_forest_regression", False), (rs, "search_linear_regression", False)]:
        for frame in (False, True):
            part(name + (" on a one-column frame" if frame else ""))
            getattr(module, name)(*splits(classification, frame), n_iter=3, cv=2)
    part("search_linear_regression in the analyst's own worker set-up")
    with joblib.parallel_config(backend="loky", initializer=mark, initargs=(sys.argv[1],)):
        rs.search_linear_regression(*splits(False, False), n_iter=3, cv=2)
    part("search_linear_regression on the analyst's threads")
    with joblib.parallel_config(backend="threading"):
        rs.search_linear_regression(*splits(False, False), n_iter=3, cv=2)
    print(warnings.filters == filters, dict(os.environ) == environment,
          sorted(joblib.parallel.get_active_backend()[0].backend_kwargs))
    print(open(sys.argv[1]).read().count("started") > 0)

    part("the analyst's own fits in workers")
    joblib.Parallel(n_jobs=2)(joblib.delayed(own_fits)() for _ in range(2))
    part("the analyst's own fits here")
    own_fits()
    """
)


def test_searches_in_a_fresh_interpreter_leave_no_notice_on_stderr_and_the_analysts_own_still_show(tmp_path):
    env = dict(os.environ, PYTHONPATH=SRC, OMP_NUM_THREADS="1", LOKY_MAX_CPU_COUNT="2")
    env.pop("PYTHONWARNINGS", None)
    out = subprocess.run([sys.executable, "-c", FRESH_SEARCHES, str(tmp_path / "marks")], capture_output=True,
                         text=True, env=env, timeout=600, cwd=tmp_path)
    assert out.returncode == 0, out.stderr[-3000:]
    parts, name = {}, None
    for line in out.stderr.splitlines():
        if line.startswith("== "):
            name = line[3:]
            parts[name] = []
        elif name is not None and "Warning: " in line:
            parts[name].append(line)
    searches = {name: lines for name, lines in parts.items() if name.startswith("search_")}
    assert len(searches) == 14
    assert searches == {name: [] for name in searches}
    # the filters, the environment and joblib's configuration are as they were, and the
    # analyst's own worker set-up still ran in the workers of the search made inside it
    assert out.stdout.splitlines()[-2:] == ["True True []", "True"]
    for where in ("the analyst's own fits in workers", "the analyst's own fits here"):
        assert [line for line in parts[where] if NORMALIZE in line], where
        assert [line for line in parts[where] if "ConvergenceWarning: lbfgs failed to converge" in line], where
