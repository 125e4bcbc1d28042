"""The three enactment runs: what they remove and refit, the report they write
under ./Enacting_Reports (compared with a document built independently with
mdutils), its charts, the notebook display, and the runs' failures."""
import contextlib
import os
import re
from unittest import mock

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from mdutils.mdutils import MdUtils
from sklearn.datasets import load_breast_cancer
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.model_selection import train_test_split
from sklearn.svm import LinearSVC
from sklearn.tree import DecisionTreeClassifier

from quorvia.validations import quorvia_enact as qe
from quorvia.validations.routines import ValidationRoutine

from enact_support import MODULE, frames, linear_setup, logistic_setup
from reports_support import FixedClock

pytestmark = pytest.mark.filterwarnings("ignore::FutureWarning",
                                        "ignore::sklearn.exceptions.ConvergenceWarning")

STAMP = "_05_03_2024__14-07-09"
SPARSE = ("The columns ``{}`` have been removed since they contain more than 40 percentage of "
          "sparse values.")
VIF = "The columns ``{}`` have been removed since they have vif factors above the recommended range"
PEARSON = ("The columns ``{}`` have been removed since they have high correlation between the "
           "features themselves.")
WEAK = ("The columns ``{}`` have been removed since they have very weak correlation with the "
        "target that does not help in the linear relationship of the model.")
WEAK_LINEAR = ("The columns `{}`` have been removed since they have very weak correlation with the "
               "target that does not help in the linear relationship of the model.")
SKEW = "The columns ``{}`` have been removed since their skewness lies outside -1.96 to 1.96."
KURTOSIS = "The columns ``{}`` have been removed since their kurtosis lies outside -2 to 2."
BEFORE = '<img align="left" src="{}" title="Before" width = "450" height = "450"/>'
AFTER = '<img align="left" src="{}" title="After" width = "450" height = "450"/>'

RUNS = {
    "logistic": ("logistic_enact", "Quorvia Enact Report for Logistic Regression",
                 "Logistic_regression_enact_report", ["confusion", "ks", "roc", "auc"]),
    "linear": ("linear_enact", "Quorvia Enact Report for Linear Regression",
               "Linear_regression_enact_report", ["residual"]),
    "tree": ("tree_classification_enact",
             "Quorvia Enact Report for Tree based classification Regression", "Tree_enact_report",
             ["confusion", "ks", "roc", "auc"]),
}
CHART_GETTERS = {"confusion": "get_confusion_matrix", "ks": "get_ks_plot", "roc": "get_roc",
                 "auc": "get_auc", "residual": "get_residual_plot"}
CLASSIFICATION_METRICS = [
    ("get_accuracy", "Accuracy"), ("get_precision", "Precision"), ("get_recall", "Recall"),
    ("get_f1_score", "F1 Score"), ("get_log_loss", "Log loss")]
METRICS = {
    "logistic": CLASSIFICATION_METRICS + [("get_r_square_cox_snell", "R square cox snell"),
                                          ("get_r_square_mcfadden", "R square mcfadden")],
    "tree": CLASSIFICATION_METRICS,
    "linear": [("get_r_square", "R square"), ("get_r_square_adjusted", "R square adjusted"),
               ("get_mse", "Mean squared error"), ("get_mae", "Mean absolute error"),
               ("get_rmse", "Root mena squared error")],
}
STEPS = {
    "logistic": ["remove_columns_sparsity", "remove_columns_correlation"],
    "linear": ["remove_columns_sparsity", "remove_columns_correlation", "remove_skew",
               "remove_kurtosis"],
    "tree": ["remove_columns_sparsity"],
}


# ---------------------------------------------------------------- stand-ins

class Routines:
    """A stand-in routine class for the runs. The first routine made is the
    before routine, the second the after one: their metric getters give
    `values[0]` and `values[1]` (getter -> value, 0.5 when not named); their
    chart getters draw a small titled figure and return the plotting module,
    unless (routine index, getter) is in `failing`, which returns None without
    drawing."""

    def __init__(self, values=({}, {}), failing=()):
        self.values = values
        self.failing = set(failing)
        self.made = []
        self.drawn = []
        script = self

        class Routine:
            def __init__(self, **kwargs):
                self.kwargs = kwargs
                self.index = len(script.made)
                script.made.append(self)

            def __getattr__(self, name):
                if not name.startswith("get_"):
                    raise AttributeError(name)
                if name in CHART_GETTERS.values():
                    return lambda: script.chart(self.index, name)
                return lambda: script.values[self.index].get(name, 0.5)

        self.cls = Routine

    def chart(self, index, getter):
        if (index, getter) in self.failing:
            return None
        plt.figure()
        plt.plot([0, 1, 2], [0, 1, 4])
        plt.title(f"{getter} {index}")
        self.drawn.append((index, getter))
        return plt


def scripted_steps(obj, results):
    """Replaces the object's removal steps with ones that answer `results`
    (step -> result) and narrow the tables by the names they answer."""

    def step(result):
        def run():
            names = []
            if isinstance(result, dict):
                names = [n for v in result.values() if isinstance(v, list) for n in v]
            elif isinstance(result, list):
                names = result
            if names:
                obj.X_train = obj.X_train.drop(columns=names)
                obj.X_test = obj.X_test.drop(columns=names)
            return result
        return run

    for name, result in results.items():
        setattr(obj, name, step(result))


CLEAN = {
    "remove_columns_sparsity": "Empty_list",
    "remove_columns_correlation": {"Pearson": "Empty_list", "VIF": "Empty_list",
                                   "Target Correlation": "Empty_list"},
    "remove_skew": "Empty_list",
    "remove_kurtosis": "Empty_list",
}


