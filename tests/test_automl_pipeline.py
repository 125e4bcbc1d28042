"""The AutoML pipeline steps and generate_quorvia_pipeline.

The pipeline's own logic (which task runs, what the steps hold, what reaches
the reports, what fails and when) is checked with a recording stand-in for
auto-sklearn's estimators; the reports are the package's real ones. The real
searches are in test_automl_search.py and in the shipped suite."""
import inspect
import os
from unittest import mock

import numpy as np
import pandas as pd
import pytest

from automl_support import AUTOML_ONLY, Library, check_report, reports, written

pytest.importorskip("autosklearn", reason=AUTOML_ONLY)

import autosklearn.classification  # noqa: E402
import autosklearn.regression  # noqa: E402
from sklearn.base import BaseEstimator, TransformerMixin, clone  # noqa: E402
from sklearn.datasets import load_breast_cancer  # noqa: E402
from sklearn.pipeline import Pipeline  # noqa: E402

from quorvia.training.automl import pipeline_builder as aml  # noqa: E402
from quorvia.validations.routines import ValidationRoutine  # noqa: E402

CLASS_LINE = "Fitting automl classification model"
REG_LINE = "Fitting automl regression model"


@pytest.fixture(scope="module")
def tables():
    data = load_breast_cancer(as_frame=True)
    X = data.data.iloc[:, :6]
    y = data.target
    return X.iloc[:300], y.iloc[:300].to_numpy(), X.iloc[300:400], y.iloc[300:400].to_numpy()


@pytest.fixture
def library():
    lib = Library()
    with mock.patch.object(aml, "auto_class", lib.auto_class), \
            mock.patch.object(aml, "auto_reg", lib.auto_reg):
        yield lib


@pytest.fixture
def quiet_reports():
    """The reports render into the notebook; outside one, display only prints."""
    with mock.patch("quorvia.validations.routines.tree_review.display"), \
            mock.patch("quorvia.validations.routines.linear_review.display"):
        yield


# ---------------------------------------------------------------- the module and its classes

def test_module_binds_its_names_in_order():
    names = [k for k in vars(aml) if not k.startswith("__")]
    assert names == ["auto_class", "auto_reg", "BaseEstimator", "TransformerMixin", "Pipeline",
                     "ValidationRoutine", "AutomlPipe", "QuorviaReport",
                     "generate_quorvia_pipeline"]
    assert aml.auto_class is autosklearn.classification
    assert aml.auto_reg is autosklearn.regression
    assert aml.BaseEstimator is BaseEstimator and aml.TransformerMixin is TransformerMixin
    assert aml.Pipeline is Pipeline and aml.ValidationRoutine is ValidationRoutine


@pytest.mark.parametrize("cls", [aml.AutomlPipe, aml.QuorviaReport])
def test_steps_are_plain_estimator_classes(cls):
    assert cls.__bases__ == (BaseEstimator, TransformerMixin)
    assert cls.__module__ == "quorvia.training.automl.pipeline_builder"
    # TransformerMixin's fit_transform is what the pipeline runs on the first step
    assert "fit_transform" not in vars(cls) and cls.fit_transform is TransformerMixin.fit_transform
    assert cls.__doc__ and "AutoML pipeline" in cls.__doc__


def test_constructor_signature_is_visible_to_scikit_learn(tables):
    expected = ("(X_train, y_train, X_test, y_test, classification=False, regression=False, "
                "time=120)")
    assert str(inspect.signature(aml.AutomlPipe)) == expected
    assert str(inspect.signature(aml.generate_quorvia_pipeline)) == expected
    assert aml.AutomlPipe._get_param_names() == sorted(
        ["X_train", "y_train", "X_test", "y_test", "classification", "regression", "time"])
    assert str(inspect.signature(aml.AutomlPipe(*tables).fit)) == "(passer_variable, y=None)"
    assert str(inspect.signature(aml.QuorviaReport)) == "()"
    assert aml.QuorviaReport._get_param_names() == []


