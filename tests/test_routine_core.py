"""The routine object: construction, the getter protocol and its departures, entry points."""
import builtins
import inspect
import pydoc
from unittest import mock

import numpy as np
import pandas as pd
import pytest

import quorvia.validations.routines.routine_core as rc
from quorvia.validations.routines import BaseRoutine, ValidationRoutine

MOD = "quorvia.validations.routines.routine_core"

PRED = "Predicted data series by the model"
ACT = "Ground truth for Prediction"


def line(title, label, description):
    return f"{title} -> Parameter Missing : {label} - {description}"


def pa(title):
    """The prediction and actual lines every prediction getter prints."""
    return [line(title, "prediction", PRED), line(title, "actual", ACT)]


# getter, bound function, attributes passed in order, lines printed when every input is missing
PROTOCOL = [
    ("get_accuracy", "accuracy", ["predicted", "actual"], pa("Accuracy")),
    ("get_precision", "precision", ["predicted", "actual"], pa("Precision")),
    ("get_recall", "recall", ["predicted", "actual"], pa("Recall")),
    ("get_f1_score", "f1_score", ["predicted", "actual"], pa("F1 score")),
    ("get_log_loss", "log_loss", ["predicted", "actual"], pa("Log Loss")),
    ("get_r_square", "r_square", ["predicted", "actual"], pa("R square")),
    ("get_r_square_adjusted", "r_square_adjusted", ["predicted", "actual", "no_of_features"],
     pa("R square adjusted")),
    ("get_mse", "mse", ["predicted", "actual"], pa("Mean squared error")),
    ("get_mae", "mae", ["predicted", "actual"], pa("Mean absolute error")),
    ("get_rmse", "rmse", ["predicted", "actual"], pa("Root mean squared error")),
    ("get_r_square_cox_snell", "r_square_cox_snell", ["weight", "data", "actual"], [
        line("R square cox snell", "weight", "weight of the trained model"),
        line("R square cox snell", "actual", ACT),
        line("R square cox snell", "data", "Whole feature data used for the model")]),
    ("get_r_square_mcfadden", "r_square_mcfadden", ["weight", "data", "actual"], [
        line("R square mcfadden", "weight", "weight of the trained model"),
        line("R square mcfadden", "actual", ACT),
        line("R square mcfadden", "data", "Whole feature data used for the model")]),
    ("get_dunn_index", "dunn_index", ["data", "cluster_centroids", "actual"], [
        line("Dunn index", "data", "Dataframe used for clustering model"),
        line("Dunn index", "cluster Centroids", "Cluster labels predicted"),
        line("Dunn index", "actual", ACT)]),
    ("get_silhoutte_score", "silhoutte_score", ["data", "cluster_centroids"], [
        line("Silhoutte Score", "data", "Dataframe used for clustering model"),
        line("Silhoutte Score", "cluster Centroids", "Cluster labels predicted")]),
    ("get_intra_correlation", "check_correlation",
     ["data", "actual", "correlation_threshold", "vif_factor"], [
        line("Correlation", "data", "used as features for model"),
        line("Correlation", "actual", ACT)]),
    ("get_target_correlation", "correlation_with_target",
     ["data", "actual", "detect_type", "target_type", "probability_threshold",
      "correlation_threshold"], [
        line("Correlation with Target", "data", "used as features for model"),
        line("Correlation with Target", "actual", ACT)]),
    ("get_check_sparsity", "check_sparsity", ["data"],
     [line("Sparsity", "data", "used as features for model")]),
    ("get_hl_test", "hl_test", ["data", "actual", "predicted_probability"], [
        line("Hl Test", "data", "used as features for model"),
        line("Hl Test", "actual", ACT),
        line("Hl Test", "predicted_probability", "Probability of a class by model")]),
    ("get_mutual_information_classification", "mutual_information_classification",
     ["data", "actual"], [
        line("Mutual Information Classification", "actual", ACT),
        line("Mutual Information Classification", "data", "Whole feature data used for the model")]),
    ("get_mutual_information_regression", "mutual_information_regression", ["data", "actual"], [
        line("Mutual Information Regression", "actual", ACT),
        line("Mutual Information Regression", "data", "Whole feature data used for the model")]),
    ("get_skew_check", "skew_check", ["data"],
     [line("Skew Check", "data", "used as features for model")]),
    ("get_kurtosis_check", "kurtosis_check", ["data"],
     [line("Kurtosis Check", "data", "used as features for model")]),
    ("get_confusion_matrix", "confusion_matrix", ["predicted", "actual"], pa("Confusion Matrix")),
    ("get_ks_plot", "ks_chart", ["two_class_probability", "actual"], [
        line("KS plot", "actual", ACT),
        line("KS plot", "two_class_probability", "Data frame that is the probability of two class")]),
    ("get_roc", "roc", ["two_class_probability", "actual"], [
        line("ROC", "actual", ACT),
        line("ROC", "two_class_probability", "Data frame that is the probability of two class")]),
    ("get_auc", "auc", ["predicted_probability", "actual"], [
        line("AUC", "actual", ACT),
        line("AUC", "predicted_probability", "Data series that is the probability of class")]),
    ("get_calibration_curve", "calibration_curve_plot", ["actual", "predicted_probability"], [
        line("Calibration Curve", "actual", ACT),
        line("Calibration Curve", "predicted_probability",
             "Data series that is the probability of class")]),
    ("get_residual_plot", "residual_plot", ["predicted", "actual"], pa("Residual Plot")),
    ("get_data_relation", "data_relation", ["data", "actual"], [
        line("Data relation", "actual", ACT),
        line("Data relation", "data", "Whole feature data used for the model")]),
]