def setup_for(run, columns=("a", "b", "c", "d", "e", "f")):
    if run == "linear":
        return linear_setup(columns=columns)
    return logistic_setup(columns=columns)


def enact(run, results, routines, columns=("a", "b", "c", "d", "e", "f"), **settings):
    """Builds an Enact for `run`, scripts its steps, and runs it with the
    stand-in routines; the display is recorded."""
    args = setup_for(run, columns)
    with mock.patch(MODULE + ".datetime", FixedClock):
        obj = qe.Enact(*args, **settings)
    scripted_steps(obj, {k: v for k, v in results.items() if k in STEPS[run]})
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls), \
            mock.patch(MODULE + ".display") as display:
        getattr(obj, RUNS[run][0])()
    return obj, args, display


# ---------------------------------------------------------------- reference documents

def reference_document(tmp_path, title, calls):
    """The document mdutils writes for these calls, built apart from the runs."""
    md = MdUtils(file_name=str(tmp_path / "reference"), title=title)
    for call in calls:
        kind, *rest = call
        if kind == "header":
            md.new_header(level=rest[0], title=rest[1])
        elif kind == "line":
            md.new_line(*rest)
        elif kind == "paragraph":
            md.new_paragraph(rest[0])
    md.create_md_file()
    text = (tmp_path / "reference.md").read_text()
    os.remove(tmp_path / "reference.md")
    return text


def written(folder, run, suffix=STAMP):
    return (folder / "Enacting_Reports" / f"{RUNS[run][2]}{suffix}.md").read_text()


def image(chart, when, suffix=STAMP):
    return f"./Enacting_Reports/{chart}_{when}{suffix}.png"


def pair(chart, suffix=STAMP):
    return ("line", BEFORE.format(image(chart, "before", suffix)) +
            AFTER.format(image(chart, "after", suffix)))


NOTE_NAMES = {"get_recall": "recall", "get_mae": "mean absolute error"}


def metric_lines(run, before, after):
    """The metric lines, then a note for each value a stand-in gave as None
    (the stand-ins give no reason)."""
    lines = [("line", f"``{label}`` : {before.get(g, 0.5)} -> {after.get(g, 0.5)}")
             for g, label in METRICS[run]]
    for g, _ in METRICS[run]:
        for values, model in ((before, "model before the changes"), (after, "refitted model")):
            if g in values and values[g] is None:
                lines.append(("line", f"``Note`` : The {NOTE_NAMES[g]} of the {model} could not be "
                                      f"computed: its getter gave no result."))
    return lines


def visual_section(run, suffix=STAMP):
    calls = [("header", 1, "Visualization change :"), ("header", 2, "Before\\After")]
    if run == "linear":
        return calls + [pair("residual", suffix), ("line",)]
    return calls + [pair("confusion", suffix), pair("ks", suffix), ("line",),
                    pair("roc", suffix), ("line",), pair("auc", suffix), ("line",)]


def listing(folder):
    return sorted(os.listdir(folder / "Enacting_Reports"))


# ---------------------------------------------------------------- the report

@pytest.mark.parametrize("run", sorted(RUNS))
def test_nothing_removed_gives_the_no_change_report(run, in_tmp):
    routines = Routines()
    obj, args, display = enact(run, CLEAN, routines)
    expected = reference_document(in_tmp, RUNS[run][1], [
        ("header", 1, "Recommendations enacted"),
        ("paragraph", "No changes are recommended by Quorvia.")])
    assert written(in_tmp, run) == expected
    # only the before images; no after routine
    charts = RUNS[run][3]
    assert listing(in_tmp) == sorted([f"{RUNS[run][2]}{STAMP}.md"] +
                                     [f"{c}_before{STAMP}.png" for c in charts])
    assert len(routines.made) == 1
    assert routines.drawn == [(0, CHART_GETTERS[c]) for c in charts]
    # shown in the notebook from the written file
    shown = display.call_args.args[0]
    assert display.call_count == 1
    assert shown.filename == f"./Enacting_Reports/{RUNS[run][2]}{STAMP}.md"
    assert shown.data == expected
    # still refitted, on the unchanged tables; the object's model is what fit returned
    assert obj.model is args[4] and obj.model.n_features_in_ == 6
    assert obj.target_type == ("numeric" if run == "linear" else "categorical")


def test_logistic_report_with_every_kind_of_removal(in_tmp):
    before = {"get_accuracy": 0.9627659574468085, "get_recall": None, "get_log_loss": 1.25}
    after = {"get_accuracy": 0.93, "get_recall": 0.12, "get_r_square_mcfadden": -2.0}
    routines = Routines(values=(before, after))
    results = {
        "remove_columns_sparsity": ["a"],
        # the correlation result's entries are reported VIF first, then Pearson
        "remove_columns_correlation": {"Pearson": ["b", "c"], "VIF": ["d"],
                                       "Target Correlation": ["e"]},
    }
    obj, args, display = enact("logistic", results, routines)
    expected = reference_document(in_tmp, RUNS["logistic"][1], [
        ("header", 1, "Recommendations enacted"),
        ("line", SPARSE.format("a")), ("line", VIF.format("d")),
        ("line", PEARSON.format("b,c")), ("line", WEAK.format("e")),
        ("header", 1, "Change in metrics :"),
        *metric_lines("logistic", before, after),
        *visual_section("logistic")])
    assert written(in_tmp, "logistic") == expected
    assert "``Recall`` : None -> 0.12" in expected
    assert listing(in_tmp) == sorted(
        [f"Logistic_regression_enact_report{STAMP}.md"] +
        [f"{c}_{w}{STAMP}.png" for c in RUNS["logistic"][3] for w in ("before", "after")])
    # every linked image is a PNG on disk
    for src in re.findall(r'src="([^"]+)"', expected):
        with open(src, "rb") as fh:
            assert fh.read(8) == b"\x89PNG\r\n\x1a\n"
    assert display.call_count == 1