def test_get_params_clone_and_repr(tables):
    X_train, y_train, X_test, y_test = tables
    pipe = aml.AutomlPipe(X_train, y_train, X_test, y_test, True, time=30)
    params = pipe.get_params()
    assert params.keys() == {"X_train", "y_train", "X_test", "y_test", "classification",
                             "regression", "time"}
    assert all(params[k] is getattr(pipe, k) for k in params)

    copy = clone(pipe)
    assert type(copy) is aml.AutomlPipe and copy is not pipe
    # clone copies each parameter
    assert copy.X_train.equals(X_train) and copy.X_test.equals(X_test)
    np.testing.assert_array_equal(copy.y_train, y_train)
    np.testing.assert_array_equal(copy.y_test, y_test)
    assert (copy.classification, copy.regression, copy.time) == (True, False, 30)
    assert not hasattr(copy, "model")

    assert pipe.set_params(time=45) is pipe and pipe.time == 45
    assert " ".join(repr(aml.AutomlPipe(1, 2, 3, 4, True, time=45)).split()) == (
        "AutomlPipe(X_test=3, X_train=1, classification=True, time=45, y_test=4, y_train=2)")

    report = aml.QuorviaReport()
    assert report.get_params() == {} and repr(report) == "QuorviaReport()"
    assert type(clone(report)) is aml.QuorviaReport and vars(report) == {}


def test_constructor_keeps_the_callers_objects_and_nothing_else(tables):
    X_train, y_train, X_test, y_test = tables
    pipe = aml.AutomlPipe(X_train, y_train, X_test=X_test, y_test=y_test, regression=1, time=30)
    assert list(vars(pipe)) == ["X_train", "y_train", "X_test", "y_test", "classification",
                                "regression", "time"]
    assert pipe.X_train is X_train and pipe.y_train is y_train
    assert pipe.X_test is X_test and pipe.y_test is y_test
    assert (pipe.classification, pipe.regression, pipe.time) == (False, 1, 30)
    with pytest.raises(AttributeError, match="'AutomlPipe' object has no attribute 'model'"):
        pipe.model


# The same signatures in Python: a wrong call must fail as it fails there.
class AutomlPipe:
    def __init__(self, X_train, y_train, X_test, y_test, classification=False, regression=False,
                 time=120):
        pass

    def fit(self, passer_variable, y=None):
        pass

    def transform(self, passer_variable, y=None):
        pass


class QuorviaReport:
    def fit(self, passer_variable, y=None):
        pass


def generate_quorvia_pipeline(X_train, y_train, X_test, y_test, classification=False,
                              regression=False, time=120):
    pass


WRONG_CALLS = [
    ("AutomlPipe", "", (), {}),
    ("AutomlPipe", "", (1,), {}),
    ("AutomlPipe", "", (1, 2, 3), {}),
    ("AutomlPipe", "", (1, 2), {"y_test": 4}),
    ("AutomlPipe", "", (1, 2, 3, 4, 5, 6, 7, 8), {}),
    ("AutomlPipe", "", (1, 2, 3, 4), {"X_train": 5}),
    ("AutomlPipe", "", (1, 2, 3, 4), {"self": 5}),
    ("AutomlPipe", "", (1, 2, 3, 4), {"timeout": 5}),
    ("AutomlPipe", "", (1, 2, 3, 4, 5, 6, 7, 8), {"nope": 1}),
    ("AutomlPipe", "fit", (), {}),
    ("AutomlPipe", "fit", (1, 2, 3), {}),
    ("AutomlPipe", "fit", (1,), {"passer_variable": 2}),
    ("AutomlPipe", "transform", (), {"y": 1}),
    ("QuorviaReport", "fit", (), {}),
    ("QuorviaReport", "fit", (1,), {"x": 1}),
    ("generate_quorvia_pipeline", "", (), {}),
    ("generate_quorvia_pipeline", "", (1, 2, 3, 4, 5, 6, 7, 8), {}),
    ("generate_quorvia_pipeline", "", (1, 2, 3), {"X_train": 1}),
    ("generate_quorvia_pipeline", "", (1, 2, 3, 4), {"time_left_for_this_task": 30}),
]


