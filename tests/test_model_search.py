"""The six model searches on small seeded data.

Every search runs with a small n_iter and cv, and the libraries' worker and
thread counts are kept low, so that the module stays fast; the searches still
ask the library for all processors (n_jobs=-1), which the loky worker limit
turns into two.
"""
import builtins
import math
import os
import subprocess
import sys
import textwrap
import warnings
from unittest import mock

import joblib
import numpy as np
import pandas as pd
import pytest
from sklearn import metrics
from sklearn.datasets import make_classification, make_regression
from sklearn.exceptions import DataConversionWarning
from sklearn.metrics import r2_score
from sklearn.model_selection import RandomizedSearchCV
from threadpoolctl import threadpool_limits

import quorvia.code_generation.classifier_search as classifier_search
import quorvia.code_generation.metric_snippets as metric_snippets
import quorvia.code_generation.regressor_search as regressor_search
from quorvia.code_generation.prep_snippets import code_text

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(regressor_search.__file__))))

REGRESSION = ["search_xgb_regression", "search_random_forest_regression", "search_linear_regression"]
CLASSIFICATION = [
    "search_xgb_classification",
    "search_random_forest_classification",
    "search_logistic_regression_classification",
]
KIND = {
    "search_xgb_regression": "xgb",
    "search_random_forest_regression": "random forest",
    "search_linear_regression": "linear regression",
    "search_xgb_classification": "xgboost",
    "search_random_forest_classification": "random forest",
    "search_logistic_regression_classification": "logistic regression",
}
TIMING = ["mean_fit_time", "std_fit_time", "mean_score_time", "std_score_time"]


def function(name):
    module = classifier_search if name in CLASSIFICATION else regressor_search
    return getattr(module, name)


def score_columns(name):
    return ["train_gini", "test/oot_gini"] if name in CLASSIFICATION else ["train_r2", "test/oot_r2"]


@pytest.fixture(scope="module", autouse=True)
def few_workers():
    previous = os.environ.get("LOKY_MAX_CPU_COUNT")
    os.environ["LOKY_MAX_CPU_COUNT"] = "2"
    with threadpool_limits(limits=2), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        yield
    if previous is None:
        del os.environ["LOKY_MAX_CPU_COUNT"]
    else:
        os.environ["LOKY_MAX_CPU_COUNT"] = previous


def classification_data():
    X, y = make_classification(n_samples=240, n_features=5, n_informative=3, random_state=3)
    X = pd.DataFrame(X, columns=["f%d" % i for i in range(5)])
    y = pd.Series(y, name="target")
    return X.iloc[:160], X.iloc[160:], y.iloc[:160], y.iloc[160:]


def regression_data():
    X, y = make_regression(n_samples=240, n_features=5, noise=20.0, random_state=3)
    X = pd.DataFrame(X, columns=["f%d" % i for i in range(5)])
    y = pd.DataFrame({"target": y})
    return X.iloc[:160], X.iloc[160:], y.iloc[:160], y.iloc[160:]


def data_for(name):
    return classification_data() if name in CLASSIFICATION else regression_data()


def run(name, *args, **kwargs):
    """The search's result and the lines it printed (print looked up when it prints)."""
    with mock.patch("builtins.print") as printed:
        result = function(name)(*args, **kwargs)
    return result, printed


@pytest.fixture(scope="module")
def results():
    out = {}
    for name in REGRESSION + CLASSIFICATION:
        X_train, X_test, y_train, y_test = data_for(name)
        out[name] = run(name, X_train, X_test, y_train, y_test, 0.0, 0.0, n_iter=4, cv=2)
    return out


# ---------------------------------------------------------------- result and summary


