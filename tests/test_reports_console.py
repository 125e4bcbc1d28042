"""Console validation reports of the three model families, pinned line by line
on routine objects whose getters return fixed results."""
import importlib
from unittest import mock

import pytest

from reports_support import (
    BOLD,
    CLASSIFICATION_CHARTS,
    MODULES,
    PLAIN,
    REGRESSION_CHARTS,
    SEPARATOR,
    Recorder,
    chi_table,
    classification_results,
    console,
    mi_table,
    regression_results,
    routine,
    target_table,
)

SUMMARY = (
    "A summary of table is generated below that recommends some columns to be removed which "
    "performs different test based on the type of variables and relation between them"
)
CHI_LEAD = (
    "4. The chi square scores between the categorical columns are listed below. If the score is "
    "below 0.05, the features are dependant on each other and can be removed"
)
LEAD_PHASE2 = (
    "This phase provides a quantitative measure of agreement between the prediction and the "
    "real observation"
)
MI_TEXT = (
    "Mutual information is calculated between two variables and measures the reduction in "
    "uncertainty for one variable given a known value of the other variable. The known variable "
    "will be the features in the model and the other variable will be the actual target"
)
KS_TEXT = (
    "The K-S statistic plot, or the Kolmogorov Smirnov statistic plot, is a plot that tells you "
    "whether the model gets confused when it comes to predicting the different labels in your "
    "dataset."
)
KS_ADVICE = (
    "When the K-S value drops below 0.1, it indicates that the model's fit is not significant in "
    "distinguishing classes. It is recommended to hypertune or try other modelling approaches."
)
ROC_TEXT = (
    "The Receiver Operator Characteristic (ROC) curve is an evaluation metric for binary "
    "classification problems. It is a probability curve that plots the TPR against FPR at various "
    "threshold values and essentially separates the \u2018signal\u2019 from the \u2018noise\u2019."
)
ROC_ADVICE = (
    "Recommendation : It is recommended that curves should not be closer to the baseline "
    "diagonal. If it's closer then the model will not be accurate"
)
AUC_TEXT = (
    "The Area Under the Curve (AUC) is the measure of the ability of a classifier to distinguish "
    "between classes and is used as a summary of the ROC curve."
)
AUC_ADVICE = (
    "Recommendation : It is recommended to have the AUC in range of 0.5 to 1 and if so there is a "
    "high chance that the classifier will be able to distinguish the positive class values from "
    "the negative class values."
)
AUC_TIPS = (
    "Tips : When AUC=0.5, the classifier is either predicting random class or constant class for "
    "all the data points.        "
)
SPARSE_TAIL = (
    " has more than 40 percentage missing values. These columns are sparse and it is recommended "
    "to remove these columns"
)
PEARSON_TAIL = (
    " has it's pearson correlation greater than 0.8 with other features .It is recommended to "
    "remove these columns"
)
VIF_TAIL = (
    " has it's vif factor greater than 5 with other features .It is recommended to remove these "
    "columns as there is multicollinearity."
)


def heading(text):
    return BOLD + text + PLAIN


def run(family, results, charts=(), categorical=("smoker", "region", "sex"), **settings):
    rec = Recorder()
    obj = rec.stub(routine(**settings), results, {name: (lambda: "drawn") for name in charts})
    module = importlib.import_module(MODULES[family])
    with console(family, rec, categorical) as typing:
        module.print_report(obj)
    return rec, obj, typing


def stream(rec):
    """Printed lines, getter calls and chart shows, in the order they happened."""
    out = []
    for kind, value in rec.events:
        if kind == "print":
            out.append(" ".join(str(a) for a in value))
        elif kind == "call":
            out.append("call " + value)
        else:
            out.append("show")
    return out