@pytest.mark.reference
def test_the_routines_the_logistic_run_builds(in_tmp):
    routines = Routines()
    results = {"remove_columns_sparsity": ["a", "f"],
               "remove_columns_correlation": CLEAN["remove_columns_correlation"]}
    obj, (X_train, y_train, X_test, y_test, model), _ = enact("logistic", results, routines)
    before, after = routines.made
    assert list(before.kwargs) == ["predicted", "actual", "predicted_probability",
                                   "two_class_probability", "weight", "data", "markdown_report"]
    assert before.kwargs["predicted"] is obj.prediction
    assert before.kwargs["predicted_probability"] is obj.predicted_probability
    assert before.kwargs["two_class_probability"] is obj.two_class_probability
    assert before.kwargs["weight"] is obj.weight and before.kwargs["data"] is X_test
    assert before.kwargs["actual"] is y_test and before.kwargs["markdown_report"] is False
    assert list(after.kwargs) == list(before.kwargs)
    # the refitted model on the reduced test table
    reduced = X_test.drop(columns=["a", "f"])
    assert list(after.kwargs["data"].columns) == ["b", "c", "d", "e"]
    np.testing.assert_array_equal(after.kwargs["predicted"], model.predict(reduced))
    np.testing.assert_array_equal(after.kwargs["two_class_probability"],
                                  model.predict_proba(reduced))
    np.testing.assert_array_equal(after.kwargs["predicted_probability"],
                                  model.predict_proba(reduced)[:, 1])
    np.testing.assert_array_equal(after.kwargs["weight"], model.coef_.T)
    assert obj.model is model and model.n_features_in_ == 4
    # the caller's tables keep every column
    assert list(X_train.columns) == list(X_test.columns) == list("abcdef")


def test_linear_report_tells_skew_and_kurtosis_removals_with_their_own_reasons(in_tmp):
    routines = Routines(values=({"get_mae": None}, {"get_r_square": 0.25}))
    results = dict(CLEAN, remove_columns_sparsity=["a", "b"], remove_skew=["c"],
                   remove_columns_correlation={"Pearson": "Empty_list", "VIF": "Empty_list",
                                               "Target Correlation": ["d"]},
                   remove_kurtosis=["e"])
    obj, args, _ = enact("linear", results, routines)
    expected = reference_document(in_tmp, RUNS["linear"][1], [
        ("header", 1, "Recommendations enacted"),
        ("line", SPARSE.format("a,b")), ("line", WEAK_LINEAR.format("d")),
        ("line", SKEW.format("c")), ("line", KURTOSIS.format("e")),
        ("header", 1, "Change in metrics :"),
        *metric_lines("linear", {"get_mae": None}, {"get_r_square": 0.25}),
        *visual_section("linear")])
    assert written(in_tmp, "linear") == expected
    before, after = routines.made
    assert list(before.kwargs) == ["predicted", "actual", "data", "markdown_report"]
    assert list(after.kwargs) == ["predicted", "actual", "weight", "data", "markdown_report"]
    np.testing.assert_array_equal(after.kwargs["weight"], obj.model.coef_)
    assert list(obj.X_train.columns) == ["f"]


def test_tree_report_with_a_sparse_removal(in_tmp):
    routines = Routines()
    enact("tree", {"remove_columns_sparsity": ["c1", "c2"]}, routines,
          columns=("c1", "c2", "x", "y"))
    expected = reference_document(in_tmp, RUNS["tree"][1], [
        ("header", 1, "Recommendations enacted"), ("line", SPARSE.format("c1,c2")),
        ("header", 1, "Change in metrics :"), *metric_lines("tree", {}, {}),
        *visual_section("tree")])
    assert written(in_tmp, "tree") == expected


@pytest.mark.parametrize("run, results, sentences", [
    # a check that could not be computed says so; nothing was removed for it
    # (the scripted steps give no reason)
    ("tree", {"remove_columns_sparsity": None},
     ["The sparsity check could not be computed on the given data (the check gave no result), "
      "so no column was removed for it."]),
    ("linear", dict(CLEAN, remove_skew=None, remove_kurtosis=None),
     ["The skew check could not be computed on the given data (the check gave no result), so no "
      "column was removed for it.",
      "The kurtosis check could not be computed on the given data (the check gave no result), so "
      "no column was removed for it."]),
    ("logistic", dict(CLEAN, remove_columns_correlation={
        "Pearson": None, "VIF": "Empty_list", "Target Correlation": None}),
     ["The Pearson correlation check could not be computed on the given data (the check gave no "
      "result), so no column was removed for it.",
      "The correlation with the target check could not be computed on the given data (the check "
      "gave no result), so no column was removed for it."]),
    # an empty list names no column: no sentence
    ("linear", dict(CLEAN, remove_skew=[]), []),
])
def test_a_check_that_failed_becomes_a_sentence(run, results, sentences, in_tmp):
    enact(run, results, Routines())
    expected = reference_document(in_tmp, RUNS[run][1], [
        ("header", 1, "Recommendations enacted"), *[("line", s) for s in sentences],
        ("paragraph", "No changes are recommended by Quorvia.")])
    assert written(in_tmp, run) == expected


