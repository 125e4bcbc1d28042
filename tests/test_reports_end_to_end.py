"""The three validation reports end to end: real models on data sets that ship
with scikit-learn, the routine object's real getters, statistics, charts and
feature-target association, and the main job."""
import os
import re
import subprocess
import sys
from pathlib import Path
from unittest import mock

import matplotlib.image
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.datasets import load_breast_cancer, load_diabetes, load_wine
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.model_selection import train_test_split
from sklearn.tree import DecisionTreeClassifier

import quorvia
from quorvia.validations.routines import ValidationRoutine
from reports_support import reasons, table_after, the_report, written

ROOT = Path(__file__).resolve().parents[1]
SEPARATOR = "-" * 127


@pytest.fixture(scope="module")
def cancer():
    data = load_breast_cancer(as_frame=True)
    columns = list(data.data.columns[:8])  # a small, correlated feature set
    X_train, X_test, y_train, y_test = train_test_split(
        data.data[columns], data.target, test_size=0.3, random_state=0, stratify=data.target)
    return X_train, X_test, y_train, y_test


@pytest.fixture(scope="module")
def diabetes():
    data = load_diabetes(as_frame=True)
    return train_test_split(data.data, data.target, test_size=0.3, random_state=0)


def classifier_routine(model, X_test, y_test, **settings):
    probabilities = model.predict_proba(X_test)
    return ValidationRoutine(
        predicted=model.predict(X_test), actual=y_test, weight=getattr(model, "coef_", None),
        data=X_test, predicted_probability=probabilities[:, 1],
        two_class_probability=probabilities, **settings)


def run_report(obj, entry, capsys):
    with mock.patch("IPython.display.display"), \
            mock.patch("quorvia.validations.routines.logistic_review.display") as d1, \
            mock.patch("quorvia.validations.routines.tree_review.display") as d2, \
            mock.patch("quorvia.validations.routines.linear_review.display") as d3, \
            mock.patch("matplotlib.pyplot.show"):
        getattr(obj, entry)()
    shown = [c.args[0] for d in (d1, d2, d3) for c in d.call_args_list]
    return capsys.readouterr().out, shown


def assert_chart(path):
    image = matplotlib.image.imread(path)
    assert image.shape[0] > 100 and image.shape[1] > 100
    assert np.ptp(image[..., :3]) > 0.2  # drawn on, not blank


@pytest.mark.reference
def test_logistic_report_on_breast_cancer(cancer, in_tmp, capsys):
    X_train, X_test, y_train, y_test = cancer
    model = LogisticRegression(max_iter=5000).fit(X_train, y_train)
    obj = classifier_routine(model, X_test, y_test, print_report=True)
    out, shown = run_report(obj, "logistic_review", capsys)

    assert out.count(SEPARATOR + "\n") == 3
    for heading in ("Phase 1 : Nature of Data", "Phase 2 : Model Validation",
                    "Phase 3 : Prediction Analysis", "Phase 4 : Visualizations"):
        assert heading in out
    assert "Parameter Missing" not in out

    (md,) = written(r"Logistic_regression_report_\d\d_\d\d_\d{4}__\d\d-\d\d-\d\d\.md")
    suffix = md[len("Logistic_regression_report"):-3]
    text = (in_tmp / "Reports" / md).read_text()
    rows = table_after(text, "|Method|Result|Generic Recommendation|")
    assert [r[0] for r in rows] == ["Accuracy", "Precision", "Recall", "Log Loss",
                                    "R square cox snell", "R square mcfadden"]
    accuracy = float(rows[0][1])
    assert 0.8 < accuracy <= 1.0
    assert abs(accuracy - (model.predict(X_test) == y_test).mean()) < 1e-9
    mi = table_after(text, "|Features|Mutual Information Score|")
    assert sorted(r[0] for r in mi) == sorted(X_test.columns)
    for chart in ("confusion_matrix", "ks_chart", "roc_curve", "auc_curve"):
        assert_chart("Reports/%s%s.png" % (chart, suffix))
        assert "./Reports/%s%s.png" % (chart, suffix) in text
    assert "could not be drawn" not in text
    assert [s.filename for s in shown] == ["./Reports/" + md]
    assert obj.target_type == "categorical"
    assert len(plt.get_fignums()) == 3  # the console report's charts stay open for show