GETTER_ORDER = [
    "get_accuracy", "get_precision", "get_recall", "get_f1_score", "get_r_square_cox_snell",
    "get_r_square_mcfadden", "get_f_test", "get_log_loss", "get_r_square",
    "get_r_square_adjusted", "get_mse", "get_mae", "get_rmse", "get_dunn_index",
    "get_silhoutte_score", "get_intra_correlation", "get_target_correlation",
    "get_check_sparsity", "get_hl_test", "get_mutual_information_classification",
    "get_confusion_matrix", "get_mutual_information_regression", "get_chi_square",
    "get_ks_plot", "get_roc", "get_auc", "get_calibration_curve", "get_residual_plot",
    "get_elbow", "get_skew_check", "get_kurtosis_check", "get_data_relation",
]


@pytest.fixture
def printed():
    with mock.patch("builtins.print") as p:
        yield p


def lines_of(print_mock):
    return [c.args[0] for c in print_mock.call_args_list]


def frame(rows=3, cols=2):
    return pd.DataFrame(np.arange(rows * cols, dtype=float).reshape(rows, cols),
                        columns=[f"c{i}" for i in range(cols)])


# ------------------------------------------------------------------ construction

def test_no_argument_construction():
    r = ValidationRoutine()
    for name in ("predicted", "predicted_probability", "actual"):
        value = getattr(r, name)
        assert isinstance(value, np.ndarray) and value.shape == () and value.item() is None
    for name in ("two_class_probability", "weight", "data", "sample1", "sample2",
                 "cluster_centroids", "cluster_k_values", "cluster_k_iteration",
                 "no_of_features"):
        assert getattr(r, name) is None, name
    assert (r.correlation_threshold, r.probability_threshold, r.vif_factor) == (0.8, 0.5, 5)
    assert type(r.vif_factor) is int and type(r.correlation_threshold) is float
    assert r.detect_type == "auto-2"
    assert r.cluster_train is True and r.markdown_report is True and r.print_report is False
    assert not hasattr(r, "target_type") and not hasattr(r, "cat_columns")
    assert list(vars(r)) == [
        "predicted", "predicted_probability", "two_class_probability", "actual", "weight",
        "data", "sample1", "sample2", "cluster_centroids", "cluster_k_values", "cluster_train",
        "cluster_k_iteration", "no_of_features", "correlation_threshold",
        "probability_threshold", "vif_factor", "detect_type", "markdown_report", "print_report"]


@pytest.mark.parametrize("data, expected", [
    (frame(4, 13), 13),
    (pd.Series([1, 2, 3]), None),
    (np.arange(3), None),
    ([[1, 2], [3, 4]], None),
    (np.zeros((3, 2)), 2),
])
def test_feature_count(data, expected):
    assert BaseRoutine(data=data).no_of_features == expected


def test_zero_column_frame_leaves_no_feature_count():
    r = BaseRoutine(data=pd.DataFrame(index=range(5)))
    assert not hasattr(r, "no_of_features")