@pytest.mark.parametrize("names, sentence", [
    # ordinary names stand in the code span as they are
    (["mean_radius", "a*b", "[x]"], SPARSE.format("mean_radius,a*b,[x]")),
    # names that could end the span or read as HTML: an escaped <code> element
    (["<img src=x onerror=alert(1)>", "b"],
     "The columns <code>&lt;img src=x onerror=alert(1)&gt;,b</code> have been removed since they "
     "contain more than 40 percentage of sparse values."),
    (["a`b"], "The columns <code>a\\`b</code> have been removed since they contain more than 40 "
              "percentage of sparse values."),
    # labels that are not text are shown by their text
    ([3, 7.5], SPARSE.format("3,7.5")),
])
def test_column_names_are_escaped_in_the_sentences(names, sentence, in_tmp):
    routines = Routines()
    columns = [*names, "keep 1", "keep 2"]
    enact("tree", {"remove_columns_sparsity": names}, routines, columns=columns)
    lines = written(in_tmp, "tree").splitlines()
    assert lines[lines.index("# Recommendations enacted") + 2] == sentence


def test_escaping_in_the_linear_one_backtick_sentence(in_tmp):
    results = dict(CLEAN, remove_columns_correlation={
        "Pearson": "Empty_list", "VIF": "Empty_list", "Target Correlation": ["x<y", "z"]})
    enact("linear", results, Routines(), columns=("x<y", "z", "w", "v"))
    assert ("The columns <code>x&lt;y,z</code> have been removed since they have very weak "
            "correlation with the target") in written(in_tmp, "linear")


# ---------------------------------------------------------------- charts

def test_a_chart_that_cannot_be_drawn_is_not_saved_and_the_report_says_so(in_tmp):
    analyst = plt.figure()
    plt.plot([3, 2, 1])
    routines = Routines(failing={(0, "get_ks_plot"), (1, "get_auc"), (0, "get_roc"),
                                 (1, "get_roc")})
    enact("logistic", dict(CLEAN, remove_columns_sparsity=["a"]), routines)
    text = written(in_tmp, "logistic")
    assert "ks_before" not in "".join(listing(in_tmp))
    assert "auc_after" not in "".join(listing(in_tmp))
    assert "roc_" not in "".join(listing(in_tmp))
    lines = text.splitlines()
    ks = lines.index(AFTER.format(image("ks", "after")))
    assert lines[ks + 1] == ("``Note`` : The K-S chart of the model before the changes could not "
                             "be drawn from the given inputs: its getter gave no result.")
    assert ("``Note`` : The AUC curve of the refitted model could not be drawn from the given "
            "inputs: its getter gave no result.") in lines
    assert lines.count("``Note`` : The ROC curve of the model before the changes could not be "
                       "drawn from the given inputs: its getter gave no result.") == 1
    assert BEFORE.format(image("auc", "before")) in lines
    # the analyst's figure is left open, current and undrawn upon
    assert plt.fignum_exists(analyst.number) and plt.gcf() is analyst
    assert plt.get_fignums() == [analyst.number]
    assert len(analyst.axes[0].lines) == 1


def test_the_runs_close_only_figures_they_opened(in_tmp):
    analyst = plt.figure()
    enact("linear", dict(CLEAN, remove_skew=["a"]), Routines())
    assert plt.get_fignums() == [analyst.number]


# ---------------------------------------------------------------- files and suffixes

def test_a_second_run_of_one_object_takes_the_next_free_suffix(in_tmp):
    args = logistic_setup(columns=("a", "b", "c", "d"))
    with mock.patch(MODULE + ".datetime", FixedClock):
        obj = qe.Enact(*args)
    scripted_steps(obj, {"remove_columns_sparsity": "Empty_list",
                         "remove_columns_correlation": CLEAN["remove_columns_correlation"]})
    first = {}
    for method in ("logistic_enact", "tree_classification_enact", "logistic_enact"):
        # the tree run shares the logistic run's four chart names
        with mock.patch(MODULE + ".ValidationRoutine", Routines().cls), \
                mock.patch(MODULE + ".display"):
            getattr(obj, method)()
        first = first or {n: (in_tmp / "Enacting_Reports" / n).read_bytes()
                          for n in listing(in_tmp)}
    names = listing(in_tmp)
    assert f"Tree_enact_report{STAMP}_2.md" in names
    assert f"Logistic_regression_enact_report{STAMP}_3.md" in names
    assert f"confusion_before{STAMP}_2.png" in names and f"auc_before{STAMP}_3.png" in names
    for name, content in first.items():  # the first run's files are untouched
        assert (in_tmp / "Enacting_Reports" / name).read_bytes() == content
    assert obj.dt_string == STAMP


def test_two_objects_of_one_second_do_not_overwrite_each_other(in_tmp):
    enact("linear", dict(CLEAN, remove_skew=["a"]), Routines())
    enact("linear", CLEAN, Routines())
    assert listing(in_tmp) == sorted([
        f"Linear_regression_enact_report{STAMP}.md", f"residual_before{STAMP}.png",
        f"residual_after{STAMP}.png", f"Linear_regression_enact_report{STAMP}_2.md",
        f"residual_before{STAMP}_2.png"])
    assert "No changes" in written(in_tmp, "linear", STAMP + "_2")
    assert image("residual", "after") in written(in_tmp, "linear")


def test_an_existing_folder_is_used_as_it_is(in_tmp):
    (in_tmp / "Enacting_Reports").mkdir()
    (in_tmp / "Enacting_Reports" / "notes.txt").write_text("mine")
    enact("tree", CLEAN, Routines())
    assert "notes.txt" in listing(in_tmp)
    assert (in_tmp / "Enacting_Reports" / "notes.txt").read_text() == "mine"


