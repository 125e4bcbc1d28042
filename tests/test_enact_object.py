"""The enactment module's face, the enactment object and its column-removal
steps."""
import datetime as dt
import inspect
import os
import subprocess
import sys
import textwrap
from unittest import mock

import IPython.display
import matplotlib.pyplot
import mdutils
import numpy as np
import pandas as pd
import pytest
from sklearn.exceptions import NotFittedError
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.tree import DecisionTreeClassifier

import quorvia
from quorvia.validations import quorvia_enact as qe
from quorvia.validations.routines import ValidationRoutine

from enact_support import (
    MODULE,
    Answers,
    ScriptedRoutines,
    frames,
    linear_setup,
    logistic_setup,
    target_table,
)
from reports_support import FixedClock

pytestmark = pytest.mark.reference

CONSTANTS = {
    "pearson_constant": "Pearson",
    "vif_constant": "VIF",
    "target_correlation_constant": "Target Correlation",
    "constant_title_rec_enact": "Recommendations enacted",
    "constant_no_changes": "No changes are recommended by Quorvia.",
    "constant_title_metric_change": "Change in metrics :",
    "constant_title_vis_change": "Visualization change :",
    "constant_title_before_after": "Before\\After",
    "constant_sent_sparse": "The columns ``{}`` have been removed since they contain more than "
                            "40 percentage of sparse values.",
    "constant_sent_skew": "The columns ``{}`` have been removed since their skewness lies outside "
                          "-1.96 to 1.96.",
    "constant_sent_kurtosis": "The columns ``{}`` have been removed since their kurtosis lies "
                              "outside -2 to 2.",
}


# ---------------------------------------------------------------- module face

def test_module_binds_its_names_in_order():
    names = [k for k in vars(qe) if not k.startswith("__")]
    assert names == ["os", "datetime", "plt", "np", "pd", "display", "Markdown", "MdUtils",
                     "ValidationRoutine", *CONSTANTS, "EnactHelper", "Enact"]
    assert qe.os is os and qe.datetime is dt.datetime and qe.plt is matplotlib.pyplot
    assert qe.np is np and qe.pd is pd and qe.MdUtils is mdutils.MdUtils
    assert qe.display is IPython.display.display and qe.Markdown is IPython.display.Markdown
    assert qe.ValidationRoutine is ValidationRoutine
    assert {name: getattr(qe, name) for name in CONSTANTS} == CONSTANTS
    assert len(qe.constant_title_before_after) == 12
    assert qe.__doc__.startswith("Acting on the validation checks' advice")


def test_classes_and_their_methods():
    assert qe.EnactHelper.__bases__ == (object,) and qe.Enact.__bases__ == (qe.EnactHelper,)
    assert qe.EnactHelper.__doc__ is None and qe.Enact.__doc__ is None
    assert [n for n in vars(qe.EnactHelper) if not n.startswith("__")] == [
        "remove_columns_sparsity", "remove_columns_correlation", "remove_skew", "remove_kurtosis"]
    assert [n for n in vars(qe.Enact) if not n.startswith("__")] == [
        "logistic_enact", "linear_enact", "tree_classification_enact"]
    assert "__init__" in vars(qe.EnactHelper) and "__init__" not in vars(qe.Enact)