@pytest.mark.parametrize("owner, method, args, kwargs", WRONG_CALLS)
def test_wrong_calls_fail_as_in_python(owner, method, args, kwargs, tables):
    def call(namespace, make_instance):
        target = namespace[owner]
        if method:
            target = getattr(make_instance(target), method)
        with pytest.raises(TypeError) as raised:
            target(*args, **kwargs)
        return str(raised.value)

    expected = call(globals(), lambda cls: cls() if cls is QuorviaReport else cls(1, 2, 3, 4))
    got = call(vars(aml), lambda cls: cls() if cls is aml.QuorviaReport else cls(*tables))
    assert got == expected


def test_transform_hands_on_the_step_whatever_it_is_given(tables):
    pipe = aml.AutomlPipe(*tables)
    for value in (None, tables[0], "anything", 3):
        assert pipe.transform(value) is pipe
        assert pipe.transform(value, y=value) is pipe
    assert list(vars(pipe))[-1] == "time"  # nothing added


# ---------------------------------------------------------------- AutomlPipe.fit

FLAGS = [
    # classification, regression, branch taken
    (True, False, "classifier"),
    (1, False, "classifier"),
    (1.0, 0, "classifier"),
    (np.True_, None, "classifier"),
    (True, True, "classifier"),  # the classification test comes first
    (False, True, "regressor"),
    (0, 1, "regressor"),
    (2, 1.0, "regressor"),
    ("True", True, "regressor"),
    (False, False, None),
    (2, 2, None),
    ("True", "yes", None),
    (None, None, None),
]


@pytest.mark.parametrize("classification, regression, branch", FLAGS)
def test_fit_trains_the_flagged_task(classification, regression, branch, tables, library, capsys):
    X_train, y_train, X_test, y_test = tables
    pipe = aml.AutomlPipe(X_train, y_train, X_test, y_test, classification, regression, 45)
    result = pipe.fit("ignored", y="ignored too")
    out = capsys.readouterr().out

    if branch is None:
        assert result is None and out == "" and library.calls == []
        assert list(vars(pipe)) == ["X_train", "y_train", "X_test", "y_test", "classification",
                                    "regression", "time"]
        return
    assert result is pipe
    assert out == (CLASS_LINE if branch == "classifier" else REG_LINE) + "\n"
    kind, method, args, kwargs = library.calls[0]
    assert (kind, method, args) == (branch, "init", ())
    assert list(kwargs.items()) == [("time_left_for_this_task", 45), ("per_run_time_limit", 30)]
    # trained on the constructor's tables, whatever fit was given
    fit = library.calls[1]
    assert fit[1] == "fit" and fit[2][0] is X_train and fit[2][1] is y_train
    assert {k for k, _, _, _ in library.calls} == {branch}
    assert pipe.model is library.made[0]
    np.testing.assert_array_equal(pipe.predicted, np.arange(len(X_test)) % 2)
    assert all(c[2][0] is X_test for c in library.calls[2:])
    if branch == "classifier":
        expected = np.linspace(0.05, 0.95, len(X_test))
        np.testing.assert_allclose(pipe.probability, expected)
        assert pipe.two_class_probability.shape == (len(X_test), 2)
        np.testing.assert_allclose(pipe.two_class_probability[:, 0], 1 - expected)
    else:
        assert not hasattr(pipe, "probability") and not hasattr(pipe, "two_class_probability")


def test_each_fit_runs_a_fresh_search_and_replaces_the_results(tables, library):
    pipe = aml.AutomlPipe(*tables, classification=True, time=30)
    pipe.fit(None)
    first = pipe.model
    pipe.fit(None)
    assert library.kinds("init") == ["classifier", "classifier"]
    assert pipe.model is library.made[1] and pipe.model is not first


@pytest.mark.parametrize("failing", ["init", "fit", "predict", "predict_proba"])
def test_a_failed_search_reaches_the_caller_and_leaves_the_step_as_it_was(failing, tables, capsys):
    pipe = aml.AutomlPipe(*tables, classification=True, time=30)
    good = Library()
    with mock.patch.object(aml, "auto_class", good.auto_class):
        pipe.fit(None)
    before = dict(vars(pipe))

    error = ValueError("the library's own words")
    bad = Library(fail={failing: error} if failing != "init" else {})
    if failing == "init":
        bad.auto_class.AutoSklearnClassifier = mock.Mock(side_effect=error)
    capsys.readouterr()
    with mock.patch.object(aml, "auto_class", bad.auto_class):
        with pytest.raises(ValueError) as raised:
            pipe.fit(None)
    assert raised.value is error
    assert capsys.readouterr().out == CLASS_LINE + "\n"  # the task's line came first
    assert vars(pipe).keys() == before.keys()
    assert all(vars(pipe)[k] is v for k, v in before.items())