def test_tree_report_on_breast_cancer(cancer, in_tmp, capsys):
    X_train, X_test, y_train, y_test = cancer
    model = DecisionTreeClassifier(max_depth=3, random_state=0).fit(X_train, y_train)
    obj = classifier_routine(model, X_test, y_test)
    out, shown = run_report(obj, "tree_review", capsys)

    (md,) = written(r"Tree_based_classification_report_.*\.md")
    suffix = md[len("Tree_based_classification_report"):-3]
    text = (in_tmp / "Reports" / md).read_text()
    rows = table_after(text, "|Method|Result|Generic Recommendation|")
    assert [r[0] for r in rows] == ["Accuracy", "Precision", "Recall", "F1 Score", "Log Loss"]
    assert all(re.fullmatch(r"-?\d+(\.\d+)?(e-?\d+)?", r[1]) for r in rows)
    for chart in ("confusion_matrix", "ks_chart", "roc_curve", "auc_curve"):
        assert_chart("Reports/%s%s.png" % (chart, suffix))
    assert plt.get_fignums() == []
    assert len(shown) == 1


def test_reports_started_in_the_same_second_keep_their_own_charts(cancer, in_tmp, capsys):
    X_train, X_test, y_train, y_test = cancer
    moment = __import__("datetime").datetime(2026, 5, 4, 3, 2, 1)
    clock = mock.Mock(now=mock.Mock(return_value=moment))
    logistic = LogisticRegression(max_iter=5000).fit(X_train, y_train)
    tree = DecisionTreeClassifier(max_depth=2, random_state=0).fit(X_train, y_train)
    with mock.patch("quorvia.validations.routines.logistic_review.datetime", clock), \
            mock.patch("quorvia.validations.routines.tree_review.datetime", clock):
        run_report(classifier_routine(logistic, X_test, y_test), "logistic_review", capsys)
        run_report(classifier_routine(tree, X_test, y_test), "tree_review", capsys)
        run_report(classifier_routine(tree, X_test, y_test), "tree_review", capsys)
    with mock.patch("quorvia.validations.routines.linear_review.datetime", clock):
        obj = ValidationRoutine(predicted=np.asarray(y_test, dtype=float) + 0.1, actual=y_test,
                                data=X_test)
        run_report(obj, "linear_review", capsys)
    stamp = "_04_05_2026__03-02-01"
    assert written(r".*\.md") == [
        "Linear_regression_report%s.md" % stamp,  # none of its own files existed: plain stamp
        "Logistic_regression_report%s.md" % stamp,
        "Tree_based_classification_report%s_2.md" % stamp,
        "Tree_based_classification_report%s_3.md" % stamp]
    links = {}
    for md in written(r"(Logistic|Tree).*\.md"):
        text = (in_tmp / "Reports" / md).read_text()
        links[md] = set(re.findall(r"\./Reports/(roc_curve[^\")\s]*\.png)", text))
        assert len(links[md]) == 1 and os.path.isfile("Reports/" + next(iter(links[md])))
    assert len(set.union(*links.values())) == 3


@pytest.mark.reference
def test_linear_report_on_diabetes(diabetes, in_tmp, capsys):
    X_train, X_test, y_train, y_test = diabetes
    model = LinearRegression().fit(X_train, y_train)
    obj = ValidationRoutine(predicted=model.predict(X_test), actual=y_test, data=X_test,
                            print_report=True)
    out, shown = run_report(obj, "linear_review", capsys)

    assert out.count(SEPARATOR + "\n") == 2
    (md,) = written(r"Linear_regression_report_.*\.md")
    suffix = md[len("Linear_regression_report"):-3]
    text = (in_tmp / "Reports" / md).read_text()
    rows = table_after(text, "|Method|Result|Generic Recommendation|")
    assert [r[0] for r in rows] == ["R square", "R square adjusted", "Mean squared error",
                                    "Mean absolute error", "Root mean squared error"]
    r2 = float(rows[0][1])
    assert abs(r2 - model.score(X_test, y_test)) < 1e-6
    skew = table_after(text, "|Feature|Skewness|")
    assert sorted(r[0] for r in skew) == sorted(X_test.columns)
    assert obj.cat_columns == ["sex"]  # two distinct values under "auto-2"
    for chart in ("residual_plot", "relation_plot"):
        assert_chart("Reports/%s%s.png" % (chart, suffix))
    assert len(shown) == 1


