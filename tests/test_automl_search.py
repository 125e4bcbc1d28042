"""The pipeline on the real auto-sklearn where the library refuses the task:
its own error reaches the caller as it was raised, after the task's line, and
nothing is left behind (no model on the step, no report, no second search).
The successful searches run in the shipped suite (test_automl_suite.py)."""
import os
from unittest import mock

import numpy as np
import pytest

from automl_support import AUTOML_ONLY, reports

pytest.importorskip("autosklearn", reason=AUTOML_ONLY)

from sklearn.datasets import load_breast_cancer  # noqa: E402

from quorvia.training.automl import pipeline_builder as aml  # noqa: E402


@pytest.fixture(scope="module")
def tables():
    data = load_breast_cancer(as_frame=True)
    X, y = data.data.iloc[:, :5], data.target.to_numpy()
    return X.iloc[:120], y[:120], X.iloc[120:160], y[120:160]


def with_nan(y):
    y = y.astype(float)
    y[3] = np.nan
    return y


# (flags, time, target transform, auto-sklearn's message)
REFUSED = [
    ({"classification": True}, 29, None, "Time left for this task must be at least 30 seconds"),
    ({"regression": True}, 10, None, "Time left for this task must be at least 30 seconds"),
    ({"classification": True}, 30, with_nan, "Input contains NaN"),
    ({"regression": True}, 30, lambda y: np.where(y == 1, "yes", "no"),
     "does not support task binary"),
]


def came_from_auto_sklearn(excinfo):
    return any(os.sep + "autosklearn" + os.sep in str(entry.path) for entry in excinfo.traceback)


@pytest.mark.parametrize("flags, time, target, message", REFUSED)
def test_refused_search_on_the_step(flags, time, target, message, tables, in_tmp, capsys):
    X_train, y_train, X_test, y_test = tables
    y_train = target(y_train) if target else y_train
    pipe = aml.AutomlPipe(X_train, y_train, X_test, y_test, time=time, **flags)
    with pytest.raises(ValueError, match=message) as raised:
        pipe.fit(X_train, y=y_train)
    assert came_from_auto_sklearn(raised)
    line = "classification" if flags.get("classification") else "regression"
    assert capsys.readouterr().out.splitlines()[0] == "Fitting automl %s model" % line
    assert not hasattr(pipe, "model") and not hasattr(pipe, "predicted")
    assert reports() == []


@pytest.mark.parametrize("flags, time, target, message", REFUSED)
def test_refused_search_in_generate_quorvia_pipeline(flags, time, target, message, tables,
                                                     in_tmp, capsys):
    X_train, y_train, X_test, y_test = tables
    y_train = target(y_train) if target else y_train
    # the real library, with its estimators counted
    counted = {name: mock.Mock(wraps=getattr(aml, name)) for name in ("auto_class", "auto_reg")}
    with mock.patch.multiple(aml, **counted), \
            pytest.raises(ValueError, match=message) as raised:
        aml.generate_quorvia_pipeline(X_train, y_train, X_test, y_test, time=time, **flags)
    assert came_from_auto_sklearn(raised)
    made = (counted["auto_class"].AutoSklearnClassifier.call_count
            + counted["auto_reg"].AutoSklearnRegressor.call_count)
    assert made == 1
    # one search was started (its line), none after it, and no report was begun
    assert [l for l in capsys.readouterr().out.splitlines() if l.startswith("Fitting")] == [
        "Fitting automl %s model" % ("classification" if flags.get("classification")
                                      else "regression")]
    assert reports() == [] and not os.path.exists("Reports")