@pytest.mark.parametrize("name", REGRESSION + CLASSIFICATION)
def test_result_and_summary_layout(results, name):
    (kept, summary, best, search), printed = results[name]
    assert isinstance(search, RandomizedSearchCV) and best is search.best_estimator_
    cv_results = search.cv_results_
    assert list(summary.columns) == score_columns(name) + list(cv_results)
    assert len(summary) == len(cv_results["params"])
    test = summary[score_columns(name)[1]]
    assert (test.diff().dropna() <= 0).all()  # highest test score first
    # each row carries its candidate's position in the search's results
    assert sorted(summary.index) == list(range(len(summary)))
    for label in summary.index:
        assert summary.loc[label, "params"] == cv_results["params"][label]
        assert summary.loc[label, "rank_test_score"] == cv_results["rank_test_score"][label]
    # the search as set up: seeded, all processors, quiet, the member's scoring
    assert (search.random_state, search.n_iter, search.cv, search.n_jobs, search.verbose) == (42, 4, 2, -1, 0)
    assert search.scoring == ("roc_auc" if name in CLASSIFICATION else "r2")
    assert printed.call_count == 1


@pytest.mark.parametrize(
    "name, fixed",
    [
        ("search_xgb_regression", {"eval_metric": "mae", "use_label_encoder": False, "seed": 42}),
        ("search_xgb_classification", {"eval_metric": "logloss", "use_label_encoder": False, "seed": 42}),
        ("search_random_forest_regression", {"random_state": 42}),
        ("search_random_forest_classification", {"random_state": 42}),
        ("search_logistic_regression_classification", {"random_state": 42}),
        ("search_linear_regression", {}),
    ],
)
def test_the_search_estimator_carries_the_fixed_arguments(results, name, fixed):
    (_, _, _, search), _ = results[name]
    estimator = search.estimator
    params = dict(estimator.get_params(), **getattr(estimator, "kwargs", {}))
    for key, value in fixed.items():
        assert params[key] == value
    fresh = type(estimator)().get_params()
    changed = {key for key, value in estimator.get_params().items()
               if not (fresh.get(key) == value or fresh.get(key) != fresh.get(key) and value != value)}
    changed |= set(getattr(estimator, "kwargs", {}))
    assert changed <= set(fixed)


def close(a, b):
    return all(math.isclose(x, y, rel_tol=0, abs_tol=1e-12) for x, y in zip(a, b))


@pytest.mark.parametrize(
    "name, lengths",
    [
        ("search_xgb_regression", [15, 15, 6, 20, 3, 9, 1]),
        ("search_random_forest_classification", [15, 20, 6, 1]),
        ("search_logistic_regression_classification", [4, 2, 10, 2]),
        ("search_linear_regression", [2, 2]),
    ],
)
def test_parameter_lists(results, name, lengths):
    (_, _, _, search), _ = results[name]
    lists = search.param_distributions
    assert [len(values) for values in lists.values()] == lengths
    assert all(isinstance(values, list) for values in lists.values())
    if "xgb" in name:
        assert list(lists) == ["learning_rate", "n_estimators", "subsample", "min_child_weight", "max_depth",
                               "scale_pos_weight", "random_state"]
        assert lists["n_estimators"] == [50, 162, 275, 387, 500, 500, 611, 722, 833, 944, 1055, 1166, 1277, 1388, 1500]
        assert close(lists["learning_rate"], [0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.1,
                                              0.1, 0.2, 0.3, 0.4, 0.5])
        assert lists["subsample"] == [0.5, 0.625, 0.75, 0.875, 1.0, 1] and type(lists["subsample"][-1]) is int
        assert close(lists["min_child_weight"], list(np.linspace(0, 1, 5)) + list(np.linspace(1, 200, 10))
                     + [200, 300, 400, 500, 600])
        assert lists["scale_pos_weight"] == [1, 0.5, 0.875, 1.25, 1.625, 2, 2, 11, 20]
        assert lists["max_depth"] == [3, 4, 5] and lists["random_state"] == [42]
    elif "random_forest" in name:
        assert list(lists) == ["n_estimators", "min_samples_split", "max_depth", "random_state"]
        assert close(lists["min_samples_split"], [0.1, 0.325, 0.55, 0.775, 1.0, 2, 24, 46, 68, 90, 112, 134, 156,
                                                  178, 200, 200, 300, 400, 500, 600])
        assert [type(v) for v in lists["min_samples_split"][4:6]] == [np.float64, np.int64]
        assert lists["max_depth"] == [None, 1, 4, 8, 11, 15]
    elif "logistic" in name:
        assert list(lists) == ["solver", "penalty", "C", "fit_intercept"]
        assert lists["solver"] == ["newton-cg", "lbfgs", "sag", "saga"] and lists["penalty"] == ["none", "l2"]
        assert lists["C"][6] == 2.154434690031882 and lists["C"][0] == pytest.approx(1e-05)
    else:
        assert lists == {"fit_intercept": [True, False], "normalize": [True, False]}