def test_logistic_report_without_probabilities(cancer, in_tmp, capsys):
    X_train, X_test, y_train, y_test = cancer
    model = LogisticRegression(max_iter=5000).fit(X_train, y_train)
    obj = ValidationRoutine(predicted=model.predict(X_test), actual=y_test, data=X_test)
    out, _ = run_report(obj, "logistic_review", capsys)
    assert "KS plot -> Parameter Missing : two_class_probability" in out
    assert "AUC -> Parameter Missing : predicted_probability" in out
    (md,) = written(r"Logistic_regression_report_.*\.md")
    text = (in_tmp / "Reports" / md).read_text()
    assert text.count("could not be drawn from the given inputs") == 3
    assert ("The K-S chart could not be drawn from the given inputs: two\\_class\\_probability is "
            "missing (Data frame that is the probability of two class).") in text
    assert written(r".*\.png") == [md.replace("Logistic_regression_report", "confusion_matrix")
                                   .replace(".md", ".png")]
    assert plt.get_fignums() == []


def test_tree_report_on_a_three_class_target(in_tmp, capsys):
    # The two-class charts cannot be drawn for three classes: the document says
    # so in their place and saves only the ROC chart, which handles any number.
    data = load_wine(as_frame=True)
    X_train, X_test, y_train, y_test = train_test_split(
        data.data.iloc[:, :5], data.target, test_size=0.3, random_state=0)
    model = DecisionTreeClassifier(max_depth=3, random_state=0).fit(X_train, y_train)
    obj = classifier_routine(model, X_test, y_test, print_report=True)
    out, shown = run_report(obj, "tree_review", capsys)
    (md,) = written(r"Tree_based_classification_report_.*\.md")
    text = (in_tmp / "Reports" / md).read_text()
    for chart in ("confusion matrix", "K-S chart", "AUC curve"):
        assert "The %s could not be drawn from the given inputs: " % chart in text
    assert "The AUC curve could not be drawn from the given inputs: multiclass format is not " \
        "supported." in text
    assert written(r".*\.png") == [md.replace("Tree_based_classification_report", "roc_curve")
                                   .replace(".md", ".png")]
    assert "Phase 4 : Visualizations" in out
    assert len(shown) == 1


@pytest.mark.parametrize("entry", ["logistic_review", "tree_review", "linear_review"])
def test_empty_frame_writes_a_document_that_says_what_is_missing(entry, in_tmp, capsys):
    obj = ValidationRoutine(predicted=[], actual=[], data=pd.DataFrame())
    out, _ = run_report(obj, entry, capsys)
    assert "Sparsity -> Parameter Missing : data - used as features for model" in out
    (md,) = written(r".*\.md")
    text = (in_tmp / "Reports" / md).read_text()
    assert ("The sparsity check could not be computed: data is missing (used as features for "
            "model).") in text
    assert ("The Pearson correlation check could not be computed: data is missing (used as "
            "features for model); actual is missing (Ground truth for Prediction).") in text
    assert "Phase 4 - Visualizations" in text


@pytest.mark.parametrize("entry", ["logistic_review", "tree_review", "linear_review"])
def test_column_typing_without_data_says_that_data_is_missing(entry, in_tmp, capsys):
    obj = ValidationRoutine(predicted=[0, 1, 1, 0], actual=[0, 1, 0, 0], print_report=True)
    out, _ = run_report(obj, entry, capsys)
    sentence = ("The column typing for the chi square check could not be computed: data is missing (used as "
                "features for model).")
    assert "4. " + sentence in out.splitlines()
    # worded as the sparsity check says it, in the console and in the document
    assert "The sparsity check could not be computed: data is missing (used as features for model)." in out
    assert sentence in the_report()
    assert "NoneType" not in out + the_report()