def logistic_expected():
    return [
        heading("Phase 1 : Nature of Data: \n"),
        "call get_check_sparsity",
        "['mean radius', 'smoker']",
        "Sparsity Check :",
        "The columns " + BOLD + "mean radius,smoker" + PLAIN + SPARSE_TAIL,
        "call get_intra_correlation",
        "\nCorrelation Checks :",
        "1. The columns " + BOLD + "mean radius,mean texture" + PLAIN + PEARSON_TAIL,
        "2. The columns " + BOLD + "mean texture" + PLAIN + VIF_TAIL,
        "call get_target_correlation",
        SUMMARY,
        str(target_table(2)),
        CHI_LEAD,
        "call get_chi_square",
        str(chi_table()),
        SEPARATOR,
        heading("Phase 2 : Model Validation \n"),
        LEAD_PHASE2,
        "call get_accuracy",
        "call get_precision",
        "call get_recall",
        "call get_log_loss",
        "call get_r_square_cox_snell",
        "call get_r_square_mcfadden",
        "| Method             |   Result | Generic Recommendation   |\n"
        "|--------------------+----------+--------------------------|\n"
        "| Accuracy           |   0.9123 | >0.7                     |\n"
        "| Precision          |   0.875  | >0.8                     |\n"
        "| Recall             |          | >0.8                     |\n"
        "| Log Loss           |   3.03   | Close to 0               |\n"
        "| R square cox snell |   0.52   | Close to 1               |\n"
        "| R square mcfadden  |   0.61   | Close to 1               |",
        SEPARATOR,
        heading("Phase 3 : Prediction Analysis \n"),
        "Mutual Information Test :",
        MI_TEXT,
        "call get_mutual_information_classification",
        str(mi_table()),
        SEPARATOR,
        heading("Phase 4 : Visualizations"),
        KS_TEXT,
        KS_ADVICE,
        "call get_ks_plot",
        "show",
        ROC_TEXT,
        "\t" + ROC_ADVICE,
        "call get_roc",
        "show",
        AUC_TEXT,
        "\t" + AUC_ADVICE,
        "\t" + AUC_TIPS,
        "call get_auc",
        "show",
    ]


def tree_expected():
    return [
        heading("Phase 1 : Nature of Data: \n"),
        "call get_check_sparsity",
        "Sparsity Check :",
        "The columns " + BOLD + "mean radius,smoker" + PLAIN + SPARSE_TAIL,
        "Correlation Checks :",
        "call get_intra_correlation",
        "Decision trees are by nature immune to multi-collinearity. For example, if you have 2 "
        "features which are 99% correlated, when deciding upon a split the tree will choose only "
        "one of them.",
        "Since boosted trees use individual decision trees, they also are unaffected by "
        "multi-collinearity. However, its a good practice to remove any redundant features from "
        "any dataset used for training, irrespective of the model's algorithm.",
        "1. The columns " + BOLD + "mean radius,mean texture" + PLAIN + PEARSON_TAIL,
        "2. The columns " + BOLD + "mean texture" + PLAIN + VIF_TAIL,
        "call get_target_correlation",
        SUMMARY,
        str(target_table(2)),
        CHI_LEAD,
        "call get_chi_square",
        str(chi_table()),
        SEPARATOR,
        heading("Phase 2 : Model Validation \n"),
        LEAD_PHASE2,
        "call get_accuracy",
        "call get_precision",
        "call get_recall",
        "call get_log_loss",
        "| Method    |   Result | Generic Recommendation   |\n"
        "|-----------+----------+--------------------------|\n"
        "| Accuracy  |   0.9123 | >0.7                     |\n"
        "| Precision |   0.875  | >0.8                     |\n"
        "| Recall    |          | >0.8                     |\n"
        "| Log Loss  |   3.03   | Close to 0               |",
        heading("Phase 3 : Prediction Analysis \n"),
        "Mutual Information Test :",
        MI_TEXT,
        "call get_mutual_information_classification",
        str(mi_table()),
        SEPARATOR,
        SEPARATOR,
        heading("Phase 4 : Visualizations"),
        "1. " + KS_TEXT,
        KS_ADVICE,
        "call get_ks_plot",
        "show",
        "2. " + ROC_TEXT,
        ROC_ADVICE,
        "call get_roc",
        "show",
        "3. " + AUC_TEXT,
        AUC_ADVICE,
        AUC_TIPS,
        "call get_auc",
        "show",
    ]