def sklearn_gini(actual, predicted):
    fpr, tpr, _ = metrics.roc_curve(np.ravel(actual), predicted)
    return 2 * metrics.auc(fpr, tpr) - 1


@pytest.mark.reference
@pytest.mark.parametrize(
    "name",
    ["search_xgb_regression", "search_random_forest_regression", "search_linear_regression",
     "search_random_forest_classification", "search_xgb_classification"],
)
def test_scores_are_those_of_each_candidate_refitted_on_the_training_split(results, name):
    (_, summary, _, search), _ = results[name]
    X_train, X_test, y_train, y_test = data_for(name)
    score = sklearn_gini if name in CLASSIFICATION else r2_score
    extra = {"early_stopping_rounds": 10, "eval_set": [(X_test, y_test)], "verbose": 0} if "xgb" in name else {}
    train_column, test_column = score_columns(name)
    for label, params in enumerate(search.cv_results_["params"]):
        model = type(search.estimator)(**params).fit(X_train, y_train, **extra)
        assert summary.loc[label, train_column] == pytest.approx(score(y_train, model.predict(X_train)), abs=1e-12)
        assert summary.loc[label, test_column] == pytest.approx(score(y_test, model.predict(X_test)), abs=1e-12)


def test_candidates_are_built_from_their_sampled_parameters_alone(results):
    (kept, summary, best, search), _ = results["search_xgb_regression"]
    assert best.get_params()["eval_metric"] == "mae"
    assert kept is not None, "the test scores of this data rise above 0"
    assert kept.get_params()["eval_metric"] is None and "seed" not in kept.get_params().get("kwargs", {})
    assert kept.get_params()["random_state"] == 42
    # fitted with early stopping against the test split, by the library's own metric
    assert list(kept.evals_result()) == ["validation_0"]
    assert list(kept.evals_result()["validation_0"]) == ["rmse"]
    assert kept.best_iteration < kept.get_params()["n_estimators"]


def test_arguments_are_left_as_they_were(results):
    X_train, X_test, y_train, y_test = regression_data()
    copies = [a.copy() for a in (X_train, X_test, y_train, y_test)]
    run("search_linear_regression", X_train, X_test, y_train, y_test, n_iter=2, cv=2)
    for a, b in zip((X_train, X_test, y_train, y_test), copies):
        pd.testing.assert_frame_equal(a, b)


@pytest.mark.parametrize("name", ["search_xgb_regression", "search_linear_regression",
                                  "search_random_forest_classification"])
def test_a_one_column_target_frame_is_read_as_its_column(name):
    X_train, X_test, y_train, y_test = data_for(name)
    columns = [y.iloc[:, 0] if isinstance(y, pd.DataFrame) else y for y in (y_train, y_test)]
    frames = [y.to_frame() for y in columns]
    with joblib.parallel_backend("threading", n_jobs=1):  # every fit in this process, where it is recorded
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            framed, _ = run(name, X_train, X_test, *frames, n_iter=2, cv=2)
        plain, _ = run(name, X_train, X_test, *columns, n_iter=2, cv=2)
    assert [str(w.message) for w in caught if issubclass(w.category, DataConversionWarning)] == []
    pd.testing.assert_frame_equal(comparable(framed[1]), comparable(plain[1]))
    assert framed[2].get_params() == plain[2].get_params()