def test_the_report_is_not_shown_when_its_file_is_not_found(in_tmp):
    with mock.patch("os.path.isfile", return_value=False):
        _, _, display = enact("tree", CLEAN, Routines())
    display.assert_not_called()


# ---------------------------------------------------------------- failures

def three_classes():
    X_train, _, X_test, _ = frames(rows=60)
    y = np.arange(30) % 3
    return X_train, y, X_test, y, LogisticRegression().fit(X_train, y)


def svc_two_classes():
    X_train, y_train, X_test, y_test = frames()
    return X_train, y_train, X_test, y_test, LinearSVC().fit(X_train, y_train)


@pytest.mark.parametrize("run", ["logistic", "tree"])
@pytest.mark.parametrize("setup, words", [
    (three_classes, "needs a target of two classes: y_train holds 3 distinct values"),
    (svc_two_classes, "needs the class probabilities of the model, which has no predict_proba"),
])
def test_classification_runs_need_two_class_probabilities(run, setup, words, in_tmp):
    obj = qe.Enact(*setup())
    with pytest.raises(ValueError) as caught:
        getattr(obj, RUNS[run][0])()
    assert str(caught.value) == f"{RUNS[run][0]} {words}"
    assert os.listdir(in_tmp) == [] and not hasattr(obj, "target_type")


@pytest.mark.parametrize("run", sorted(RUNS))
def test_a_removal_that_leaves_no_column_writes_nothing(run, in_tmp):
    args = setup_for(run, ("a", "b"))
    obj = qe.Enact(*args)
    obj.X_train = obj.X_train.assign(a=np.nan, b=np.nan)  # both columns sparse
    with mock.patch(MODULE + ".display") as display, pytest.raises(ValueError) as caught:
        getattr(obj, RUNS[run][0])()
    assert "remove_columns_sparsity would remove every remaining feature column (['a', 'b'])" \
        in str(caught.value)
    assert listing(in_tmp) == []  # the before charts are gone again, no document
    display.assert_not_called()
    assert list(obj.X_train.columns) == list(obj.X_test.columns) == ["a", "b"]
    assert list(args[0].columns) == ["a", "b"] and not args[0].isna().any().any()


@pytest.mark.parametrize("run", sorted(RUNS))
def test_a_removal_that_leaves_only_the_intercepts_column_writes_nothing(run, in_tmp):
    args = setup_for(run, ("a", "b"))
    obj = qe.Enact(*args)
    obj.X_train = obj.X_train.assign(a=np.nan, b=np.nan, intercept=1.0)  # both features sparse
    obj.X_test = obj.X_test.assign(intercept=1.0)
    train, test = obj.X_train, obj.X_test
    with mock.patch(MODULE + ".display") as display, pytest.raises(ValueError) as caught:
        getattr(obj, RUNS[run][0])()
    assert str(caught.value) == (
        "remove_columns_sparsity would remove every remaining feature column (['a', 'b']) but "
        "['intercept'], which holds one value throughout; the tables are left as they are, since "
        "the model cannot be refitted without features")
    assert listing(in_tmp) == []
    display.assert_not_called()
    assert obj.X_train is train and obj.X_test is test


def statecrime_behind_an_intercept():
    """statsmodels' statecrime data behind a column of ones: the violent-crime rate from the
    other columns, split 70/30 with random_state 0."""
    data = sm.datasets.statecrime.load_pandas().data
    features = data.drop(columns=["violent"])
    features.insert(0, "intercept", 1.0)
    return train_test_split(features, data["violent"], test_size=0.3, random_state=0)


def uncentred_behind_an_intercept():
    """Four features far from zero, each barely related to the target, behind a column of ones."""
    g = np.random.default_rng(3)
    n = 300
    features = pd.DataFrame({"intercept": 1.0, **{f"x{j}": 50.0 + g.normal(size=n) for j in range(4)}})
    target = 0.2 * features["x0"] + g.normal(size=n)
    return train_test_split(features, target, test_size=0.3, random_state=0)


@pytest.mark.reference
@pytest.mark.parametrize("data", [statecrime_behind_an_intercept, uncentred_behind_an_intercept])
def test_the_linear_run_does_not_refit_on_the_intercepts_column_alone(data, in_tmp):
    """With the default settings the removal steps flag every feature but the intercept's column:
    the run refuses, as it does without that column, instead of refitting on the ones alone (which
    took the statecrime model's R square from -0.08 to -0.61)."""
    X_train, X_test, y_train, y_test = data()
    model = LinearRegression(fit_intercept=False).fit(X_train, y_train)
    coefficients = model.coef_.copy()
    obj = qe.Enact(X_train, y_train, X_test, y_test, model)
    with mock.patch(MODULE + ".display"), pytest.raises(ValueError) as caught:
        obj.linear_enact()
    assert re.fullmatch(r"remove_\w+ would remove every remaining feature column \(\[.+\]\) but "
                        r"\['intercept'\], which holds one value throughout; the tables are left as "
                        r"they are, since the model cannot be refitted without features", str(caught.value))
    assert obj.X_train is X_train and obj.X_test is X_test and listing(in_tmp) == []
    assert model.n_features_in_ == X_train.shape[1] and np.array_equal(model.coef_, coefficients)
    # without the column of ones the same data is refused as before
    bare = [frame.drop(columns=["intercept"]) for frame in (X_train, X_test)]
    obj = qe.Enact(bare[0], y_train, bare[1], y_test, LinearRegression().fit(bare[0], y_train))
    with mock.patch(MODULE + ".display"), pytest.raises(ValueError, match="would remove every remaining"):
        obj.linear_enact()