def test_signatures_and_documentation():
    assert str(inspect.signature(qe.EnactHelper.__init__)) == (
        "(self, X_train, y_train, X_test, y_test, model, correlation_threshold=0.8, vif_factor=5, "
        "probability_threshold=0.5, detect_type='auto-2')")
    assert qe.EnactHelper.__init__.__doc__ == (
        "\n        Initialize the object with values required for functions\n\n"
        "        :param X_train: DataFrame - Training dataframe\n"
        "        :param y_train: DataSeries - Ground truth for the modelf\n"
        "        :param X_test: DataFrame - Testing dataframe\n"
        "        :param y_test: DataSeries - Ground truth for the validation\n"
        "        :param model: object - Trained model object\n        ")
    assert qe.EnactHelper.remove_skew.__doc__ == (
        "\n        This function removes the column that has skewed values which affect the "
        "regression\n        :return: List - list of column names\n        ")
    assert qe.EnactHelper.remove_columns_sparsity.__doc__.startswith(
        "\n        This function removes the columns that have greater than 40 percent")
    for cls, method in [(qe.EnactHelper, "remove_columns_correlation"),
                        (qe.EnactHelper, "remove_kurtosis"), (qe.Enact, "logistic_enact"),
                        (qe.Enact, "linear_enact"), (qe.Enact, "tree_classification_enact")]:
        function = getattr(cls, method)
        assert str(inspect.signature(function)) == "(self)"
        assert function.__doc__.startswith("\n        ") and function.__doc__.endswith("\n        ")
    assert "logistic regression model" in qe.Enact.logistic_enact.__doc__
    assert "imporevements" in qe.Enact.logistic_enact.__doc__


def test_missing_library_fails_the_load_with_its_own_error():
    code = textwrap.dedent(f"""
        import sys
        sys.modules["mdutils"] = None
        try:
            import {MODULE}
        except ImportError as error:
            print(type(error).__name__, "mdutils" in str(error))
    """)
    root = os.path.dirname(os.path.dirname(os.path.abspath(quorvia.__file__)))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=root))
    assert done.stdout.split() == ["ModuleNotFoundError", "True"], done.stderr


# ---------------------------------------------------------------- constructor

def test_construction_sets_every_attribute_in_order(in_tmp):
    X_train, y_train, X_test, y_test, model = logistic_setup()
    with mock.patch(MODULE + ".datetime", FixedClock):
        obj = qe.Enact(X_train, y_train, X_test, y_test, model)
    assert list(vars(obj)) == [
        "X_train", "y_train", "X_test", "y_test", "prediction", "predicted_probability",
        "two_class_probability", "weight", "model", "correlation_threshold",
        "probability_threshold", "detect_type", "vif_factor", "dt_string", "enact_report_path"]
    # held by reference, not copied
    assert obj.X_train is X_train and obj.X_test is X_test and obj.y_train is y_train
    assert obj.y_test is y_test and obj.model is model
    np.testing.assert_array_equal(obj.prediction, model.predict(X_test))
    np.testing.assert_array_equal(obj.two_class_probability, model.predict_proba(X_test))
    np.testing.assert_array_equal(obj.predicted_probability, obj.two_class_probability[:, 1])
    assert obj.weight.shape == (4, 1)
    np.testing.assert_array_equal(obj.weight, model.coef_.T)
    assert (obj.correlation_threshold, obj.vif_factor, obj.probability_threshold,
            obj.detect_type) == (0.8, 5, 0.5, "auto-2")
    assert obj.dt_string == "_05_03_2024__14-07-09" and len(obj.dt_string) == 21
    assert obj.enact_report_path == "./Enacting_Reports"
    assert not hasattr(obj, "target_type")
    assert os.listdir(in_tmp) == []  # no directory, no file


def test_settings_by_position_and_keyword():
    args = logistic_setup()
    obj = qe.EnactHelper(*args, 0.7, 0.9)
    assert (obj.correlation_threshold, obj.vif_factor, obj.probability_threshold) == (0.7, 0.9, 0.5)
    obj = qe.EnactHelper(*args, probability_threshold=0.3, detect_type="datatype",
                         vif_factor=10, correlation_threshold=0.6)
    assert (obj.correlation_threshold, obj.vif_factor, obj.probability_threshold,
            obj.detect_type) == (0.6, 10, 0.3, "datatype")
    obj = qe.EnactHelper(X_train=args[0], y_train=args[1], X_test=args[2], y_test=args[3],
                         model=args[4])
    assert obj.X_train is args[0]


def three_class_setup():
    X_train, _, X_test, _ = frames(rows=60)
    y_train = np.arange(30) % 3
    y_test = np.arange(30) % 3
    return X_train, y_train, X_test, y_test, LogisticRegression().fit(X_train, y_train)