def linear_expected():
    return [
        heading("Phase 1 : Nature of Data: \n"),
        "call get_check_sparsity",
        "Sparsity Check :",
        "There are no sparse columns in the given data.\n",
        "Distribution checks :",
        "1. Every regression model has an assumption of multivariate normaility.\nMultivariate "
        "normality means that regression requires all its variables to be normal. By having "
        "skewed data we violate the assumption of normality.",
        "Tips :\n\tSkewness is the measure of symmetry or asymmetry of data distribution.\n"
        "\tskewness = 0 : normally distributed.\n"
        "\tskewness > 0 : more weight in the left tail of the distribution.\n"
        "\tskewness < 0 : more weight in the right tail of the distribution.\n"
        "Generic Recommendation : Include features in range of -1.96 to 1.96",
        "call get_skew_check",
        "| Feature      |   Skew |\n"
        "|--------------+--------|\n"
        "| mean texture |   2.5  |\n"
        "| mean radius  |   0.25 |",
        "2. Kurtosis refers to the degree of presence of outliers in the distribution. Kurtosis "
        "is a statistical measure, whether the data is heavy-tailed or light-tailed in a normal "
        "distribution.",
        "Tips: \n\tA large kurtosis value often means that the tails of the distribution are "
        "getting more extreme values than the tail of the normal distribution. This may lead to a "
        "length of 6 or 7 standard deviations from the mean. Similarly, If the kurtosis value is "
        "very low, the tail of the distribution will be less lengthy than the tail of a normal "
        "distribution (less than 3 standard deviations).",
        "Generic Recommendation : Include features in the range of -2 to 2.",
        "call get_kurtosis_check",
        "| Feature     |   Kurtosis |\n"
        "|-------------+------------|\n"
        "| mean radius |       3.75 |",
        "call get_intra_correlation",
        "\nCorrelation Checks :",
        "\tCorrelation is a statistical measure that expresses the extent to which two variables "
        "are linearly related",
        "1. There are no columns in the given data that has pearson correlation greater than 0.8 "
        "between themselves",
        "2. There are no columns in the given data that has VIF factor above  5",
        "call get_target_correlation",
        "3. There are no columns in the given data that has correlation with the target in the "
        "range of -0.1 to 0.1.",
        CHI_LEAD,
        "call get_chi_square",
        str(chi_table()),
        SEPARATOR,
        heading("Phase 2 : Model Validation \n"),
        LEAD_PHASE2,
        "call get_r_square",
        "call get_r_square_adjusted",
        "call get_mse",
        "call get_mae",
        "call get_rmse",
        "| Method                  |   Result | Generic Recommendations   |\n"
        "|-------------------------+----------+---------------------------|\n"
        "| R square                |   0.81   | >0.8                      |\n"
        "| R square adjusted       |   0.79   | >0.8                      |\n"
        "| Mean squared error      |  12.5    | Smaller the better        |\n"
        "| Mean absolute error     |          | Smaller the better        |\n"
        "| Root mean squared error |   3.5355 | Smaller the better        |",
        heading("Phase 3 : Prediction Analysis \n"),
        "Mutual Information Test :",
        "\t" + MI_TEXT,
        "call get_mutual_information_regression",
        str(mi_table()),
        SEPARATOR,
        heading("Phase 4 : Visualizations"),
        "1. A residual plot is a graph that shows the residuals on the vertical axis and the "
        "independent variable on the horizontal axis. The most important assumption of a linear "
        "regression model is that the errors are independent and normally distributed. If the "
        "points in a residual plot are randomly dispersed around the horizontal axis, a linear "
        "regression model is appropriate for the data; otherwise if a pattern is formed, a "
        "nonlinear model is more appropriate.",
        "\tA good distribution has a high density of points close to the centre of distribution "
        "and a low density of points away from the centre and symmetric about the centre",
        "call get_residual_plot",
        "show",
        "2. A relation plot will be useful in finding significant relations between features and "
        "target.",
        "call get_data_relation",
        "show",
    ]