class FitReturnsNone:
    """An estimator whose fit trains it in place and returns None."""

    def fit(self, X, y):
        super().fit(X, y)


class LinearInPlace(FitReturnsNone, LinearRegression):
    pass


class LogisticInPlace(FitReturnsNone, LogisticRegression):
    pass


class TreeInPlace(FitReturnsNone, DecisionTreeClassifier):
    pass


IN_PLACE = {"linear": LinearInPlace, "logistic": LogisticInPlace, "tree": TreeInPlace}


@pytest.mark.parametrize("run", sorted(RUNS))
def test_a_model_whose_fit_returns_none_is_kept_refitted(run, in_tmp):
    X_train, y_train, X_test, y_test, _ = setup_for(run)
    model = IN_PLACE[run]()
    model.fit(X_train, y_train)
    with mock.patch(MODULE + ".datetime", FixedClock):
        obj = qe.Enact(X_train, y_train, X_test, y_test, model)
    routines = Routines(values=({},) * 5)
    with mock.patch(MODULE + ".ValidationRoutine", routines.cls), mock.patch(MODULE + ".display"):
        # nothing removed, then one column, then another: each run starts from what the last left
        for removed, kept in (("Empty_list", 6), (["f"], 5), (["e"], 4)):
            scripted_steps(obj, {k: v for k, v in {**CLEAN, "remove_columns_sparsity": removed}.items()
                                 if k in STEPS[run]})
            getattr(obj, RUNS[run][0])()
            assert obj.model is model and model.n_features_in_ == kept
    # the last after routine was given the refitted model's predictions
    assert len(routines.made) == 5
    np.testing.assert_array_equal(routines.made[4].kwargs["predicted"], model.predict(obj.X_test))
    assert SPARSE.format("e") in written(in_tmp, run, STAMP + "_3")


def test_a_failing_refit_leaves_no_report(in_tmp):
    args = logistic_setup()
    obj = qe.Enact(*args)
    scripted_steps(obj, {"remove_columns_sparsity": ["a"],
                         "remove_columns_correlation": CLEAN["remove_columns_correlation"]})
    with mock.patch.object(args[4], "fit", side_effect=RuntimeError("cannot fit")), \
            pytest.raises(RuntimeError):
        obj.logistic_enact()
    assert listing(in_tmp) == []


# ---------------------------------------------------------------- a failed run is undone whole

REMOVALS = {
    "remove_columns_sparsity": ["a"],
    "remove_columns_correlation": {"Pearson": ["b"], "VIF": "Empty_list",
                                   "Target Correlation": "Empty_list"},
    "remove_skew": ["c"],
    "remove_kurtosis": "Empty_list",
}
KEPT = {"logistic": list("cdef"), "linear": list("def"), "tree": list("bcdef")}


def refit_then_fail(obj, run):
    """The model class's fit trains the model in place, then raises."""
    cls = LinearRegression if run == "linear" else LogisticRegression
    original = cls.fit

    def fit(self, X, y, sample_weight=None):
        original(self, X, y, sample_weight)
        raise RuntimeError("the refit failed")

    return mock.patch.object(cls, "fit", fit)


def after_charts_cannot_be_saved(obj, run):
    original = plt.savefig

    def savefig(path, *args, **kwargs):
        if "_after" in str(path):
            raise OSError(28, "No space left on device")
        return original(path, *args, **kwargs)

    return mock.patch(MODULE + ".plt.savefig", savefig)


class InterruptedMd(MdUtils):
    def create_md_file(self):
        raise KeyboardInterrupt


def last_step_fails(obj, run):
    """The run's last removal step narrows the tables, then raises."""
    def step():
        obj.X_train = obj.X_train.drop(columns=["f"])
        obj.X_test = obj.X_test.drop(columns=["f"])
        raise ValueError("the step failed")

    setattr(obj, STEPS[run][-1], step)
    return contextlib.nullcontext()


FAILURES = {
    "refit": (refit_then_fail, RuntimeError),
    "after chart": (after_charts_cannot_be_saved, OSError),
    "interrupted write": (lambda obj, run: mock.patch(MODULE + ".MdUtils", InterruptedMd),
                          KeyboardInterrupt),
    "last step": (last_step_fails, ValueError),
}


@pytest.mark.parametrize("run, failure", [
    ("logistic", "refit"), ("linear", "refit"), ("tree", "refit"),
    ("logistic", "after chart"), ("linear", "after chart"), ("tree", "after chart"),
    ("linear", "interrupted write"), ("logistic", "last step"), ("linear", "last step"),
])
def test_a_failed_run_leaves_the_object_and_the_model_as_they_were(run, failure, in_tmp):
    X_train, y_train, X_test, y_test, model = setup_for(run)
    with mock.patch(MODULE + ".datetime", FixedClock):
        obj = qe.Enact(X_train, y_train, X_test, y_test, model)
    scripted_steps(obj, {k: v for k, v in REMOVALS.items() if k in STEPS[run]})
    fitted = {k: (v.copy() if isinstance(v, np.ndarray) else v) for k, v in vars(model).items()}
    make_failure, error = FAILURES[failure]
    with mock.patch(MODULE + ".ValidationRoutine", Routines().cls), \
            mock.patch(MODULE + ".display") as display, pytest.raises(error), \
            make_failure(obj, run):
        getattr(obj, RUNS[run][0])()
    display.assert_not_called()
    assert listing(in_tmp) == []
    assert obj.X_train is X_train and obj.X_test is X_test
    assert not hasattr(obj, "target_type")
    # the caller's own model object, trained as it was given
    assert obj.model is model
    assert sorted(vars(model)) == sorted(fitted)
    for name, value in fitted.items():
        np.testing.assert_array_equal(getattr(model, name), value)
    assert model.n_features_in_ == 6 and list(model.feature_names_in_) == list("abcdef")

    # Called again, the run starts from the same tables and model.
    if failure == "last step":
        scripted_steps(obj, {k: v for k, v in REMOVALS.items() if k in STEPS[run]})
    with mock.patch(MODULE + ".ValidationRoutine", Routines().cls), \
            mock.patch(MODULE + ".display"):
        getattr(obj, RUNS[run][0])()
    assert list(obj.X_train.columns) == list(obj.X_test.columns) == KEPT[run]
    assert obj.model is model and list(model.feature_names_in_) == KEPT[run]
    assert f"{RUNS[run][2]}{STAMP}.md" in listing(in_tmp)  # the stamp was given back