@pytest.mark.parametrize("setup, has_probabilities, weight_shape", [
    (logistic_setup, True, (4, 1)),
    (three_class_setup, False, (4, 3)),
    # a regressor on a numeric target of many values
    (linear_setup, False, (4,)),
], ids=["two classes", "three classes", "regression"])
def test_probabilities_only_for_two_classes(setup, has_probabilities, weight_shape):
    obj = qe.EnactHelper(*setup())
    assert hasattr(obj, "predicted_probability") is has_probabilities
    assert hasattr(obj, "two_class_probability") is has_probabilities
    assert obj.weight.shape == weight_shape


def test_regressor_on_a_two_valued_target_has_no_probabilities():
    X_train, y_train, X_test, y_test, _ = logistic_setup()
    model = LinearRegression().fit(X_train, y_train)
    obj = qe.EnactHelper(X_train, y_train, X_test, y_test, model)
    assert not hasattr(obj, "predicted_probability") and not hasattr(obj, "two_class_probability")
    np.testing.assert_array_equal(obj.weight, model.coef_)


def test_single_valued_target_has_no_probabilities():
    X_train, _, X_test, y_test, _ = linear_setup()
    y_train = np.full(len(X_train), 3.0)
    obj = qe.EnactHelper(X_train, y_train, X_test, y_test, LinearRegression().fit(X_train, y_train))
    assert not hasattr(obj, "predicted_probability")


def test_model_without_coefficients_has_no_weight():
    X_train, y_train, X_test, y_test, _ = logistic_setup()
    tree = DecisionTreeClassifier(random_state=0).fit(X_train, y_train)
    obj = qe.EnactHelper(X_train, y_train, X_test, y_test, tree)
    assert obj.weight is None
    np.testing.assert_array_equal(obj.two_class_probability, tree.predict_proba(X_test))


def test_two_objects_in_one_second_share_the_stamp():
    args = logistic_setup()
    with mock.patch(MODULE + ".datetime", FixedClock):
        first, second = qe.EnactHelper(*args), qe.EnactHelper(*args)
    assert first.dt_string == second.dt_string


def reordered(args):
    X_train, y_train, X_test, y_test, model = args
    return X_train, y_train, X_test[["b", "a", "c", "d"]], y_test, model


def renamed(args):
    X_train, y_train, X_test, y_test, model = args
    return X_train, y_train, X_test.rename(columns={"d": "e"}), y_test, model


def empty_test(args):
    X_train, y_train, X_test, y_test, model = args
    return X_train, y_train, X_test.iloc[:0], y_test[:0], model


def no_columns(args):
    X_train, y_train, X_test, y_test, model = args
    return X_train.iloc[:, :0], y_train, X_test.iloc[:, :0], y_test, model


def unfitted(args):
    return (*args[:4], LogisticRegression())


def array_features(args):
    X_train, y_train, X_test, y_test, model = args
    return X_train.to_numpy(), y_train, X_test, y_test, model


def short_target(args):
    X_train, y_train, X_test, y_test, model = args
    return X_train, y_train[:-1], X_test, y_test, model


@pytest.mark.parametrize("change, error, words", [
    (reordered, ValueError, "same columns in the same order: the same columns stand in another"),
    (renamed, ValueError, "X_test lacks ['d'] and has ['e'] besides"),
    (empty_test, ValueError, "X_test is empty (shape (0, 4))"),
    (no_columns, ValueError, "X_train is empty (shape (20, 0))"),
    (unfitted, NotFittedError, "not fitted yet"),
    (array_features, TypeError, "X_train must be a pandas DataFrame, not ndarray"),
    (short_target, ValueError, "y_train holds 19 values for the 20 rows"),
])
def test_bad_tables_are_refused_with_a_clear_error(change, error, words, in_tmp):
    args = change(logistic_setup())
    before = [a.copy() if hasattr(a, "copy") else a for a in args[:4]]
    with pytest.raises(error) as caught:
        qe.Enact(*args)
    assert words in str(caught.value)
    for original, kept in zip(args[:4], before):
        if isinstance(original, pd.DataFrame):
            pd.testing.assert_frame_equal(original, kept)
    assert os.listdir(in_tmp) == []