def test_a_failed_first_search_sets_nothing(tables):
    pipe = aml.AutomlPipe(*tables, regression=True, time=30)
    lib = Library(fail={"predict": RuntimeError("no model")})
    with mock.patch.object(aml, "auto_reg", lib.auto_reg), pytest.raises(RuntimeError):
        pipe.fit(None)
    assert not hasattr(pipe, "model") and not hasattr(pipe, "predicted")


# ---------------------------------------------------------------- QuorviaReport.fit

class Routines:
    """A ValidationRoutine stand-in that records what each report is given."""

    def __init__(self):
        self.calls = []
        outer = self

        class Routine:
            def __init__(self, **kwargs):
                self.kwargs = kwargs

            def tree_review(self):
                outer.calls.append(("tree_review", self.kwargs))

            def linear_review(self):
                outer.calls.append(("linear_review", self.kwargs))

        self.cls = Routine


def trained_step(classification, regression, tables):
    X_train, y_train, X_test, y_test = tables
    step = aml.AutomlPipe(X_train, y_train, X_test, y_test, classification, regression)
    step.model = object()
    step.predicted = np.arange(len(X_test)) % 2
    step.probability = np.linspace(0.05, 0.95, len(X_test))
    step.two_class_probability = np.column_stack([1 - step.probability, step.probability])
    return step


@pytest.mark.parametrize("classification, regression, entries", [
    (True, False, ["tree_review"]),
    (False, True, ["linear_review"]),
    (True, True, ["tree_review", "linear_review"]),  # both, tree first
    (1, 1.0, ["tree_review", "linear_review"]),
    (2, "True", []),
    (False, False, []),
])
def test_report_step_runs_the_reports_of_the_flags(classification, regression, entries, tables):
    step = trained_step(classification, regression, tables)
    routines = Routines()
    with mock.patch.object(aml, "ValidationRoutine", routines.cls):
        assert aml.QuorviaReport().fit(step, y=np.zeros(3)) is None
    assert [entry for entry, _ in routines.calls] == entries
    for entry, kwargs in routines.calls:
        keys = ["predicted", "actual", "data"]
        if entry == "tree_review":
            keys += ["predicted_probability", "two_class_probability"]
        assert list(kwargs) == keys
        assert kwargs["predicted"] is step.predicted
        assert kwargs["actual"] is step.y_test  # never the y the pipeline passes
        assert kwargs["data"] is step.X_test
        if entry == "tree_review":
            assert kwargs["predicted_probability"] is step.probability
            assert kwargs["two_class_probability"] is step.two_class_probability


@pytest.mark.parametrize("flags, missing", [
    ((True, False), "predicted"),
    ((False, True), "predicted"),
    ((None, None), "classification"),
])
def test_report_step_on_an_untrained_step_fails_at_the_first_missing_attribute(
        flags, missing, tables, in_tmp):
    if flags == (None, None):
        step = type("Bare", (), {})()
    else:
        step = aml.AutomlPipe(*tables, *flags)
    with pytest.raises(AttributeError, match="no attribute '%s'" % missing):
        aml.QuorviaReport().fit(step)
    assert reports() == []


def test_report_step_writes_the_real_reports_tree_first(tables, in_tmp, quiet_reports):
    step = trained_step(True, True, tables)
    aml.QuorviaReport().fit(step)
    (tree,) = written(r"Tree_based_classification_report_.*\.md")
    (linear,) = written(r"Linear_regression_report_.*\.md")
    check_report(tree)
    check_report(linear)
    assert os.path.getmtime("Reports/" + tree) <= os.path.getmtime("Reports/" + linear)


