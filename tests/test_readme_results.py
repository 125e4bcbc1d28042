"""What the README's "Reading the results" tells the analyst holds for the package."""
import math
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from sklearn.datasets import load_breast_cancer, load_diabetes
from sklearn.linear_model import LogisticRegression

import quorvia
from quorvia.validations.routines import ValidationRoutine

README = (Path(__file__).resolve().parent.parent / "README.md").read_text()


def section():
    found = re.search(r"^## Reading the results\n(.*?)^## ", README, re.S | re.M)
    assert found, "README has no 'Reading the results' section"
    return found.group(1)


def test_the_section_covers_each_question():
    text = section()
    for topic in ["A getter returned `None`", "intercept column and `weight`",
                  "log loss is computed from class labels", "correlation threshold flags",
                  "two-class target"]:
        assert topic in text, topic


def test_a_none_with_and_without_a_missing_input_line(capsys):
    assert ValidationRoutine(predicted=[1, 0, 1]).get_accuracy() is None
    assert capsys.readouterr().out == (
        "Accuracy -> Parameter Missing : actual - Ground truth for Prediction\n")
    three_classes = ValidationRoutine(predicted=[0, 1, 2, 1], actual=[0, 1, 2, 2])
    assert three_classes.get_precision() is None and three_classes.get_log_loss() is None
    # the inputs are there: one line each, with the error's own words
    assert capsys.readouterr().out.splitlines() == [
        "Precision -> could not be computed: the labels hold more than two classes; this measure "
        "is for two classes with positive class 1",
        "Log Loss -> could not be computed: actual holds more than two classes"]
    short = ValidationRoutine(predicted=[0, 1, 1], actual=[0, 1, 1, 0])
    assert short.get_accuracy() is None
    assert capsys.readouterr().out == (
        "Accuracy -> could not be computed: predicted and actual differ in length: 3 and 4\n")
    assert ("Accuracy -> could not be computed: predicted and actual differ in length"
            in " ".join(section().split()))


def test_log_loss_of_labels_is_about_34_5_per_wrong_label():
    predicted = np.array([1, 0, 1, 1, 0, 0, 1, 0])
    actual = np.array([1, 1, 1, 0, 0, 0, 1, 0])
    error_rate = np.mean(predicted != actual)
    assert "34.5" in section()
    result = ValidationRoutine(predicted=predicted, actual=actual).get_log_loss()
    # a wrong 1 costs -log(1e-15), a wrong 0 -log(1 - (1 - 1e-15)) in doubles: both about 34.54
    assert result == pytest.approx(-math.log(1e-15) * error_rate, rel=1e-4)


def test_the_pseudo_r_square_recipe_and_formulas():
    cancer = load_breast_cancer(as_frame=True)
    data = cancer.data.assign(intercept=1.0)[["intercept", *cancer.data.columns]]
    model = LogisticRegression(max_iter=10000, fit_intercept=False).fit(data, cancer.target)
    routine = ValidationRoutine(actual=cancer.target, data=data, weight=model.coef_.T)

    y = cancer.target.to_numpy()
    w = model.coef_.ravel()

    def log_likelihood(score):
        p = 1 / (1 + np.exp(-score))
        return float(np.sum(y * np.log(p) + (1 - y) * np.log(1 - p)))

    ll1 = log_likelihood(data.to_numpy() @ w)
    ll0 = log_likelihood(np.full(len(y), w[0]))  # the first coefficient alone
    assert routine.get_r_square_mcfadden() == pytest.approx(1 - ll1 / ll0, rel=1e-9)
    assert routine.get_r_square_cox_snell() == pytest.approx(1 - np.exp(2 * (ll0 - ll1) / len(y)),
                                                             rel=1e-9)
    # a model far better than the null one: both between 0 and 1 (about 0.68 and 0.86)
    assert 0.6 < routine.get_r_square_cox_snell() < routine.get_r_square_mcfadden() < 1


def test_the_pseudo_r_square_recipe_reports_without_a_warning(tmp_path):
    # the logistic reports of the recipe above (the intercept's column of ones
    # first), in a fresh interpreter under its default warning filters, as a
    # notebook cell runs them; where a notebook shows a figure, Agg could not
    script = textwrap.dedent("""
        import matplotlib.pyplot as plt
        from sklearn.datasets import load_breast_cancer
        from sklearn.linear_model import LogisticRegression
        from sklearn.model_selection import train_test_split
        from quorvia.validations.routines import ValidationRoutine

        plt.show = lambda *args, **kwargs: None
        cancer = load_breast_cancer(as_frame=True)
        X_train, X_test, y_train, y_test = train_test_split(
            cancer.data, cancer.target, test_size=0.3, random_state=0, stratify=cancer.target)
        X_train, X_test = [frame.assign(intercept=1.0)[["intercept", *frame.columns]]
                           for frame in (X_train, X_test)]
        model = LogisticRegression(max_iter=10000, fit_intercept=False).fit(X_train, y_train)
        probabilities = model.predict_proba(X_test)
        ValidationRoutine(predicted=model.predict(X_test), actual=y_test, weight=model.coef_.T, data=X_test,
                          predicted_probability=probabilities[:, 1], two_class_probability=probabilities,
                          print_report=True).logistic_review()
    """)
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONWARNINGS="", PYTHONPATH=os.pathsep.join(
        [str(Path(quorvia.__file__).resolve().parents[1]), os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env, capture_output=True,
                          text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    # the constant column is named as having no correlation with the target
    assert re.search(r"Constant column: no correlation +\.\.\. +intercept\n", done.stdout)
    (report,) = (tmp_path / "Reports").glob("Logistic_regression_report_*.md")
    assert "|Constant column: no correlation|Either|Either|Either|intercept|" in report.read_text()
    assert '"Constant column: no correlation"' in " ".join(section().split())


@pytest.mark.parametrize("threshold, listed", [(0.8, 10), (0.1, 1)])
def test_target_correlation_lists_what_the_threshold_leaves_weak(threshold, listed):
    X, y = load_diabetes(return_X_y=True, as_frame=True)
    routine = ValidationRoutine(actual=y, data=X, correlation_threshold=threshold)
    routine.target_type = "numeric"
    table = routine.get_target_correlation()
    names = [n for cell in table["Columns to Remove"] for n in cell.split(",")]
    assert len(names) == listed
    assert "all ten features" in section() and "one of them at 0.1" in section()


def test_between_features_the_later_column_of_a_correlated_pair_is_listed():
    rng = np.random.default_rng(0)
    a, c = rng.normal(size=200), rng.normal(size=200)
    data = pd.DataFrame({"a": a, "b": 2 * a + rng.normal(scale=0.01, size=200), "c": c})
    result = ValidationRoutine(actual=a + c, data=data).get_intra_correlation()
    assert result["Pearson"] == ["b"]