@pytest.mark.parametrize("call, message", [
    (lambda a: qe.EnactHelper(), "EnactHelper.__init__() missing 5 required positional arguments: "
                                 "'X_train', 'y_train', 'X_test', 'y_test', and 'model'"),
    (lambda a: qe.Enact(*a[:4]), "EnactHelper.__init__() missing 1 required positional argument: "
                                 "'model'"),
    (lambda a: qe.Enact(*a, 1, 2, 3, 4, 5), "EnactHelper.__init__() takes from 6 to 10 positional "
                                            "arguments but 11 were given"),
    (lambda a: qe.Enact(*a, threshold=1), "EnactHelper.__init__() got an unexpected keyword "
                                          "argument 'threshold'"),
    (lambda a: qe.Enact(*a, model=a[4]), "EnactHelper.__init__() got multiple values for "
                                         "argument 'model'"),
    (lambda a: qe.Enact(*a).remove_skew(1), "EnactHelper.remove_skew() takes 1 positional "
                                            "argument but 2 were given"),
    (lambda a: qe.Enact(*a).logistic_enact(report=True), "Enact.logistic_enact() got an "
                                                         "unexpected keyword argument 'report'"),
    (lambda a: qe.EnactHelper.remove_kurtosis(), "EnactHelper.remove_kurtosis() missing 1 "
                                                 "required positional argument: 'self'"),
])
def test_argument_errors_read_as_the_interpreters(call, message):
    with pytest.raises(TypeError) as caught:
        call(logistic_setup())
    assert str(caught.value) == message


# ---------------------------------------------------------------- removal steps

def helper(routines=None, **settings):
    args = logistic_setup(columns=("a", "b", "c", "d", "e"))
    obj = qe.EnactHelper(*args, **settings)
    return obj, args


def columns(frame):
    return list(frame.columns)


@pytest.mark.parametrize("answer, expected, left", [
    ("Empty_list", "Empty_list", ["a", "b", "c", "d", "e"]),
    (["b", "d"], ["b", "d"], ["a", "c", "e"]),
    ([], "Empty_list", ["a", "b", "c", "d", "e"]),
    # the check failed (it printed its missing-parameter lines): nothing removed
    (None, None, ["a", "b", "c", "d", "e"]),
])
def test_sparsity_step(answer, expected, left):
    obj, (X_train, _, X_test, _, _) = helper()
    routines = ScriptedRoutines(get_check_sparsity=answer)
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls):
        result = obj.remove_columns_sparsity()
    assert result == expected
    if isinstance(answer, list) and answer:
        assert result is answer  # the very list it removed
    assert columns(obj.X_train) == left and columns(obj.X_test) == left
    if left == columns(X_train):
        assert obj.X_train is X_train and obj.X_test is X_test
    # the caller's frames keep every column; the check saw the training table
    assert columns(X_train) == columns(X_test) == ["a", "b", "c", "d", "e"]
    assert [sorted(r.kwargs) for r in routines.made] == [["data"]]
    assert routines.made[0].kwargs["data"] is X_train


def test_sparsity_on_real_data_removes_the_sparse_columns():
    obj, (X_train, _, X_test, _, _) = helper()
    train = X_train.copy()
    train.loc[:, "c"] = np.nan
    train.iloc[:15, 0] = np.nan
    obj.X_train = train
    assert obj.remove_columns_sparsity() == ["a", "c"]
    assert columns(obj.X_train) == columns(obj.X_test) == ["b", "d", "e"]


def test_a_column_the_test_table_lacks_changes_neither_table():
    obj, _ = helper()
    obj.X_test = obj.X_test.drop(columns=["d"])
    train, test = obj.X_train, obj.X_test
    routines = ScriptedRoutines(get_check_sparsity=["b", "d"])
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls), pytest.raises(KeyError):
        obj.remove_columns_sparsity()
    assert obj.X_train is train and obj.X_test is test