def test_an_n_iter_beyond_the_lists_gives_every_combination_once():
    X_train, X_test, y_train, y_test = regression_data()
    (_, summary, _, search), _ = run("search_linear_regression", X_train, X_test, y_train, y_test)
    assert len(summary) == 4 and search.n_iter == 25
    assert sorted(map(str, summary["params"])) == sorted(
        str({"normalize": n, "fit_intercept": f}) for n in (True, False) for f in (True, False)
    )


# ---------------------------------------------------------------- kept model and closing line


class Scripted:
    """A score function that answers the next (train, test) pair of a script."""

    def __init__(self, pairs):
        self.scores = [s for pair in pairs for s in pair]
        self.calls = 0

    def __call__(self, actual, predicted):
        self.calls += 1
        return self.scores[self.calls - 1]


def scripted_run(monkeypatch, name, pairs, *thresholds):
    """The search with its refit scores replaced by the script's, per candidate in order."""
    script = Scripted(pairs)
    if name in CLASSIFICATION:
        monkeypatch.setattr(classifier_search, "gini_index", script)  # looked up when the search runs
    else:
        monkeypatch.setattr("sklearn.metrics.r2_score", script)  # imported when the search runs
    X_train, X_test, y_train, y_test = data_for(name)
    result, printed = run(name, X_train, X_test, y_train, y_test, *thresholds, n_iter=len(pairs), cv=2)
    assert script.calls == 2 * len(pairs)
    return result, printed


def kept_position(result):
    kept, _, _, search = result
    if kept is None:
        return None
    found = [i for i, params in enumerate(search.cv_results_["params"])
             if all(kept.get_params()[k] == v for k, v in params.items())]
    return found[0]


@pytest.mark.parametrize("name", ["search_linear_regression", "search_logistic_regression_classification"])
@pytest.mark.parametrize(
    "test_scores, kept",
    [
        ([0.9, 0.3, 0.2, 0.1], 0),  # the highest, although later candidates are above 0 too
        ([0.3, 0.9, 0.2, 0.1], 1),
        ([0.2, 0.5, 0.5, 0.4], 1),  # the earliest among equals
        ([0.0, -0.2, -0.5, 0.0], None),  # 0 is not above 0
        ([float("nan"), 0.1, float("nan"), -1.0], 1),
    ],
)
def test_the_kept_model_has_the_highest_test_score_above_zero(monkeypatch, name, test_scores, kept):
    result, _ = scripted_run(monkeypatch, name, [(0.5, s) for s in test_scores])
    assert kept_position(result) == kept
    if kept is not None:
        assert result[0] is not result[2], "the kept model is a refit of its own"


@pytest.mark.parametrize(
    "pairs, thresholds, found",
    [
        ([(0.9, 0.9), (0.1, 0.1)], (0.7, 0.7), True),
        ([(0.7, 0.9), (0.1, 0.1)], (0.7, 0.7), False),  # equal to the bar does not count
        ([(0.9, 0.7), (0.1, 0.1)], (0.7, 0.7), False),
        ([(0.9, 0.1), (0.1, 0.9)], (0.7, 0.7), True),  # train and test may pass in different rows
        ([(0.9, 0.9), (0.95, 0.95)], (1, 0.5), False),
        ([(-0.5, -0.6), (-0.4, -0.3)], (-0.45, -0.35), True),
    ],
)
def test_one_closing_line_by_the_two_bars(monkeypatch, pairs, thresholds, found):
    (_, summary, _, _), printed = scripted_run(monkeypatch, "search_random_forest_regression", pairs, *thresholds)
    expected = (
        "Search script was able to find random forest models above {} train and {} test/oot_threshold".format(
            *thresholds)
        if found
        else "No random forest models were found that surpasses the given threshold"
    )
    printed.assert_called_once_with(expected)
    assert len(summary) == len(pairs), "the bars never filter the summary"