def test_arrays_are_copies_and_other_inputs_are_kept_as_given():
    predicted = pd.Series([3, 1, 2], index=[10, 20, 30], name="p")
    data = frame()
    probabilities = pd.DataFrame({"0": [0.2, 0.7], "1": [0.8, 0.3]})
    r = ValidationRoutine(predicted=predicted, data=data, two_class_probability=probabilities)
    predicted.iloc[0] = 99
    assert isinstance(r.predicted, np.ndarray) and r.predicted.tolist() == [3, 1, 2]
    assert r.data is data and r.two_class_probability is probabilities


def test_positional_order_matches_keywords():
    a, b, c, d = [1], [2], [3], frame()
    by_position = BaseRoutine(a, b, c, d)
    by_name = BaseRoutine(predicted=a, actual=b, weight=c, data=d)
    assert by_position.predicted.tolist() == by_name.predicted.tolist() == [1]
    assert by_position.actual.tolist() == [2] and by_position.weight is c
    assert by_position.data is d and by_position.no_of_features == 2


@pytest.mark.parametrize("args, kwargs", [
    ((), {"predictions": [1]}),
    (tuple(range(19)), {}),
    (([1],), {"predicted": [1]}),
])
def test_bad_constructor_calls_raise_type_error(args, kwargs):
    with pytest.raises(TypeError):
        ValidationRoutine(*args, **kwargs)


def test_classes_and_documentation():
    assert BaseRoutine.__bases__ == (object,)
    assert ValidationRoutine.__bases__ == (BaseRoutine,)
    assert BaseRoutine.__doc__ is None
    doc = BaseRoutine.__init__.__doc__.split("\n")
    assert doc[:3] == ["Initialize the object with values required for functions", "",
                       ":param predicted: DataSeries - Binary Values that are predicted by the model"]
    assert doc[-1] == (":param print_report: Boolean - (True/False) Whether the report should be "
                       "printed using default print statements")
    assert len(doc) == 17 and not any("vif_factor" in d or "threshold" in d for d in doc)
    methods = [n for n in vars(BaseRoutine) if not n.startswith("__")]
    assert methods == GETTER_ORDER
    assert [n for n in vars(ValidationRoutine) if not n.startswith("__")] == [
        "logistic_review", "linear_review", "tree_review"]
    assert not hasattr(BaseRoutine(), "linear_review")


def test_module_binds_its_names_in_import_order():
    names = [n for n in vars(rc) if not n.startswith("__")]
    expected = ["np", "logistic_routine", "linear_routine", "tree_routine",
                "calibration_curve_plot", "roc", "auc", "ks_chart", "elbow", "residual_plot",
                "data_relation", "confusion_matrix", "accuracy", "precision", "recall",
                "f1_score", "log_loss", "r_square", "r_square_adjusted", "check_sparsity",
                "check_correlation", "r_square_cox_snell", "r_square_mcfadden", "f_test", "mse",
                "mae", "rmse", "dunn_index", "silhoutte_score", "chi_square", "hl_test",
                "kurtosis_check", "skew_check", "mutual_information_classification",
                "mutual_information_regression", "correlation_with_target", "find_columns_type",
                "BaseRoutine", "ValidationRoutine"]
    assert names == expected
    import quorvia.validations.graphs as graphs
    import quorvia.validations.stats as stats
    assert rc.auc is graphs.auc and rc.accuracy is stats.accuracy


# ------------------------------------------------------------------ getter protocol

@pytest.mark.parametrize("getter, func, args, lines", PROTOCOL, ids=[p[0] for p in PROTOCOL])
def test_failure_prints_each_missing_input_in_order(getter, func, args, lines, printed):
    r = BaseRoutine()
    r.target_type = "numeric"
    with mock.patch(f"{MOD}.{func}", side_effect=ValueError("boom")):
        assert getattr(r, getter)() is None
    assert lines_of(printed) == lines


@pytest.mark.parametrize("getter, func, args, lines", PROTOCOL, ids=[p[0] for p in PROTOCOL])
def test_success_returns_result_of_call_with_attributes_in_order(getter, func, args, lines,
                                                                  printed):
    r = BaseRoutine()  # every input missing: a normal return still prints nothing
    r.target_type = "categorical"
    result = object()
    with mock.patch(f"{MOD}.{func}", return_value=result) as f:
        assert getattr(r, getter)() is result
    call = f.call_args
    assert call.kwargs == {}
    assert len(call.args) == len(args)
    for got, name in zip(call.args, args):
        assert got is getattr(r, name), name
    printed.assert_not_called()