def test_an_entry_of_the_folder_name_that_is_a_file(in_tmp):
    (in_tmp / "Enacting_Reports").write_text("not a folder")
    obj = qe.Enact(*linear_setup())
    with pytest.raises(OSError):
        obj.linear_enact()
    assert os.listdir(in_tmp) == ["Enacting_Reports"]


# ---------------------------------------------------------------- end to end

def breast_cancer():
    data = load_breast_cancer()
    X, y = load_breast_cancer(return_X_y=True)
    frame = pd.DataFrame(X, columns=data.feature_names)
    return train_test_split(frame, y, test_size=0.33, random_state=42)


@pytest.mark.reference
def test_logistic_run_end_to_end(in_tmp):
    X_train, X_test, y_train, y_test = breast_cancer()
    model = LogisticRegression().fit(X_train, y_train)
    accuracy_before = model.score(X_test, y_test)
    obj = qe.Enact(X_train, y_train, X_test, y_test, model, correlation_threshold=0.99,
                   vif_factor=100)
    with mock.patch(MODULE + ".display"):
        obj.logistic_enact()
    text = written(in_tmp, "logistic", obj.dt_string)
    kept = list(obj.X_train.columns)
    assert model.n_features_in_ == len(kept) < 30 and list(obj.X_test.columns) == kept
    assert X_train.shape == (381, 30) and X_test.shape == (188, 30)
    removed = set(X_train.columns) - set(kept)
    for line in text.splitlines():
        if line.startswith("The columns ``"):
            names = line.split("``")[1].split(",")
            assert set(names) <= removed
            removed -= set(names)
    assert removed == set()  # every removed column is named once
    accuracy = re.search(r"``Accuracy`` : (\S+) -> (\S+)", text)
    assert float(accuracy.group(1)) == pytest.approx(accuracy_before)
    assert float(accuracy.group(2)) == pytest.approx(model.score(X_test[kept], y_test))
    assert len(listing(in_tmp)) == 9


def pseudo_r_squares(weight, data, y):
    """McFadden's and Cox and Snell's values of the model data @ weight against the
    intercept-only model, from the log-likelihoods."""
    q = 1 / (1 + np.exp(-(np.asarray(data, dtype=float) @ np.ravel(weight))))
    ll1 = np.sum(y * np.log(q) + (1 - y) * np.log(1 - q))
    share = np.mean(y)
    ll0 = len(y) * (share * np.log(share) + (1 - share) * np.log(1 - share))
    return 1 - ll1 / ll0, 1 - np.exp(2 * (ll0 - ll1) / len(y))


@pytest.mark.reference
def test_logistic_run_shows_the_pseudo_r_squares_against_the_intercept_only_model(in_tmp):
    X_train, X_test, y_train, y_test = (
        part.assign(intercept=1.0)[["intercept", *part.columns]] if isinstance(part, pd.DataFrame) else part
        for part in breast_cancer())
    model = LogisticRegression(max_iter=10000, fit_intercept=False).fit(X_train, y_train)
    before = pseudo_r_squares(model.coef_, X_test, y_test)
    obj = qe.Enact(X_train, y_train, X_test, y_test, model, correlation_threshold=0.99, vif_factor=100)
    with mock.patch(MODULE + ".display"):
        obj.logistic_enact()
    text = written(in_tmp, "logistic", obj.dt_string)
    after = pseudo_r_squares(model.coef_, obj.X_test, y_test)  # the model refitted on the kept columns
    for label, k in (("R square mcfadden", 0), ("R square cox snell", 1)):
        shown = re.search(r"``%s`` : (\S+) -> (\S+)" % label, text)
        assert float(shown.group(1)) == pytest.approx(before[k], rel=1e-9)
        assert float(shown.group(2)) == pytest.approx(after[k], rel=1e-9)


def star98_behind_an_intercept(share):
    """statsmodels' star98 features behind a column of ones, and the share of a
    district's pupils who score above the median (or whether it is above one half); a
    70/30 split, stratified by that class."""
    data = sm.datasets.star98.load_pandas().data
    above = data["NABOVE"] / (data["NABOVE"] + data["NBELOW"])
    features = data.drop(columns=["NABOVE", "NBELOW"])
    features.insert(0, "intercept", 1.0)
    return train_test_split(features, above if share else (above > 0.5).astype(int), test_size=0.3,
                            stratify=above > 0.5, random_state=0)