@pytest.mark.parametrize("step, answers", [
    ("remove_columns_sparsity", {"get_check_sparsity": ["a", "b", "c", "d", "e"]}),
    ("remove_skew", {"get_skew_check": [("a", 9.0), ("b", 8.0), ("c", 7.0), ("d", 6.0),
                                        ("e", 5.0)]}),
    ("remove_kurtosis", {"get_kurtosis_check": [("a", 9.0), ("b", 8.0), ("c", 7.0), ("d", 6.0),
                                                ("e", -5.0)]}),
])
def test_a_step_that_would_remove_every_column_is_refused(step, answers):
    obj, _ = helper()
    train, test = obj.X_train, obj.X_test
    routines = ScriptedRoutines(**answers)
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls):
        with pytest.raises(ValueError) as caught:
            getattr(obj, step)()
    message = str(caught.value)
    assert message.startswith(step + " would remove every remaining feature column")
    assert "['a', 'b', 'c', 'd', 'e']" in message
    assert obj.X_train is train and obj.X_test is test


@pytest.mark.parametrize("step, answers", [
    ("remove_columns_sparsity", {"get_check_sparsity": ["a", "b", "c", "d"]}),
    ("remove_skew", {"get_skew_check": [("a", 9.0), ("b", 8.0), ("c", 7.0), ("d", 6.0),
                                        ("e", float("nan"))]}),
    ("remove_kurtosis", {"get_kurtosis_check": [("a", 9.0), ("b", 8.0), ("c", 7.0), ("d", -6.0),
                                                ("e", float("nan"))]}),
    ("remove_columns_correlation", {
        "get_intra_correlation": Answers([{"Pearson": ["a", "b"], "VIF": "Empty_list"},
                                          {"Pearson": "Empty_list", "VIF": ["c"]}]),
        "get_target_correlation": target_table("d")}),
])
@pytest.mark.parametrize("left", [["e"], ["e", "f"]])
def test_a_step_that_would_leave_only_columns_of_one_value_is_refused(step, answers, left):
    """Columns of one value throughout (an intercept's ones, a column of zeros) cannot carry a
    refit alone: such a removal is refused as one that leaves nothing, the tables untouched."""
    obj, _ = helper()
    obj.X_train = obj.X_train.assign(e=1.0, f=0)[["a", "b", "c", "d", *left]]
    obj.X_test = obj.X_test.assign(e=1.0, f=0)[["a", "b", "c", "d", *left]]
    obj.target_type = "categorical"
    train, test = obj.X_train, obj.X_test
    # a fresh list of successive answers for each run of the table
    routines = ScriptedRoutines(**{k: Answers(v) if isinstance(v, Answers) else v for k, v in answers.items()})
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls):
        with pytest.raises(ValueError) as caught:
            getattr(obj, step)()
    message = str(caught.value)
    assert message.startswith(step + " would remove every remaining feature column (")
    assert message.endswith(f"but {left!r}, which {'holds' if len(left) == 1 else 'hold'} one value "
                            "throughout; the tables are left as they are, since the model cannot be "
                            "refitted without features")
    assert obj.X_train is train and obj.X_test is test


def test_a_step_may_leave_a_column_of_one_value_beside_one_that_varies():
    obj, _ = helper()
    obj.X_train = obj.X_train.assign(e=1.0)
    obj.X_test = obj.X_test.assign(e=1.0)
    with mock.patch(MODULE + ".ValidationRoutine", ScriptedRoutines(get_check_sparsity=["a", "b", "c"]).cls):
        assert obj.remove_columns_sparsity() == ["a", "b", "c"]
    assert columns(obj.X_train) == columns(obj.X_test) == ["d", "e"]