def test_a_failing_tree_report_stops_before_the_linear_one(tables, in_tmp):
    step = trained_step(True, True, tables)
    routines = Routines()
    error = KeyError("from the report")

    def tree_fails(self):
        raise error

    routines.cls.tree_review = tree_fails
    with mock.patch.object(aml, "ValidationRoutine", routines.cls):
        with pytest.raises(KeyError) as raised:
            aml.QuorviaReport().fit(step)
    assert raised.value is error and routines.calls == []


# ---------------------------------------------------------------- generate_quorvia_pipeline

@pytest.mark.parametrize("flags, which", [
    ({}, "neither is set"),
    ({"classification": False, "regression": 0}, "neither is set"),
    ({"classification": 2, "regression": "True"}, "neither is set"),
    ({"classification": True, "regression": True}, "both are set"),
    ({"classification": 1, "regression": 1.0}, "both are set"),
])
def test_generate_refuses_anything_but_one_task_before_any_search(
        flags, which, tables, library, in_tmp, capsys):
    with pytest.raises(ValueError) as raised:
        aml.generate_quorvia_pipeline(*tables, **flags)
    assert str(raised.value) == (
        "generate_quorvia_pipeline needs exactly one task: set either classification=True or "
        "regression=True (%s)" % which)
    assert library.calls == [] and capsys.readouterr().out == "" and reports() == []


@pytest.mark.parametrize("flags, kind, line, report", [
    ({"classification": True}, "classifier", CLASS_LINE, "Tree_based_classification_report"),
    ({"regression": True}, "regressor", REG_LINE, "Linear_regression_report"),
    ({"classification": 1, "regression": 0}, "classifier", CLASS_LINE,
     "Tree_based_classification_report"),
])
def test_generate_runs_the_pipeline_then_returns_a_second_model(
        flags, kind, line, report, tables, library, in_tmp, capsys, quiet_reports):
    X_train, y_train, X_test, y_test = tables
    pipes = []
    real_pipe = aml.AutomlPipe

    def recording_pipe(*args, **kwargs):
        pipes.append((args, kwargs, real_pipe(*args, **kwargs)))
        return pipes[-1][2]

    with mock.patch.object(aml, "AutomlPipe", recording_pipe):
        model = aml.generate_quorvia_pipeline(X_train, y_train, X_test, y_test, time=33, **flags)

    (args, kwargs, pipe), = pipes
    assert all(a is b for a, b in zip(args, tables)) and len(args) == 4
    assert list(kwargs) == ["classification", "regression", "time"] and kwargs["time"] == 33
    assert library.kinds("init") == [kind, kind]
    for _, method, args, kwargs in library.calls:
        if method == "init":
            assert list(kwargs.items()) == [("time_left_for_this_task", 33),
                                            ("per_run_time_limit", 30)]
    fits = [c for c in library.calls if c[1] == "fit"]
    assert len(fits) == 2 and all(f[2][0] is X_train and f[2][1] is y_train for f in fits)
    # the model returned is the second, separate one
    assert model is library.made[1] and pipe.model is library.made[0]
    assert library.calls[-1][:2] == (kind, "fit")  # nothing ran on it after its fit
    assert capsys.readouterr().out.splitlines().count(line) == 1
    (md,) = written(report + r"_.*\.md")
    check_report(md)
    assert [r for r in reports() if r.endswith(".md")] == [md]


def test_generate_trains_no_second_model_when_the_report_fails(tables, library, in_tmp):
    routines = Routines()

    def linear_fails(self):
        raise ZeroDivisionError("in the report")

    routines.cls.linear_review = linear_fails
    with mock.patch.object(aml, "ValidationRoutine", routines.cls):
        with pytest.raises(ZeroDivisionError):
            aml.generate_quorvia_pipeline(*tables, regression=True)
    assert library.kinds("init") == ["regressor"]


def test_generate_lets_a_failed_search_through_and_writes_nothing(tables, in_tmp):
    lib = Library(fail={"fit": ValueError("search failed")})
    with mock.patch.object(aml, "auto_class", lib.auto_class):
        with pytest.raises(ValueError, match="search failed"):
            aml.generate_quorvia_pipeline(*tables, classification=True)
    assert lib.kinds("init") == ["classifier"] and reports() == []