@pytest.mark.parametrize("name", REGRESSION + CLASSIFICATION)
def test_closing_lines_name_the_model_kind(monkeypatch, name):
    _, printed = scripted_run(monkeypatch, name, [(0.9, 0.8)])
    printed.assert_called_once_with(
        "Search script was able to find {} models above 0.7 train and 0.7 test/oot_threshold".format(KIND[name]))
    _, printed = scripted_run(monkeypatch, name, [(0.9, 0.8)], 0.95)
    printed.assert_called_once_with("No {} models were found that surpasses the given threshold".format(KIND[name]))


def test_thresholds_are_written_in_their_str_form(monkeypatch):
    _, printed = scripted_run(monkeypatch, "search_linear_regression", [(0.9, 0.9)], np.float64(0.25), 0)
    printed.assert_called_once_with(
        "Search script was able to find linear regression models above 0.25 train and 0 test/oot_threshold")


def test_the_line_goes_to_print_as_bound_when_it_is_written(capsys):
    X_train, X_test, y_train, y_test = regression_data()
    function("search_linear_regression")(X_train, X_test, y_train, y_test, n_iter=1, cv=2)
    assert capsys.readouterr().out == (
        "Search script was able to find linear regression models above 0.7 train and 0.7 test/oot_threshold\n")
    lines = []
    with mock.patch.object(builtins, "print", lambda *a, **k: lines.append((a, k))):
        function("search_linear_regression")(X_train, X_test, y_train, y_test, 0.999, n_iter=1, cv=2)
    assert lines == [(("No linear regression models were found that surpasses the given threshold",), {})]


# ---------------------------------------------------------------- bad input


def refusing_search(*args, **kwargs):
    raise AssertionError("the search ran although the input was refused")


def one_class(y):
    return y * 0 + 1


@pytest.mark.parametrize(
    "name, change, error, message",
    [
        ("search_linear_regression", lambda d: (d[0].iloc[:-1], d[1], d[2], d[3]), ValueError,
         r"inconsistent numbers of samples: \[159, 160\]"),
        ("search_random_forest_classification", lambda d: (d[0], d[1], d[2], d[3].iloc[:-1]), ValueError,
         r"inconsistent numbers of samples: \[80, 79\]"),
        ("search_logistic_regression_classification", lambda d: (d[0], d[1], one_class(d[2]), d[3]), ValueError,
         "y_train holds one class only"),
        ("search_xgb_classification", lambda d: (d[0], d[1], d[2], one_class(d[3])), ValueError,
         "y_test holds one class only"),
        ("search_random_forest_regression", lambda d: d + ("0.7",), TypeError,
         "train_r2_threshold must be a number, not str"),
        ("search_logistic_regression_classification", lambda d: d + (0.7, None), TypeError,
         "oot_gini_threshold must be a number, not NoneType"),
    ],
)
def test_input_that_cannot_lead_to_a_result_is_refused_before_the_search(monkeypatch, name, change, error, message):
    monkeypatch.setattr("sklearn.model_selection.RandomizedSearchCV.fit", refusing_search)
    args = change(data_for(name))
    with pytest.raises(error, match=message):
        function(name)(*args)
    namespace = {"gini_index": metric_snippets.gini_index}
    exec(code_text(function(name)), namespace)  # noqa: S102 - the package's own text
    with pytest.raises(error, match=message):
        namespace[name](*args)


@pytest.mark.parametrize("name", ["search_linear_regression", "search_logistic_regression_classification"])
def test_a_column_of_text_ends_in_the_library_error(name):
    X_train, X_test, y_train, y_test = data_for(name)
    X_train = X_train.assign(f0=np.where(X_train["f0"] > 0, "high", "low"))
    with pytest.raises(ValueError, match="could not convert string to float"):
        function(name)(X_train, X_test, y_train, y_test, n_iter=1, cv=2)