def test_correlation_step_with_every_check_clean():
    obj, (X_train, y_train, X_test, _, _) = helper(correlation_threshold=0.7, vif_factor=9,
                                                   probability_threshold=0.2, detect_type="auto-3")
    obj.target_type = "numeric"
    clean = {"Pearson": "Empty_list", "VIF": "Empty_list", "Target Correlation": "Empty_list"}
    routines = ScriptedRoutines(get_intra_correlation=clean,
                                get_target_correlation=target_table())
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls):
        result = obj.remove_columns_correlation()
    assert result == {"Pearson": "Empty_list", "VIF": "Empty_list",
                      "Target Correlation": "Empty_list"}
    assert list(result) == ["Pearson", "VIF", "Target Correlation"]
    assert obj.X_train is X_train and obj.X_test is X_test
    # three routines, each with the six settings; the third told the target type
    assert len(routines.made) == 3
    for made in routines.made:
        assert list(made.kwargs) == ["data", "actual", "correlation_threshold", "vif_factor",
                                     "probability_threshold", "detect_type"]
        assert made.kwargs["actual"] is y_train
        assert [made.kwargs[k] for k in list(made.kwargs)[2:]] == [0.7, 9, 0.2, "auto-3"]
    assert routines.made[2].target_type == "numeric"
    assert not hasattr(routines.made[0], "target_type")


def test_correlation_stages_each_see_the_table_the_earlier_left():
    obj, (X_train, _, X_test, _, _) = helper()
    obj.target_type = "categorical"
    routines = ScriptedRoutines(
        get_intra_correlation=Answers([
            # the first check's VIF entry is not used
            {"Pearson": ["a"], "VIF": ["c"], "Target Correlation": "Empty_list"},
            {"Pearson": ["b"], "VIF": "Empty_list", "Target Correlation": ["e"]},
        ]),
        get_target_correlation=target_table("b,c", "d"))
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls):
        result = obj.remove_columns_correlation()
    assert result == {"Pearson": ["a"], "VIF": "Empty_list", "Target Correlation": ["b", "c", "d"]}
    assert routines.asked == [
        ("get_intra_correlation", ["a", "b", "c", "d", "e"]),
        ("get_intra_correlation", ["b", "c", "d", "e"]),
        ("get_target_correlation", ["b", "c", "d", "e"]),
    ]
    assert columns(obj.X_train) == columns(obj.X_test) == ["e"]
    assert columns(X_train) == columns(X_test) == ["a", "b", "c", "d", "e"]


def test_correlation_step_on_real_data():
    obj, _ = helper(correlation_threshold=0.5)
    obj.X_train = obj.X_train.assign(f=obj.X_train["a"] * 2 + 0.01, g=1.0)
    obj.X_test = obj.X_test.assign(f=obj.X_test["a"] * 2 + 0.01, g=1.0)
    obj.target_type = "categorical"
    result = obj.remove_columns_correlation()
    assert result["Pearson"] == ["f"]
    assert "f" not in obj.X_train and "f" not in obj.X_test
    assert columns(obj.X_train) == columns(obj.X_test)


def test_correlation_step_without_a_target_type_says_what_to_set():
    obj, _ = helper()
    with pytest.raises(AttributeError) as caught:
        obj.remove_columns_correlation()
    assert "has no attribute 'target_type'" in str(caught.value)
    assert "set it to \"numeric\" or \"categorical\"" in str(caught.value)


@pytest.mark.parametrize("intra, table, expected", [
    # a failed first check: no Pearson removal; the others still run
    (Answers([None, {"Pearson": "Empty_list", "VIF": ["b"]}]), target_table(),
     {"Pearson": None, "VIF": ["b"], "Target Correlation": "Empty_list"}),
    # a failed target check after a Pearson removal
    (Answers([{"Pearson": ["a"], "VIF": []}, {"Pearson": [], "VIF": "Empty_list"}]), None,
     {"Pearson": ["a"], "VIF": "Empty_list", "Target Correlation": None}),
])
def test_a_failed_correlation_check_removes_nothing_for_it(intra, table, expected):
    obj, _ = helper()
    obj.target_type = "categorical"
    routines = ScriptedRoutines(get_intra_correlation=intra, get_target_correlation=table)
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls):
        assert obj.remove_columns_correlation() == expected
    removed = [n for entry in expected.values() if isinstance(entry, list) for n in entry]
    assert columns(obj.X_train) == [c for c in "abcde" if c not in removed]