# value held by the attribute, and whether its line is printed
MISSING = [
    ("rows", np.array([1.0, 2.0]), False),
    ("no rows", np.array([]), True),
    ("empty frame", pd.DataFrame(), True),
    ("frame without columns", pd.DataFrame(index=range(3)), False),
    ("None", None, True),
    ("0-d None", np.array(None), True),
    ("0-d number", np.array(5), False),
    ("list", [], False),
    ("number", 3, False),
]


@pytest.mark.parametrize("label, value, shown", MISSING, ids=[m[0] for m in MISSING])
def test_what_counts_as_missing(label, value, shown, printed):
    # An input that is not missing leaves the failure to the error's own words
    # (an error without a message is named by its type).
    r = BaseRoutine(predicted=[1, 0], actual=[1, 1])
    r.actual = value
    with mock.patch(f"{MOD}.accuracy", side_effect=TypeError):
        assert r.get_accuracy() is None
    assert lines_of(printed) == ([line("Accuracy", "actual", ACT)] if shown
                                 else ["Accuracy -> could not be computed: TypeError"])


def test_only_missing_inputs_are_reported(printed):
    r = BaseRoutine(predicted=[], actual=[1, 0])
    with mock.patch(f"{MOD}.recall", side_effect=ZeroDivisionError):
        assert r.get_recall() is None
    assert lines_of(printed) == [line("Recall", "prediction", PRED)]


def test_patching_takes_effect_at_the_next_call_and_nothing_is_remembered(printed):
    r = BaseRoutine(predicted=[1], actual=[1])
    with mock.patch(f"{MOD}.mse", return_value=1.5):
        assert r.get_mse() == 1.5
    with mock.patch(f"{MOD}.mse", return_value=2.5):
        assert r.get_mse() == 2.5
    r.actual = None
    with mock.patch(f"{MOD}.mse", side_effect=ValueError):
        r.get_mse()
        r.get_mse()
    assert lines_of(printed) == [line("Mean squared error", "actual", ACT)] * 2


def test_unbound_name_is_an_ordinary_failure(printed, monkeypatch):
    monkeypatch.delattr(rc, "rmse")
    assert BaseRoutine(predicted=[1], actual=[1]).get_rmse() is None
    assert lines_of(printed) == [
        "Root mean squared error -> could not be computed: name 'rmse' is not defined"]


def test_print_is_looked_up_when_the_line_is_written():
    seen = []
    with mock.patch.object(builtins, "print", side_effect=lambda *a: seen.append(a)):
        with mock.patch(f"{MOD}.mae", side_effect=ValueError):
            BaseRoutine().get_mae()
    assert seen == [(l,) for l in pa("Mean absolute error")]


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
def test_interrupts_pass_through_unprinted(error, printed):
    with mock.patch(f"{MOD}.accuracy", side_effect=error):
        with pytest.raises(error):
            BaseRoutine().get_accuracy()
    printed.assert_not_called()


def test_deleted_attribute_escapes_from_the_fallback_test(printed):
    r = BaseRoutine(actual=[1])
    del r.predicted
    with mock.patch(f"{MOD}.accuracy", return_value=1.0):
        with pytest.raises(AttributeError):
            r.get_accuracy()
    printed.assert_not_called()


def test_r_square_adjusted_without_feature_count(printed):
    r = BaseRoutine(predicted=[1.0, 2.0], actual=[1.0, 2.5], data=pd.DataFrame(index=[0, 1]))
    with mock.patch(f"{MOD}.r_square_adjusted", return_value=0.3) as f:
        assert r.get_r_square_adjusted() is None
    f.assert_not_called()
    assert lines_of(printed) == [
        "R square adjusted -> could not be computed: 'BaseRoutine' object has no attribute "
        "'no_of_features'"]
    r.no_of_features = 4
    with mock.patch(f"{MOD}.r_square_adjusted", return_value=0.3) as f:
        assert r.get_r_square_adjusted() == 0.3
    assert f.call_args.args[2] == 4


# ------------------------------------------------------------------ departures

F1 = "F test -> Parameter Missing :Sample1 - data Series"
F2 = "F test -> Parameter Missing :Sample2 - data Series"


F_FAILED = "F test -> could not be computed: samples do not suit the test"