def test_more_than_two_classes_end_in_the_gini_error():
    X_train, X_test, y_train, y_test = classification_data()
    y_train, y_test = y_train + (X_train["f0"] > 1), y_test + (X_test["f0"] > 1)
    with pytest.raises(ValueError, match="multiclass format is not supported"):
        function("search_logistic_regression_classification")(X_train, X_test, y_train, y_test, n_iter=1, cv=2)


X = object()


@pytest.mark.parametrize("name", ["search_xgb_regression", "search_random_forest_classification"])
@pytest.mark.parametrize(
    "args, kwargs",
    [((X, X, X), {}), ((X,) * 9, {}), ((X,) * 4, {"n_iters": 2}), ((X,) * 4, {"X_train": X}), ((), {"cv": 2})],
)
def test_wrong_calls_fail_as_python_functions_do(name, args, kwargs):
    namespace = {}
    exec(code_text(function(name)), namespace)  # noqa: S102 - the package's own text
    with pytest.raises(TypeError) as compiled:
        function(name)(*args, **kwargs)
    with pytest.raises(TypeError) as text:
        namespace[name](*args, **kwargs)
    assert str(compiled.value) == str(text.value) and str(compiled.value).startswith(name + "() ")


# ---------------------------------------------------------------- the code texts


def comparable(summary):
    return summary.drop(columns=TIMING)


@pytest.mark.reference
@pytest.mark.parametrize("name", REGRESSION + CLASSIFICATION)
def test_code_text_gives_what_the_compiled_search_gives(results, name):
    namespace = {"gini_index": metric_snippets.gini_index} if name in CLASSIFICATION else {}
    exec(code_text(function(name)), namespace)  # noqa: S102 - the package's own text
    X_train, X_test, y_train, y_test = data_for(name)
    np.random.seed(0)  # the logistic refits draw from the global generator
    compiled, compiled_printed = run(name, X_train, X_test, y_train, y_test, 0.0, 0.0, n_iter=4, cv=2)
    with mock.patch("builtins.print") as text_printed:
        np.random.seed(0)
        text = namespace[name](X_train, X_test, y_train, y_test, 0.0, 0.0, n_iter=4, cv=2)
    if "logistic" in name:  # the cross-validation fits of sag and saga are not seeded
        compiled[1].drop(columns=[c for c in compiled[1] if "test_score" in c], inplace=True)
        text[1].drop(columns=[c for c in text[1] if "test_score" in c], inplace=True)
    pd.testing.assert_frame_equal(comparable(compiled[1]), comparable(text[1]))
    assert compiled_printed.call_args_list == text_printed.call_args_list
    assert (compiled[0] is None) == (text[0] is None)
    if compiled[0] is not None:
        assert compiled[0].get_params() == text[0].get_params()
    assert compiled[2].get_params() == text[2].get_params()


def test_modules_load_without_the_learning_libraries():
    script = textwrap.dedent(
        """
        import sys
        sys.modules["xgboost"] = None  # not installed
        import quorvia.code_generation.regressor_search as rs
        import quorvia.code_generation.classifier_search as cs
        print(sorted(n for n in vars(rs) if not n.startswith("__")))
        print(sorted(n for n in vars(cs) if not n.startswith("__")))
        print("sklearn" in sys.modules, "pandas" in sys.modules)
        try:
            rs.search_xgb_regression(1, 2, 3, 4)
        except ImportError as error:
            print(type(error).__name__)
        """
    )
    env = dict(os.environ, PYTHONPATH=SRC)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    assert out.stdout.splitlines() == [
        "['search_linear_regression', 'search_random_forest_regression', 'search_xgb_regression']",
        "['gini_index', 'search_logistic_regression_classification', 'search_random_forest_classification', "
        "'search_xgb_classification']",
        "False False",
        "ModuleNotFoundError",
    ], out.stderr