def test_a_failing_correlation_stage_leaves_both_tables_as_they_were():
    obj, _ = helper()
    obj.target_type = "categorical"
    train, test = obj.X_train, obj.X_test
    routines = ScriptedRoutines(
        get_intra_correlation={"Pearson": ["a"], "VIF": "Empty_list"},
        get_target_correlation=target_table("zz"))
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls), pytest.raises(KeyError):
        obj.remove_columns_correlation()
    assert obj.X_train is train and obj.X_test is test


@pytest.mark.parametrize("step, getter, pairs, expected", [
    ("remove_skew", "get_skew_check", [("a", 2.002701895451172), ("b", 0.0)], ["a"]),
    ("remove_kurtosis", "get_kurtosis_check", [("a", 2.0765817465431935), ("b", -1.25)], ["a"]),
    # the bounds themselves lie inside the range
    ("remove_skew", "get_skew_check", [("a", 1.96), ("b", -1.96), ("c", 0.5)], "Empty_list"),
    ("remove_kurtosis", "get_kurtosis_check", [("a", 2), ("b", -2.0)], "Empty_list"),
    ("remove_skew", "get_skew_check", [("a", 1.9600001), ("b", -1.97), ("c", 0.0)], ["a", "b"]),
    ("remove_kurtosis", "get_kurtosis_check", [("c", 3.0), ("a", -2.0000001)], ["c", "a"]),
    # a value that is not a number lies outside every range
    ("remove_skew", "get_skew_check", [("d", float("nan")), ("a", 0.1)], ["d"]),
    ("remove_kurtosis", "get_kurtosis_check", [], "Empty_list"),
    # a failed check: nothing removed, and the answer says so
    ("remove_skew", "get_skew_check", None, None),
    ("remove_kurtosis", "get_kurtosis_check", None, None),
])
def test_distribution_steps(step, getter, pairs, expected):
    obj, (X_train, _, X_test, _, _) = helper()
    routines = ScriptedRoutines(**{getter: pairs})
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls):
        assert getattr(obj, step)() == expected
    removed = expected if isinstance(expected, list) else []
    left = [c for c in "abcde" if c not in removed]
    assert columns(obj.X_train) == columns(obj.X_test) == left
    assert columns(X_train) == list("abcde")
    assert [list(r.kwargs) for r in routines.made] == [["data"]]


def test_distribution_steps_on_real_data():
    obj, _ = helper()
    rng = np.random.default_rng(3)
    heavy = rng.standard_t(2, size=len(obj.X_train)) * 10
    obj.X_train = obj.X_train.assign(heavy=heavy, skewed=np.exp(rng.normal(size=len(heavy)) * 2))
    obj.X_test = obj.X_test.assign(heavy=0.0, skewed=1.0)
    assert "skewed" in obj.remove_skew()
    assert "skewed" not in obj.X_test and "skewed" not in obj.X_train
    assert obj.remove_skew() == "Empty_list"


@pytest.mark.parametrize("step", ["remove_skew", "remove_kurtosis"])
def test_distribution_steps_keep_a_column_of_one_value(step):
    # it has no skew or kurtosis (NaN) and may be the intercept of a model fitted
    # without one (another column whose value is NaN still leaves: see above)
    obj, _ = helper()
    rng = np.random.default_rng(3)
    n = len(obj.X_train)
    obj.X_train = obj.X_train.assign(intercept=1.0, skewed=np.exp(rng.normal(size=n) * 2))
    obj.X_test = obj.X_test.assign(intercept=1.0, skewed=1.0)
    removed = getattr(obj, step)()
    assert "intercept" not in removed and "skewed" in removed
    assert "intercept" in obj.X_train and "intercept" in obj.X_test


