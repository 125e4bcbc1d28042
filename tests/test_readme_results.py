"""What the README tells the analyst ("Reading the results", "Reports and enactment runs")
holds for the package."""
import math
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path
from unittest import mock

import numpy as np
import pandas as pd
import pytest
from sklearn.datasets import load_breast_cancer, load_diabetes
from cornac.models import MostPop
from sklearn import metrics
from sklearn.datasets import make_classification
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.model_selection import train_test_split
from statsmodels.discrete.discrete_model import Logit

import quorvia
from quorvia.code_generation.classifier_search import search_logistic_regression_classification
from quorvia.code_generation.metric_snippets import gini_index
from quorvia.training.recommsys.affinity import TrainAffinityModel
from quorvia.validations.quorvia_enact import Enact
from quorvia.validations.routines import ValidationRoutine

pytestmark = pytest.mark.reference

README = (Path(__file__).resolve().parent.parent / "README.md").read_text()


def section():
    found = re.search(r"^## Reading the results\n(.*?)^## ", README, re.S | re.M)
    assert found, "README has no 'Reading the results' section"
    return found.group(1)


def test_the_section_covers_each_question():
    text = section()
    for topic in ["A getter returned `None`", "intercept column and `weight`",
                  "log loss is computed from class labels", "correlation threshold flags",
                  "two-class target", "seaborn's theme for the session",
                  "gini is that of predicted labels",
                  "\"Items\" are the trained dataset's item numbers"]:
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
    share = y.mean()
    ll0 = len(y) * (share * np.log(share) + (1 - share) * np.log(1 - share))  # the intercept-only model
    assert ll0 == pytest.approx(Logit(y, np.ones(len(y))).fit(disp=0).llf, rel=1e-9)
    assert routine.get_r_square_mcfadden() == pytest.approx(1 - ll1 / ll0, rel=1e-9)
    assert routine.get_r_square_cox_snell() == pytest.approx(1 - np.exp(2 * (ll0 - ll1) / len(y)),
                                                             rel=1e-9)
    # a model far better than the null one: both between 0 and 1 (about 0.68 and 0.86)
    assert 0.6 < routine.get_r_square_cox_snell() < routine.get_r_square_mcfadden() < 1
    text = " ".join(section().split())
    assert "LL0 = n(s ln s + (1 - s) ln(1 - s))" in text and "statsmodels' `llnull`" in text


def test_pseudo_r_squares_on_the_fair_data_before_and_now():
    import statsmodels.api as sm

    fair = sm.datasets.fair.load_pandas()
    y, X = (fair.endog > 0).astype(float), sm.add_constant(fair.exog, prepend=True)
    fit = Logit(y, X).fit(disp=0)
    routine = ValidationRoutine(actual=y, data=X, weight=fit.params.to_numpy().reshape(-1, 1))
    mcfadden, cox_snell = routine.get_r_square_mcfadden(), routine.get_r_square_cox_snell()
    assert mcfadden == pytest.approx(fit.prsquared, abs=1e-9)
    assert cox_snell == pytest.approx(1 - np.exp(2 * (fit.llnull - fit.llf) / len(y)), abs=1e-9)
    # the null model of earlier releases: the logistic function of the first coefficient alone
    first_alone = fit.model.loglike(np.r_[fit.params.iloc[0], np.zeros(len(fit.params) - 1)])
    before = 1 - fit.llf / first_alone, 1 - np.exp(2 * (first_alone - fit.llf) / len(y))
    text = " ".join(section().split())
    assert "they gave %.2f and %.2f where statsmodels gives %.2f and %.2f" % (*before, mcfadden, cox_snell) in text


def test_a_target_of_one_class_gets_one_line_and_none(capsys):
    data = pd.DataFrame({"intercept": 1.0, "x": [0.5, 1.5, 2.5, 3.5]})
    routine = ValidationRoutine(actual=[1, 1, 1, 1], data=data, weight=np.array([[0.2], [0.4]]))
    assert routine.get_r_square_mcfadden() is None
    (line,) = capsys.readouterr().out.splitlines()
    assert line.startswith("R square mcfadden -> could not be computed: actual holds the class 1 only")
    assert "A target of one class has no intercept-only model" in " ".join(section().split())