FULL = {
    "logistic": (classification_results, CLASSIFICATION_CHARTS, logistic_expected),
    "tree": (classification_results, CLASSIFICATION_CHARTS, tree_expected),
    "linear": (regression_results, REGRESSION_CHARTS, linear_expected),
}


@pytest.mark.parametrize("family", sorted(FULL))
def test_full_console_report(family):
    results, charts, expected = FULL[family]
    rec, obj, _ = run(family, results(), charts, target_type="numeric" if family != "linear" else "categorical")
    assert stream(rec) == expected()
    # one print call per line; only the VIF sentence without columns has two items
    assert all(len(args) == 1 for kind, args in rec.events if kind == "print"
               and not str(args[0]).startswith("2. There are no"))
    assert obj.target_type == ("numeric" if family == "linear" else "categorical")
    assert obj.cat_columns == ["smoker", "region", "sex"]


@pytest.mark.parametrize("family", sorted(FULL))
def test_target_type_is_set_before_anything_is_printed(family):
    results, charts, _ = FULL[family]
    seen = []
    obj = routine()
    rec = Recorder(on_print=lambda: seen.append(getattr(obj, "target_type", None)))
    rec.stub(obj, results(), {name: (lambda: "drawn") for name in charts})
    with console(family, rec):
        importlib.import_module(MODULES[family]).print_report(obj)
    assert seen[0] == ("numeric" if family == "linear" else "categorical")


@pytest.mark.parametrize("family", sorted(FULL))
def test_empty_checks_quote_the_thresholds(family):
    results, charts, _ = FULL[family]
    values = results()
    values["get_check_sparsity"] = "Empty_list"
    values["get_intra_correlation"] = {"Pearson": "Empty_list", "VIF": "Empty_list",
                                       "Target Correlation": ["ignored"]}
    values["get_target_correlation"] = target_table(0)
    rec, _, _ = run(family, values, charts, correlation_threshold=0.65, vif_factor=10)
    lines = rec.lines
    none_sparse = "There are no sparse columns in the given data."
    assert (none_sparse + "\n" if family == "linear" else none_sparse) in lines
    assert ("1. There are no columns in the given data that has pearson correlation greater than "
            "0.65 between themselves") in lines
    vif = [args for kind, args in rec.events if kind == "print" and "VIF factor above" in str(args[0])]
    assert vif == [("2. There are no columns in the given data that has VIF factor above ", 10)]
    assert "2. There are no columns in the given data that has VIF factor above  10" in lines
    assert ("3. There are no columns in the given data that has correlation with the target in the "
            "range of -0.1 to 0.1.") in lines
    assert SUMMARY not in lines
    assert not any("ignored" in line for line in lines)


@pytest.mark.parametrize("family", sorted(FULL))
def test_column_lists_are_joined_without_blanks_and_never_formatted(family):
    results, charts, _ = FULL[family]
    values = results()
    values["get_intra_correlation"] = {"Pearson": ["a", "b{}"], "VIF": ["c", "d"],
                                       "Target Correlation": "Empty_list"}
    rec, _, _ = run(family, values, charts, correlation_threshold=0.9)
    assert ("1. The columns \x1b[1ma,b{}\x1b[0m has it's pearson correlation greater than 0.9 with "
            "other features .It is recommended to remove these columns") in rec.lines
    assert "2. The columns \x1b[1mc,d\x1b[0m" + VIF_TAIL in rec.lines


@pytest.mark.parametrize("family", sorted(FULL))
@pytest.mark.parametrize(
    "categorical, chi_square_runs",
    [(["smoker", "region"], False), (["smoker", "region", "sex"], True)],
)
def test_chi_square_section_needs_three_categorical_columns(family, categorical, chi_square_runs):
    results, charts, _ = FULL[family]
    rec, obj, _ = run(family, results(), charts, categorical=categorical)
    assert ("get_chi_square" in rec.calls) is chi_square_runs
    assert (CHI_LEAD in rec.lines) is chi_square_runs
    lines = rec.lines
    first_separator = lines.index(SEPARATOR)
    if not chi_square_runs:
        # the separator follows the target-correlation output directly
        assert lines[first_separator - 1] == str(target_table(2)) or lines[first_separator - 1].startswith("3.")
    assert obj.cat_columns == categorical