@pytest.mark.parametrize("sample1, sample2, expected", [
    (None, None, [F1]),
    (None, [1.0], [F1]),
    (np.array(None), None, [F1]),
    ([1.0, 2.0], None, [F2]),
    (pd.Series([1.0, 2.0]), None, [F2]),
    (pd.Series([], dtype=float), pd.Series([1.0]), [F_FAILED]),
    ([], [1.0, 2.0], [F_FAILED]),
    (np.array([]), np.array(None), [F2]),
    ("text", 3, [F_FAILED]),
])
def test_f_test_reports_at_most_the_first_missing_sample(sample1, sample2, expected, printed):
    r = BaseRoutine(sample1=sample1, sample2=sample2)
    with mock.patch(f"{MOD}.f_test", side_effect=ValueError("samples do not suit the test")) as f:
        assert r.get_f_test() is None
    assert f.call_args.args[0] is sample1 and f.call_args.args[1] is sample2
    assert lines_of(printed) == expected


ELBOW_DATA = line("Elbow Plot", "data", "Data used for training")
ELBOW_K = "Elbow Plot -> Parameter Missing : cluster_k_values - K values for the model"
ELBOW_IT = ("Elbow Plot -> Parameter Missing : cluster_k_iteration - Respective k iteration "
            "values")


ELBOW_FAILED = "Elbow Plot -> could not be computed: too few rows to cluster"


@pytest.mark.parametrize("data, train, kvalues, iterations, expected", [
    (None, True, None, None, [ELBOW_DATA]),
    (frame(), True, None, None, [ELBOW_FAILED]),
    (frame(), False, None, [1.0], [ELBOW_K]),
    (frame(), False, None, None, [ELBOW_K, ELBOW_IT]),
    (None, False, None, None, [ELBOW_DATA, ELBOW_K, ELBOW_IT]),
    (None, False, [1, 2], [3.0], [ELBOW_DATA]),
    (frame(), 0, [1], None, [ELBOW_IT]),
    (frame(), None, None, None, [ELBOW_FAILED]),
])
def test_elbow_failure_lines(data, train, kvalues, iterations, expected, printed):
    r = BaseRoutine(data=data, cluster_train=train, cluster_k_values=kvalues,
                    cluster_k_iteration=iterations)
    with mock.patch(f"{MOD}.elbow", side_effect=ValueError("too few rows to cluster")) as f:
        assert r.get_elbow() is None
    assert f.call_args.args == (data, train, kvalues, iterations)
    assert lines_of(printed) == expected


def test_elbow_comparison_without_a_truth_value_escapes(printed):
    r = BaseRoutine(data=frame(), cluster_train=False, cluster_k_values=np.array([1, 2]))
    with mock.patch(f"{MOD}.elbow", side_effect=ValueError):
        with pytest.raises(ValueError):
            r.get_elbow()


def typing_result(categorical):
    return mock.Mock(return_value=(categorical, ["num"]))


@pytest.mark.parametrize("detect_type, typing_args", [
    ("datatype", ()),
    ("auto-2", (2,)),
    ("auto-4", (4,)),
    ("7", (7,)),
])
def test_chi_square_types_columns_then_tabulates(detect_type, typing_args, printed):
    data = frame()
    r = BaseRoutine(data=data, detect_type=detect_type)
    r.cat_columns = ["set by hand"]
    table = object()
    with mock.patch(f"{MOD}.find_columns_type", typing_result(["c0"])) as typing, \
            mock.patch(f"{MOD}.chi_square", return_value=table) as chi:
        assert r.get_chi_square() is table
    assert typing.call_args.args == (data,) + typing_args
    assert chi.call_args.args[0] is data and chi.call_args.args[1] == ["c0"]
    assert r.cat_columns == ["c0"]
    printed.assert_not_called()


@pytest.mark.parametrize("detect_type, why", [
    ("auto", "invalid literal for int() with base 10: 'auto'"),
    ("auto-x", "invalid literal for int() with base 10: 'x'"),
    (5, "'int' object has no attribute 'split'"),
])
def test_chi_square_with_unusable_detection_mode_keeps_columns(detect_type, why, printed):
    r = BaseRoutine(data=frame(), detect_type=detect_type)
    r.cat_columns = ["kept"]
    with mock.patch(f"{MOD}.chi_square", return_value="table"):
        assert r.get_chi_square() is None
    assert r.cat_columns == ["kept"]
    assert lines_of(printed) == ["Chi square -> could not be computed: " + why]