def test_seaborn_theme_of_the_confusion_matrix_and_its_undo():
    text = " ".join(section().split())
    assert "`seaborn.set(font_scale=1.4)`" in text and "call `seaborn.reset_orig()`" in text
    assert "`matplotlib.rcdefaults()` is no undo" in text
    # a fresh session: the analyst's own setting comes before quorvia and seaborn are imported
    code = textwrap.dedent("""
        import warnings
        import matplotlib
        matplotlib.rcParams["axes.grid"] = True
        from quorvia.validations.routines import ValidationRoutine
        import seaborn
        warnings.simplefilter("ignore")
        before = dict(matplotlib.rcParams)
        ValidationRoutine(predicted=[0, 1, 1, 0], actual=[0, 1, 0, 0]).get_confusion_matrix()
        themed = matplotlib.rcParams["font.size"], matplotlib.rcParams["axes.facecolor"]
        seaborn.reset_orig()
        restored = dict(matplotlib.rcParams) == before
        ValidationRoutine(predicted=[0, 1, 1, 0], actual=[0, 1, 0, 0]).get_confusion_matrix()
        matplotlib.rcdefaults()
        print(*themed, restored, matplotlib.rcParams["axes.grid"])
    """)
    env = dict(os.environ, MPLBACKEND="Agg",
               PYTHONPATH=os.pathsep.join([str(Path(quorvia.__file__).resolve().parents[1]),
                                           os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    font_size, facecolor, restored, grid_kept = done.stdout.split()
    assert float(font_size) == pytest.approx(12 * 1.4) and facecolor == "#EAEAF2"  # the theme, fonts scaled
    assert restored == "True"  # reset_orig: the settings of before, the analyst's own included
    assert grid_kept == "False"  # rcdefaults: the analyst's own setting is lost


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
    # the intercept's column is in no list of columns to remove
    (report,) = (tmp_path / "Reports").glob("Logistic_regression_report_*.md")
    for text in (done.stdout, report.read_text()):
        assert "Constant column" not in text
        assert not re.search(r"intercept", text.split("Phase 2")[0]), text
    assert "intercept's column is kept" in " ".join(section().split())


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


COLWIDTH = """
import sys, pandas as pd
import {module}
print(pd.get_option("display.max_colwidth"))
"""


def test_the_imports_that_widen_pandas_cells_for_the_whole_process():
    """The modules that "Using it" names set display.max_colwidth to None when imported; the
    statistics functions alone leave it."""
    using = re.search(r"^## Using it\n(.*?)^## ", README, re.S | re.M).group(1)
    text = " ".join(using.split())
    named = re.search(r"Importing (.*?) sets pandas' `display.max_colwidth` to None for the whole "
                      r"process", text)
    assert named, "'Using it' does not say which imports set display.max_colwidth"
    env = dict(os.environ, PYTHONPATH=str(Path(quorvia.__file__).resolve().parents[1]))
    for module, widened in [("quorvia.validations.routines", True),
                            ("quorvia.validations.quorvia_enact", True),
                            ("quorvia.validations.stats.correlation_map", True),
                            ("quorvia.validations.stats", False)]:
        assert (f"`{module}`" in named.group(1)) == widened, module
        done = subprocess.run([sys.executable, "-c", COLWIDTH.format(module=module)], capture_output=True,
                              text=True, env=env, timeout=120)
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == ("None" if widened else "50"), module


def test_the_variance_inflation_recipe_as_written_gives_each_features_factor():
    """The README's statsmodels expression, evaluated as it stands for the i-th feature, is the
    factor the filter shows for it (the constant add_constant puts first is column 0)."""
    from statsmodels.stats.outliers_influence import variance_inflation_factor
    from statsmodels.tools.tools import add_constant

    from quorvia.code_generation.prep_snippets import vif_filter

    recipe = re.search(r"`(variance_inflation_factor\(add_constant\(table\), i[^`]*\))`",
                       " ".join(section().split()))
    assert recipe, "the README gives no variance_inflation_factor recipe"
    g = np.random.default_rng(4)
    table = pd.DataFrame(g.normal(size=(80, 3)) + [10.0, 5.0, 50.0], columns=["a", "b", "c"])
    table["d"] = table["a"] + table["b"] + g.normal(scale=0.5, size=80)
    info, _ = vif_filter(table, list(table.columns), vif_threshold=1e12)
    ours = dict(zip(info["column"], info["vif"]))
    for i, name in enumerate(table.columns):
        written = eval(recipe.group(1), {"variance_inflation_factor": variance_inflation_factor,
                                         "add_constant": add_constant, "table": table, "i": i})
        assert written == pytest.approx(ours[name], rel=1e-9), name


# ---------------------------------------------------------------- reports and enactment runs

def enactment_section():
    found = re.search(r"^## Reports and enactment runs\n(.*?)^## ", README, re.S | re.M)
    assert found, "README has no 'Reports and enactment runs' section"
    return " ".join(found.group(1).split())


def main_job_split(data):
    """The split of examples/validation_report.py."""
    stratify = data.target if data.target.nunique() == 2 else None
    return train_test_split(data.data, data.target, test_size=0.3, random_state=0,
                            stratify=stratify)


@pytest.mark.parametrize("data, model, run, settings, kept", [
    (load_diabetes, LinearRegression, "linear_enact", {}, None),
    (load_diabetes, LinearRegression, "linear_enact", {"correlation_threshold": 0.7}, None),
    (load_diabetes, LinearRegression, "linear_enact", {"correlation_threshold": 0.4},
     ["bmi", "s3"]),
    (load_diabetes, LinearRegression, "linear_enact", {"correlation_threshold": 0.5}, ["bmi"]),
    (load_breast_cancer, lambda: LogisticRegression(max_iter=10000), "logistic_enact", {}, 6),
])
def test_the_thresholds_the_readme_gives_for_the_enactment(data, model, run, settings, kept,
                                                           in_tmp):
    X_train, X_test, y_train, y_test = main_job_split(data(as_frame=True))
    fitted = model().fit(X_train, y_train)
    obj = Enact(X_train, y_train, X_test, y_test, fitted, **settings)
    with mock.patch("quorvia.validations.quorvia_enact.display"):
        if kept is None:
            with pytest.raises(ValueError, match="would remove every remaining feature column"):
                getattr(obj, run)()
            assert obj.X_train is X_train and fitted.n_features_in_ == X_train.shape[1]
            return
        getattr(obj, run)()
    columns = list(obj.X_train.columns)
    assert columns == kept if isinstance(kept, list) else len(columns) == kept
    text = enactment_section()
    for words in ["`correlation_threshold=0.4` keeps `bmi` and `s3` (0.5 keeps `bmi` alone)",
                  "any threshold of 0.7 and above",
                  "keeps 6 of them with the default settings on that split",
                  "70/30, `random_state=0`, stratified by class for the breast cancer data"]:
        assert words in text


def test_the_searches_gini_is_the_kept_models_true_minus_false_positive_rate(capsys):
    X, y = make_classification(n_samples=160, n_features=5, random_state=2)
    X = pd.DataFrame(X)
    kept, summary, _, _ = search_logistic_regression_classification(
        X.iloc[:100], X.iloc[100:], y[:100], y[100:], n_iter=3, cv=2)
    labels = kept.predict(X.iloc[100:])
    (tn, fp), (fn, tp) = metrics.confusion_matrix(y[100:], labels)
    kept_scores = summary["test/oot_gini"]
    assert tp / (tp + fn) - fp / (fp + tn) == pytest.approx(kept_scores.max(), abs=1e-12)
    # the recipe for the gini of probabilities
    probabilities = kept.predict_proba(X.iloc[100:])[:, 1]
    assert gini_index(y[100:], probabilities) == pytest.approx(
        2 * metrics.roc_auc_score(y[100:], probabilities) - 1)
    assert "model.predict_proba(X_test)[:, 1]" in section()


def test_the_recipe_maps_a_recommenders_items_back_to_the_tables_ids():
    # "w" is rated by three users, "x" by two and "y" by one, first rows in the other order
    table = pd.DataFrame({"user_id": [1, 2, 3, 1, 2, 3], "item_id": ["y", "x", "x", "w", "w", "w"],
                          "rating": [1, 2, 3, 4, 5, 1]})
    trainer = TrainAffinityModel(MostPop(), table, "user_id")
    trainer.run()
    answer = trainer.predict(1, 3)
    assert answer["Items"] == [2, 1, 0]  # numbered in the order of their first row
    assert [trainer.dataset.item_ids[i] for i in answer["Items"]] == ["w", "x", "y"]
    assert "[trainer.dataset.item_ids[i] for i in answer[\"Items\"]]" in section()