def test_main_job_writes_the_three_reports(in_tmp):
    # the job imports quorvia from where these tests do (the source tree or the install)
    package_root = str(Path(quorvia.__file__).resolve().parents[1])
    env = dict(os.environ, MPLBACKEND="Agg",
               PYTHONPATH=os.pathsep.join([package_root, os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, str(ROOT / "examples" / "validation_report.py")],
                          cwd=in_tmp, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert "Phase 4 : Visualizations" in done.stdout
    files = os.listdir("Reports")
    for base in ("Logistic_regression_report", "Tree_based_classification_report",
                 "Linear_regression_report"):
        assert len([f for f in files if f.startswith(base) and f.endswith(".md")]) == 1
        assert base in done.stdout
    assert len([f for f in files if f.endswith(".png")]) == 10
    assert "Reports written to " + str(in_tmp / "Reports") in done.stdout


# ---------------------------------------------------------------- tables as analysts have them

def messy_inputs(kind, X, y):
    """The feature table and target of one kind of ordinary, untidy input."""
    if kind == "NaN cell":
        X = X.copy()
        X.iloc[3, 1] = np.nan
    elif kind == "text column":
        X = X.assign(region=(["north", "south", "east"] * len(X))[:len(X)])
    elif kind == "category column":
        X = X.assign(grade=pd.Categorical((["a", "b"] * len(X))[:len(X)]))
    elif kind == "numpy table":
        X = X.to_numpy()
    elif kind == "integer names":
        X = pd.DataFrame(X.to_numpy())
    elif kind == "target as a frame":
        y = y.to_frame()
    elif kind == "target as a column":
        y = y.to_numpy().reshape(-1, 1)
    return X, y


MESSY = ["NaN cell", "text column", "category column", "numpy table", "integer names",
         "target as a frame", "target as a column"]


@pytest.fixture(scope="module")
def small_models():
    cancer_data = load_breast_cancer(as_frame=True)
    Xc, yc = cancer_data.data.iloc[:60, :5], cancer_data.target.iloc[:60]
    diabetes_data = load_diabetes(as_frame=True)
    Xr, yr = diabetes_data.data.iloc[:60, :5], diabetes_data.target.iloc[:60]
    return {
        "logistic_review": (LogisticRegression(max_iter=5000).fit(Xc, yc), Xc, yc),
        "tree_review": (DecisionTreeClassifier(max_depth=3, random_state=0).fit(Xc, yc), Xc, yc),
        "linear_review": (LinearRegression().fit(Xr, yr), Xr, yr),
    }


def messy_report(entry, kind, small_models, capsys):
    model, X, y = small_models[entry]
    data, target = messy_inputs(kind, X, y)
    settings = dict(predicted=model.predict(X), actual=target, data=data, print_report=True)
    if entry != "linear_review":
        probabilities = model.predict_proba(X)
        settings.update(predicted_probability=probabilities[:, 1],
                        two_class_probability=probabilities)
    obj = ValidationRoutine(**settings)
    out, shown = run_report(obj, entry, capsys)
    plt.close("all")  # the console report's charts (shown, never closed)
    return out, the_report()


@pytest.mark.parametrize("kind", MESSY)
@pytest.mark.parametrize("entry", ["logistic_review", "tree_review", "linear_review"])
def test_every_report_is_written_on_untidy_tables(entry, kind, small_models, in_tmp, capsys):
    out, document = messy_report(entry, kind, small_models, capsys)
    assert "Phase 4 : Visualizations" in out and "# Phase 4 - Visualizations :" in document
    # each check that could not be computed says why in one line, and the
    # document's sentence in its place carries the same reason
    for title, why in reasons(out):
        assert why in document, (title, why)
    if kind == "numpy table":
        assert ("The column typing for the chi square check could not be computed: 'numpy.ndarray' "
                "object has no attribute 'columns'.") in document
    if kind == "NaN cell":
        mi = "Regression" if entry == "linear_review" else "Classification"
        column = "sex" if entry == "linear_review" else "mean texture"  # the second column
        assert dict(reasons(out))["Mutual Information " + mi] == (
            "data column '%s' contains NaN or infinity" % column)


@pytest.mark.parametrize("kind", ["integer names", "target as a frame", "target as a column"])
@pytest.mark.parametrize("entry", ["logistic_review", "tree_review", "linear_review"])
def test_integer_names_and_one_column_targets_are_read_as_the_tidy_table(entry, kind, small_models,
                                                                         in_tmp, capsys):
    # Nothing more fails than on the tidy table, and the same sections are written.
    _, tidy = messy_report(entry, "none", small_models, capsys)
    for old in os.listdir("Reports"):
        os.remove(os.path.join("Reports", old))
    out, document = messy_report(entry, kind, small_models, capsys)
    assert reasons(out) == [] or {title for title, _ in reasons(out)} <= {"R square cox snell",
                                                                          "R square mcfadden"}
    headings = [line for line in document.splitlines() if line.startswith("#")]
    assert headings == [line for line in tidy.splitlines() if line.startswith("#")]
    assert document.count("could not be") == tidy.count("could not be")