@pytest.mark.parametrize("family", sorted(FULL))
@pytest.mark.parametrize(
    "mode, expected_args",
    [
        ("auto-2", (2,)),
        ("auto-10", (10,)),
        ("x-auto-7", (7,)),
        ("datatype", ()),
    ],
)
def test_detection_mode_chooses_the_column_typing(family, mode, expected_args):
    results, charts, _ = FULL[family]
    rec, obj, typing = run(family, results(), charts, detect_type=mode)
    typing.assert_called_once()
    args = typing.call_args.args
    assert args[0] is obj.data and args[1:] == expected_args
    assert obj.cat_columns == ["smoker", "region", "sex"]


@pytest.mark.parametrize("family", sorted(FULL))
def test_other_detection_mode_keeps_earlier_categorical_columns(family):
    results, charts, _ = FULL[family]
    rec = Recorder()
    obj = rec.stub(routine(detect_type="manual"), results(), {n: (lambda: 1) for n in charts})
    obj.cat_columns = ["smoker", "region"]
    with console(family, rec) as typing:
        importlib.import_module(MODULES[family]).print_report(obj)
    typing.assert_not_called()
    assert obj.cat_columns == ["smoker", "region"]
    assert "get_chi_square" not in rec.calls


@pytest.mark.parametrize("family", sorted(FULL))
def test_chi_square_that_cannot_be_computed_is_said_in_a_sentence(family):
    # With "datatype" the chi-square getter has no threshold to read and returns None.
    results, charts, _ = FULL[family]
    values = results()
    values["get_chi_square"] = None
    rec, _, _ = run(family, values, charts, detect_type="datatype")
    lines = rec.lines
    at = lines.index(CHI_LEAD)
    assert lines[at + 1] == ("The chi square check could not be computed for the categorical "
                             "columns of the given data: its getter gave no result.")
    assert lines[at + 2] == SEPARATOR


NO_RESULT = "its getter gave no result."
NOT_COMPUTED = {
    "get_check_sparsity": ["Sparsity Check :", "The sparsity check could not be computed: " + NO_RESULT],
    "get_intra_correlation": [
        "1. The Pearson correlation check could not be computed: " + NO_RESULT,
        "2. The VIF check could not be computed: " + NO_RESULT],
    "get_target_correlation": [
        "call get_target_correlation",
        "3. The correlation with the target could not be computed: " + NO_RESULT, CHI_LEAD],
}


@pytest.mark.parametrize("family", sorted(FULL))
@pytest.mark.parametrize("getter", sorted(NOT_COMPUTED))
def test_a_check_without_result_is_a_sentence_and_the_report_goes_on(family, getter):
    results, charts, _ = FULL[family]
    values = results()
    values[getter] = None
    rec, obj, _ = run(family, values, charts)
    out = stream(rec)
    expected = NOT_COMPUTED[getter]
    if family == "linear" and getter == "get_check_sparsity":
        expected = [expected[0], expected[1] + "\n"]
    at = out.index(expected[0])
    assert out[at:at + len(expected)] == expected
    assert "None" not in out  # the logistic report's echo of the result is left out too
    assert out[-2:] == ["call " + charts[-1], "show"]
    assert obj.target_type == ("numeric" if family == "linear" else "categorical")


@pytest.mark.parametrize("family", sorted(FULL))
def test_column_names_that_are_not_text_are_written_as_python_writes_them(family):
    results, charts, _ = FULL[family]
    values = results()
    values["get_check_sparsity"] = ["a", 3, (1, "b")]
    rec, _, _ = run(family, values, charts)
    tail = SPARSE_TAIL + ".\n" if family == "linear" else SPARSE_TAIL
    assert "The columns " + BOLD + "a,3,(1, 'b')" + PLAIN + tail in rec.lines