def test_chi_square_failure_after_typing_keeps_new_columns(printed):
    r = BaseRoutine(data=frame())
    with mock.patch(f"{MOD}.find_columns_type", typing_result(["c1"])), \
            mock.patch(f"{MOD}.chi_square", side_effect=ValueError("columns share no row")):
        assert r.get_chi_square() is None
    assert r.cat_columns == ["c1"]
    assert lines_of(printed) == ["Chi square -> could not be computed: columns share no row"]


@pytest.mark.parametrize("typing_value", [(["a"],), (["a"], ["b"], ["c"])])
def test_chi_square_needs_exactly_two_lists(typing_value, printed):
    r = BaseRoutine(data=frame())
    with mock.patch(f"{MOD}.find_columns_type", return_value=typing_value):
        assert r.get_chi_square() is None
    assert not hasattr(r, "cat_columns")


def test_chi_square_without_data(printed):
    r = BaseRoutine()
    assert r.get_chi_square() is None
    assert lines_of(printed) == [line("Chi square", "data", "used as features for model")]
    assert not hasattr(r, "cat_columns")


def test_target_correlation_needs_target_type(printed):
    r = BaseRoutine(data=frame(), actual=[1, 2, 3])
    with mock.patch(f"{MOD}.correlation_with_target", return_value="table") as f:
        assert r.get_target_correlation() is None
        f.assert_not_called()
        # what the attribute is, who sets it and the two values it takes
        assert lines_of(printed) == [
            'Correlation with Target -> could not be computed: target_type is not set: a report sets it '
            '("numeric" in linear_review, "categorical" in logistic_review and tree_review); before any '
            'report has run, set it on the routine object to "numeric" or "categorical"']
        r.target_type = "numeric"
        assert r.get_target_correlation() == "table"
    assert f.call_args.args[2:] == ("auto-2", "numeric", 0.5, 0.8)
    assert len(printed.call_args_list) == 1


def test_intra_correlation_passes_thresholds(printed):
    r = BaseRoutine(data=frame(), actual=[1, 2, 3])
    with mock.patch(f"{MOD}.check_correlation", return_value={}) as f:
        r.get_intra_correlation()
    assert f.call_args.args[2:] == (0.8, 5)


# ------------------------------------------------------------------ entry points

@pytest.mark.parametrize("method, dispatcher", [
    ("logistic_review", "logistic_routine"),
    ("linear_review", "linear_routine"),
    ("tree_review", "tree_routine"),
])
def test_entry_points_hand_the_object_to_their_dispatcher(method, dispatcher):
    r = ValidationRoutine()
    with mock.patch(f"{MOD}.{dispatcher}", return_value="ignored") as d:
        assert getattr(r, method)() is None
    d.assert_called_once_with(r)
    with mock.patch(f"{MOD}.{dispatcher}", side_effect=OSError("disk full")):
        with pytest.raises(OSError):
            getattr(r, method)()


@pytest.mark.parametrize("print_report, markdown_report, ran", [
    (False, False, []),
    (True, False, ["print_report"]),
    (False, True, ["markdown_report"]),
    (True, True, ["print_report", "markdown_report"]),
    (False, 1, ["markdown_report"]),
    (1.0, "yes", ["print_report"]),
    (None, "True", []),
])
@pytest.mark.parametrize("family", ["linear_review", "logistic_review", "tree_review"])
def test_dispatch_follows_the_report_switches(family, print_report, markdown_report, ran):
    module = f"quorvia.validations.routines.{family}"
    r = ValidationRoutine(print_report=print_report, markdown_report=markdown_report)
    calls = []
    with mock.patch(f"{module}.print_report", side_effect=lambda o: calls.append("print_report")), \
            mock.patch(f"{module}.markdown_report",
                       side_effect=lambda o: calls.append("markdown_report")):
        assert getattr(r, family)() is None
    assert calls == ran


def test_console_failure_stops_the_markdown_report():
    module = "quorvia.validations.routines.tree_review"
    r = ValidationRoutine(print_report=True)
    with mock.patch(f"{module}.print_report", side_effect=KeyError("x")), \
            mock.patch(f"{module}.markdown_report") as md:
        with pytest.raises(KeyError):
            r.tree_review()
    md.assert_not_called()


# ------------------------------------------------------------------ loading and bad input

def run_python(code):
    import subprocess
    import sys

    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300, env={**__import__("os").environ, "MPLBACKEND": "Agg"})