@pytest.mark.parametrize("labels, cell, removed", [
    # labels that are not text, found again by the text the association writes
    ([0, 1, 2, 3, 4], "1,3", [1, 3]),
    ([(0, "x"), (1, "y"), "c", 2.5, "e"], "(1, 'y'),2.5", [(1, "y"), 2.5]),
    # a text label holding a comma is one label, not two
    (["a", "b,c", "d", "e", "f"], "b,c,e", ["b,c", "e"]),
])
def test_the_target_correlation_step_removes_labels_that_are_not_plain_text(labels, cell, removed):
    obj, (X_train, _, X_test, _, _) = helper()
    obj.X_train = X_train.set_axis(labels, axis=1)
    obj.X_test = X_test.set_axis(labels, axis=1)
    obj.target_type = "categorical"
    clean = {"Pearson": "Empty_list", "VIF": "Empty_list", "Target Correlation": "Empty_list"}
    routines = ScriptedRoutines(get_intra_correlation=clean, get_target_correlation=target_table(cell))
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls):
        result = obj.remove_columns_correlation()
    assert result["Target Correlation"] == removed
    assert columns(obj.X_train) == columns(obj.X_test) == [c for c in labels if c not in removed]


def test_the_target_correlation_step_removes_exactly_the_flagged_labels():
    # Columns a, b and c are noise and flagged; "a,b" carries the target. The
    # table's text "a,b,c" could name "a,b" and c: the useful column must stay.
    rng = np.random.default_rng(7)
    frame = pd.DataFrame(rng.normal(size=(400, 4)), columns=["a", "b", "a,b", "c"])
    y = (frame["a,b"] + rng.normal(scale=0.3, size=400) > 0).astype(int).to_numpy()
    train, test = frame.iloc[:200], frame.iloc[200:]
    model = LogisticRegression().fit(train, y[:200])
    obj = qe.EnactHelper(train, y[:200], test, y[200:], model)
    obj.target_type = "categorical"
    checks = ValidationRoutine(data=train, actual=y[:200])
    checks.target_type = "categorical"
    assert checks.get_target_correlation()["Columns to Remove"].tolist() == ["a,b,c"]
    result = obj.remove_columns_correlation()
    assert result == {"Pearson": "Empty_list", "VIF": "Empty_list",
                      "Target Correlation": ["a", "b", "c"]}
    assert columns(obj.X_train) == columns(obj.X_test) == ["a,b"]
    assert columns(train) == ["a", "b", "a,b", "c"]


def test_the_target_correlation_step_removes_the_labels_of_two_rows_of_one_text():
    # Pearson's row flags the label "a,b", Spearman's the labels a and b: both
    # rows read "a,b". All three go, d stays.
    rng = np.random.default_rng(5)
    frame = pd.DataFrame(rng.normal(size=(800, 4)), columns=["a", "b", "a,b", "d"])
    y = (2 * frame["d"] + frame["a,b"] + rng.normal(size=800)).to_numpy()
    train, test = frame.iloc[:400], frame.iloc[400:]
    model = LinearRegression().fit(train, y[:400])
    obj = qe.EnactHelper(train, y[:400], test, y[400:], model, correlation_threshold=0.5)
    obj.target_type = "numeric"
    checks = ValidationRoutine(data=train, actual=y[:400], correlation_threshold=0.5)
    checks.target_type = "numeric"
    assert checks.get_target_correlation()["Columns to Remove"].tolist() == ["a,b", "a,b"]
    result = obj.remove_columns_correlation()
    assert result["Target Correlation"] == ["a,b", "a", "b"]
    assert columns(obj.X_train) == columns(obj.X_test) == ["d"]


def test_the_target_correlation_step_on_a_table_of_integer_names():
    # The frame made from an array: the association flags the noise column 3.
    rng = np.random.default_rng(4)
    features = rng.normal(size=(80, 4))
    target = (features[:, 0] + features[:, 1] > 0).astype(int)
    X = pd.DataFrame(features)
    model = LogisticRegression().fit(X.iloc[:40], target[:40])
    obj = qe.EnactHelper(X.iloc[:40], target[:40], X.iloc[40:], target[40:], model)
    obj.target_type = "categorical"
    result = obj.remove_columns_correlation()
    flagged = result["Target Correlation"]
    assert flagged and all(isinstance(label, int) for label in flagged)
    assert not set(flagged) & set(obj.X_train.columns)