@pytest.mark.reference
@pytest.mark.parametrize("run, target_type", [("logistic_enact", "categorical"), ("linear_enact", "numeric")])
def test_the_intercepts_column_stays_with_a_model_fitted_without_one(run, target_type, in_tmp):
    share = target_type == "numeric"
    X_train, X_test, y_train, y_test = star98_behind_an_intercept(share)
    model = (LinearRegression if share else LogisticRegression)(fit_intercept=False).fit(X_train, y_train)
    routine = ValidationRoutine(data=X_test, actual=y_test, correlation_threshold=0.3)
    routine.target_type = target_type
    assert "intercept" not in routine.get_intra_correlation()["VIF"]
    table = routine.get_target_correlation()
    assert not table.empty
    assert not any("intercept" in names for names in table.attrs["Columns to Remove"].values())
    obj = qe.Enact(X_train, y_train, X_test, y_test, model, correlation_threshold=0.3)
    with mock.patch(MODULE + ".display"):
        getattr(obj, run)()
    kept = list(obj.X_train.columns)
    assert kept[0] == "intercept" and 1 < len(kept) < X_train.shape[1]
    assert "intercept" not in written(in_tmp, run.split("_")[0], obj.dt_string)
    predicted = model.predict(obj.X_test)
    assert model.n_features_in_ == len(kept)
    if share:  # without its intercept the refitted model's R square fell below 0
        assert np.corrcoef(predicted, y_test)[0, 1] > 0.5 and np.mean(predicted) == pytest.approx(np.mean(y_test), abs=0.05)
    else:  # without its intercept the model fell to 0.65, predicting 0 throughout
        assert set(predicted) == {0, 1} and np.mean(predicted == y_test) > 0.8


@pytest.mark.reference
def test_tree_run_end_to_end_with_a_decision_tree_and_a_sparse_column(in_tmp):
    X_train, X_test, y_train, y_test = breast_cancer()
    model = DecisionTreeClassifier(random_state=0).fit(X_train, y_train)
    # half of one training column missing: the sparsity step removes it
    sparse = X_train.assign(**{"mean radius": X_train["mean radius"].where(
        np.arange(len(X_train)) % 2 == 0)})
    obj = qe.Enact(sparse, y_train, X_test, y_test, model)
    assert obj.weight is None
    with mock.patch(MODULE + ".display"):
        obj.tree_classification_enact()
    text = written(in_tmp, "tree", obj.dt_string)
    assert SPARSE.format("mean radius") in text
    assert "mean radius" not in obj.X_train and "mean radius" not in obj.X_test
    assert model.n_features_in_ == 29 and sparse.shape == (381, 30)
    assert re.search(r"``Log loss`` : \S+ -> \S+", text)
    assert len(listing(in_tmp)) == 9


@pytest.mark.reference
def test_logistic_run_with_a_decision_tree_prints_the_missing_weight(in_tmp, capsys):
    X_train, X_test, y_train, y_test = breast_cancer()
    model = DecisionTreeClassifier(random_state=0).fit(X_train, y_train)
    obj = qe.Enact(X_train, y_train, X_test, y_test, model, correlation_threshold=0.99,
                   vif_factor=100)
    with mock.patch(MODULE + ".display"):
        obj.logistic_enact()
    out = capsys.readouterr().out
    assert "R square cox snell -> Parameter Missing : weight - weight of the trained model" in out
    assert "``R square mcfadden`` : None -> None" in written(in_tmp, "logistic", obj.dt_string)


@pytest.mark.reference
def test_linear_run_end_to_end_and_a_second_run_from_the_reduced_tables(in_tmp):
    rng = np.random.default_rng(4)
    frame = pd.DataFrame(rng.normal(size=(300, 5)), columns=list("abcde"))
    frame["f"] = frame["a"] * 0.99 + rng.normal(scale=0.01, size=300)
    y = frame["a"] * 3 + frame["b"] * 2 + rng.normal(size=300)
    X_train, X_test, y_train, y_test = train_test_split(frame, y, random_state=0)
    model = LinearRegression().fit(X_train, y_train)
    obj = qe.Enact(X_train, y_train, X_test, y_test, model, correlation_threshold=0.3)
    with mock.patch(MODULE + ".display"):
        obj.linear_enact()
    first = list(obj.X_train.columns)
    assert "f" not in first and set(first) <= set("abcdef")
    assert model.n_features_in_ == len(first)
    text = written(in_tmp, "linear", obj.dt_string)
    assert re.search(r"``R square adjusted`` : \S+ -> \S+", text)
    # a second run: the before routine pairs the construction-time predictions
    # with the reduced test table
    with mock.patch(MODULE + ".display"):
        obj.linear_enact()
    assert os.path.exists(in_tmp / "Enacting_Reports" /
                          f"Linear_regression_enact_report{obj.dt_string}_2.md")
    assert list(X_train.columns) == list("abcdef")


@pytest.mark.reference
@pytest.mark.parametrize("detect_type, target_failed", [
    ("datatype", None), ("auto-3", None),
    ("auto", "invalid literal for int() with base 10: 'auto'"),
    ("by eye", "detect\\_type must equal 'datatype' or contain 'auto' followed by '-' and a "
               "whole number (as in 'auto-2'), not 'by eye'"),
])
def test_detection_modes_in_a_logistic_run(detect_type, target_failed, in_tmp):
    X_train, X_test, y_train, y_test = breast_cancer()
    model = LogisticRegression().fit(X_train, y_train)
    obj = qe.Enact(X_train, y_train, X_test, y_test, model, correlation_threshold=0.99,
                   vif_factor=100, detect_type=detect_type)
    with mock.patch(MODULE + ".display"):
        obj.logistic_enact()
    text = written(in_tmp, "logistic", obj.dt_string)
    failed = ("The correlation with the target check could not be computed on the given data (%s), "
              "so no column was removed for it." % target_failed)
    assert (failed in text) is (target_failed is not None)
    assert ("have very weak correlation with the target" in text) is (target_failed is None)
    assert "# Change in metrics :" in text  # the Pearson step removed columns either way
