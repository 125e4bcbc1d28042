"""What the AutoML tests share: the skip of the main environment, a recording
stand-in for auto-sklearn's estimators (for the pipeline's own logic, without
minutes of search), and readers of the reports the pipeline writes."""
import os
import re
import types

import numpy as np

from reports_support import reports, table_after, written  # noqa: F401  (the AutoML tests read with them)

AUTOML_ONLY = (
    "auto-sklearn needs scikit-learn 0.24 and runs in the AutoML environment: "
    "scripts/automl_env.sh makes it and scripts/test.sh runs these tests there")


def import_here(name):
    """The module `name`; a module that needs auto-sklearn skips the test where
    auto-sklearn is not installed (the main environment)."""
    import importlib

    import pytest

    try:
        return importlib.import_module(name)
    except ModuleNotFoundError as error:
        if error.name and error.name.split(".")[0] == "autosklearn":
            pytest.skip(AUTOML_ONLY)
        raise


class Library:
    """auto_class / auto_reg stand-ins that record every estimator made and
    every call on it, in one list, in order."""

    def __init__(self, fail=None):
        self.calls = []
        self.fail = fail or {}  # method name -> exception to raise
        self.made = []
        self.auto_class = types.SimpleNamespace(AutoSklearnClassifier=self._kind("classifier"))
        self.auto_reg = types.SimpleNamespace(AutoSklearnRegressor=self._kind("regressor"))

    def _kind(self, kind):
        library = self

        class Estimator:
            def __init__(self, *args, **kwargs):
                library.calls.append((kind, "init", args, kwargs))
                library.made.append(self)

            def _call(self, method, *args):
                library.calls.append((kind, method, args, {}))
                if method in library.fail:
                    raise library.fail[method]

            def fit(self, X, y):
                self._call("fit", X, y)
                return self

            def predict(self, X):
                self._call("predict", X)
                return np.arange(len(X)) % 2

            def predict_proba(self, X):
                self._call("predict_proba", X)
                p = np.linspace(0.05, 0.95, len(X))
                return np.column_stack([1 - p, p])

        Estimator.__name__ = Estimator.__qualname__ = kind
        return Estimator

    def kinds(self, method):
        return [kind for kind, m, _, _ in self.calls if m == method]


PHASES = ("Phase 1 - Nature of Data :", "Phase 2 - Model Validation :",
          "Phase 3 - Prediction Analysis :", "Phase 4 - Visualizations :")

METHODS = {
    "Tree_based_classification_report": ["Accuracy", "Precision", "Recall", "F1 Score", "Log Loss"],
    "Linear_regression_report": ["R square", "R square adjusted", "Mean squared error",
                                 "Mean absolute error", "Root mean squared error"],
}

CHARTS = {
    "Tree_based_classification_report": ("confusion_matrix", "ks_chart", "roc_curve", "auc_curve"),
    "Linear_regression_report": ("residual_plot", "relation_plot"),
}


def check_report(report, folder="Reports"):
    """Opens one written validation report and checks that it is the package's
    report of its kind: its four phases, its metric table with a number in
    every row, and its charts, each linked and saved beside it."""
    kind = next(k for k in METHODS if report.startswith(k))
    suffix = report[len(kind):-len(".md")]
    text = open(os.path.join(folder, report)).read()
    for phase in PHASES:
        assert phase in text, (report, phase)
    rows = table_after(text, "|Method|Result|Generic Recommendation|")
    assert [r[0] for r in rows] == METHODS[kind]
    assert all(re.fullmatch(r"-?\d+(\.\d+)?(e-?\d+)?", r[1]) for r in rows), rows
    for chart in CHARTS[kind]:
        image = "%s%s.png" % (chart, suffix)
        assert os.path.getsize(os.path.join(folder, image)) > 0
        assert "./Reports/" + image in text
    return text, rows