@pytest.mark.parametrize("family", sorted(FULL))
def test_a_chart_without_result_is_a_sentence_and_is_not_shown(family):
    results, charts, _ = FULL[family]
    rec = Recorder()
    drawn = {n: (lambda: "drawn") for n in charts}
    drawn[charts[-1]] = lambda: None
    obj = rec.stub(routine(), results(), drawn)
    with console(family, rec):
        importlib.import_module(MODULES[family]).print_report(obj)
    out = stream(rec)
    assert out[-2:] == ["call " + charts[-1], "The %s could not be drawn: %s" % (
        {"get_auc": "AUC curve", "get_data_relation": "relation plot"}[charts[-1]], NO_RESULT)]
    shown = [c for c in rec.calls if c in charts]
    assert out.count("show") == len(shown) - 1


@pytest.mark.parametrize("family", sorted(FULL))
@pytest.mark.parametrize("mode, error", [("auto", ValueError), ("auto-x", ValueError)])
def test_automatic_mode_without_a_number_fails_at_the_typing(family, mode, error):
    results, charts, _ = FULL[family]
    rec = Recorder()
    obj = rec.stub(routine(detect_type=mode), results(), {n: (lambda: 1) for n in charts})
    with console(family, rec) as typing, pytest.raises(error):
        importlib.import_module(MODULES[family]).print_report(obj)
    typing.assert_not_called()


@pytest.mark.parametrize("family", sorted(FULL))
@pytest.mark.parametrize("typed, error, message", [
    (None, TypeError, "cannot unpack non-iterable NoneType object"),
    ((["smoker"],), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
    ((["smoker"], ["age"], []), ValueError, r"too many values to unpack \(expected 2\)"),
])
def test_typing_result_that_is_not_a_pair_fails_as_unpacking_it_would(family, typed, error,
                                                                     message):
    results, charts, _ = FULL[family]
    rec = Recorder()
    obj = rec.stub(routine(), results(), {n: (lambda: 1) for n in charts})
    with console(family, rec), mock.patch(MODULES[family] + ".find_columns_type",
                                          return_value=typed), \
            pytest.raises(error, match=message):
        importlib.import_module(MODULES[family]).print_report(obj)
    assert not hasattr(obj, "cat_columns")


@pytest.mark.parametrize("family", sorted(FULL))
def test_names_that_utf8_cannot_hold_fail_with_the_interpreters_error(family):
    results, charts, _ = FULL[family]
    values = results()
    values["get_check_sparsity"] = ["caf\udce9"]  # a name decoded with surrogateescape
    rec = Recorder()
    obj = rec.stub(routine(), values, {n: (lambda: 1) for n in charts})
    with console(family, rec), pytest.raises(UnicodeEncodeError, match="surrogates not allowed"):
        importlib.import_module(MODULES[family]).print_report(obj)


@pytest.mark.parametrize("family", sorted(FULL))
def test_other_mode_without_categorical_columns_raises_attribute_error(family):
    results, charts, _ = FULL[family]
    rec = Recorder()
    obj = rec.stub(routine(detect_type="manual"), results(), {n: (lambda: 1) for n in charts})
    with console(family, rec), pytest.raises(AttributeError):
        importlib.import_module(MODULES[family]).print_report(obj)


@pytest.mark.parametrize("family", sorted(FULL))
def test_missing_metrics_and_tables_do_not_stop_the_report(family):
    results, charts, _ = FULL[family]
    values = {k: (None if k.startswith(("get_acc", "get_prec", "get_r_square", "get_m", "get_rmse",
                                          "get_log", "get_recall"))
                  else v) for k, v in results().items()}
    rec, _, _ = run(family, values, charts)
    lines = rec.lines
    assert lines[lines.index("Mutual Information Test :") + 2] == (
        "The mutual information test could not be computed: " + NO_RESULT)
    assert stream(rec)[-1] == "show"
    table = next(line for line in lines if line.startswith("| Method"))
    assert all(row.split("|")[2].strip() == "" for row in table.splitlines()[2:])