def test_a_missing_name_makes_the_load_fail():
    done = run_python(
        "import quorvia.validations.stats as s\n"
        "del s.f_test\n"
        "try:\n"
        "    import quorvia.validations.routines.routine_core\n"
        "except ImportError as e:\n"
        "    print('refused:', e)\n")
    assert done.returncode == 0, done.stderr
    assert "refused: cannot import name 'f_test' from 'quorvia.validations.stats'" in done.stdout


BAD_INPUTS = r'''
import numpy as np, pandas as pd, warnings
from unittest import mock
warnings.simplefilter("ignore")
from quorvia.validations.routines import ValidationRoutine
getters = [n for n in vars(ValidationRoutine.__mro__[1]) if n.startswith("get_")]
values = {
    "none": None,
    "empty": pd.DataFrame(),
    "ragged": [[1, 2], [3]],
    "nan": pd.DataFrame({"a": [np.nan] * 4, "b": [np.nan] * 4}),
    "object": pd.DataFrame({"a": ["x", "y", "z", "w"], "b": [object()] * 4}),
}
for label, value in values.items():
    r = ValidationRoutine(predicted=None if label == "ragged" else value, actual=value,
                          data=value, predicted_probability=value,
                          two_class_probability=value, sample1=value, sample2=value,
                          cluster_centroids=value, weight=value)
    r.target_type = "numeric"
    for name in getters:
        try:
            with mock.patch("builtins.print"):
                getattr(r, name)()
        except Exception as e:  # an ordinary Python error is acceptable, a crash is not
            pass
print("survived")
'''


def test_bad_input_never_crashes_the_interpreter():
    done = run_python(BAD_INPUTS)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.strip().endswith("survived")


# ---------------------------------------------------------------- signatures, help, argument errors

ROUTINE_TWIN = '''
class BaseRoutine:
    def __init__(self, predicted=None, actual=None, weight=None, data=None,
                 predicted_probability=None, two_class_probability=None, sample1=None,
                 sample2=None, cluster_centroids=None, correlation_threshold=0.8,
                 probability_threshold=0.5, vif_factor=5, detect_type="auto-2",
                 cluster_k_values=None, cluster_k_iteration=None, cluster_train=True,
                 markdown_report=True, print_report=False):
        pass
''' + "".join(f"    def {name}(self):\n        pass\n" for name in GETTER_ORDER) + '''
class ValidationRoutine(BaseRoutine):
    def logistic_review(self):
        pass
    def linear_review(self):
        pass
    def tree_review(self):
        pass
'''


@pytest.fixture(scope="module")
def twin():
    """The routine classes written in Python, with the same parameter lists."""
    namespace = {"__name__": MOD}
    exec(ROUTINE_TWIN, namespace)
    namespace["BaseRoutine"].__init__.__doc__ = BaseRoutine.__init__.__doc__
    return namespace


def test_signatures_are_those_of_the_python_classes(twin):
    for ours, theirs in [(BaseRoutine, twin["BaseRoutine"]),
                         (ValidationRoutine, twin["ValidationRoutine"])]:
        assert inspect.signature(ours) == inspect.signature(theirs)
        for name in [n for n in vars(theirs) if not n.startswith("__")] + ["__init__"]:
            assert inspect.signature(getattr(ours, name)) == inspect.signature(getattr(theirs, name))
    assert list(inspect.signature(ValidationRoutine).parameters)[:2] == ["predicted", "actual"]
    assert inspect.signature(ValidationRoutine().get_accuracy).parameters == {}


def test_help_reads_as_for_the_python_classes(twin):
    for name in ("BaseRoutine", "ValidationRoutine"):
        text = pydoc.plaintext.document(getattr(rc, name))
        assert text == pydoc.plaintext.document(twin[name])
        assert "pybind11" not in text and "(...)" not in text


@pytest.mark.parametrize("call", [
    lambda c: c["ValidationRoutine"](prediction=[1]),
    lambda c: c["ValidationRoutine"](*range(19)),
    lambda c: c["BaseRoutine"]([1], predicted=[1]),
    lambda c: c["ValidationRoutine"](vif_factor=3, threshold=0.1),
    lambda c: c["ValidationRoutine"]().get_accuracy([1]),
    lambda c: c["ValidationRoutine"]().get_f_test(sample1=[1]),
    lambda c: c["ValidationRoutine"].get_chi_square(),
    lambda c: c["ValidationRoutine"]().linear_review(True),
    lambda c: c["BaseRoutine"].__init__(),
], ids=["unknown keyword", "19 positional", "given twice", "unknown among known",
        "getter with an argument", "getter with a keyword", "getter without self",
        "entry point with an argument", "__init__ without self"])
def test_wrong_calls_raise_the_interpreters_own_message(twin, call):
    with pytest.raises(TypeError) as expected:
        call(twin)
    with pytest.raises(TypeError) as got:
        call(vars(rc))
    assert str(got.value) == str(expected.value)
    assert "\n" not in str(got.value) and "incompatible" not in str(got.value)


def test_an_unknown_keyword_names_the_constructor_and_the_keyword():
    with pytest.raises(TypeError) as raised:
        ValidationRoutine(prediction=np.arange(100_000), actual=np.arange(100_000))
    assert str(raised.value) == "BaseRoutine.__init__() got an unexpected keyword argument 'prediction'"


# ------------------------------------------------------------------ failures no missing input explains

def test_the_lengths_that_differ_are_said():
    r = BaseRoutine(predicted=[1, 0] * 85 + [1], actual=[1] * 161)
    with mock.patch("builtins.print") as printed:
        assert r.get_accuracy() is None
    assert lines_of(printed) == [
        "Accuracy -> could not be computed: predicted and actual differ in length: 171 and 161"]


# getter, its function, the object's settings: all inputs present, unusable together
UNSUITED = [
    ("get_mse", "mse", dict(predicted=["a", "b", "c"], actual=[1.0, 2.0, 3.0])),
    ("get_precision", "precision", dict(predicted=[0, 1, 2, 1], actual=[0, 1, 2, 2])),
    ("get_log_loss", "log_loss", dict(predicted=[0.2, 0.7, 0.9], actual=[0, 1, 2])),
    ("get_r_square", "r_square", dict(predicted=[1.0, 2.0], actual=[1.0, 2.0, 3.0])),
    ("get_skew_check", "skew_check", dict(data="a text where a table is needed")),
    ("get_mutual_information_regression", "mutual_information_regression",
     dict(data=pd.DataFrame({"a": ["u", "v", "w", "x", "y"]}), actual=[1.0, 2.0, 3.0, 4.0, 5.0])),
    ("get_r_square_cox_snell", "r_square_cox_snell",
     dict(weight=np.array([0.5, 1.0]), data=pd.DataFrame({"a": [1.0, 2.0, 3.0]}), actual=[0, 1, 1])),
]


@pytest.mark.parametrize("getter, function, settings", UNSUITED, ids=[u[0] for u in UNSUITED])
def test_a_failure_no_missing_input_explains_is_told_in_the_errors_own_words(getter, function,
                                                                              settings, printed):
    r = ValidationRoutine(**settings)
    assert getattr(r, getter)() is None
    _, bound, arguments, missing_lines = next(p for p in PROTOCOL if p[0] == getter)
    assert bound == function
    with pytest.raises(Exception) as raised:
        getattr(rc, function)(*[getattr(r, a) for a in arguments])
    title = missing_lines[0].split(" -> ")[0]
    assert lines_of(printed) == ["%s -> could not be computed: %s" % (title, raised.value)]


def test_a_message_over_several_lines_is_told_on_one(printed):
    r = BaseRoutine(predicted=[1.0], actual=[1.0])
    with mock.patch(f"{MOD}.mae", side_effect=ValueError("first line\nsecond line\n")):
        assert r.get_mae() is None
    assert lines_of(printed) == ["Mean absolute error -> could not be computed: first line second line"]


def test_target_correlation_of_a_numpy_table(printed):
    r = ValidationRoutine(data=np.ones((5, 2)), actual=[1.0, 2.0, 3.0, 4.0, 5.0])
    r.target_type = "numeric"
    assert r.get_target_correlation() is None
    assert lines_of(printed) == [
        "Correlation with Target -> could not be computed: 'numpy.ndarray' object has no attribute "
        "'columns'"]


def test_an_interrupt_is_no_reason_and_passes_through(printed):
    r = BaseRoutine(predicted=[1.0], actual=[1.0])
    with mock.patch(f"{MOD}.mse", side_effect=KeyboardInterrupt):
        with pytest.raises(KeyboardInterrupt):
            r.get_mse()
    printed.assert_not_called()
