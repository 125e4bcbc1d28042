"""Saved charts keep every label, title and legend inside the image, and the panels of
the feature-target grid do not print over each other."""
import re
from pathlib import Path

import matplotlib.image as mpimg
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.datasets import load_breast_cancer, load_diabetes
from sklearn.linear_model import LinearRegression, LogisticRegression

from quorvia.validations import graphs
from quorvia.validations.routines import ValidationRoutine


SUFFIX = r"_\d{2}_\d{2}_\d{4}__\d{2}-\d{2}-\d{2}$"  # the reports' time stamp


def frame_of(image, width=3):
    """The pixels of the image's outermost `width` rows and columns."""
    return np.concatenate([image[:width].reshape(-1, image.shape[2]),
                           image[-width:].reshape(-1, image.shape[2]),
                           image[:, :width].reshape(-1, image.shape[2]),
                           image[:, -width:].reshape(-1, image.shape[2])])


def classification():
    data = load_breast_cancer(as_frame=True)
    X = data.data.iloc[:, :6]
    model = LogisticRegression(max_iter=5000).fit(X, data.target)
    probabilities = model.predict_proba(X)
    return ValidationRoutine(predicted=model.predict(X), actual=data.target, data=X,
                             predicted_probability=probabilities[:, 1],
                             two_class_probability=probabilities)


def regression():
    data = load_diabetes(as_frame=True)
    model = LinearRegression().fit(data.data, data.target)
    return ValidationRoutine(predicted=model.predict(data.data), actual=data.target, data=data.data)


CLASSIFICATION_CHARTS = {"ks_chart", "roc_curve", "auc_curve", "confusion_matrix"}


@pytest.mark.parametrize("make, report, charts", [
    (classification, "logistic_review", CLASSIFICATION_CHARTS),
    (classification, "tree_review", CLASSIFICATION_CHARTS),
    (regression, "linear_review", {"residual_plot", "relation_plot"}),
], ids=["logistic", "tree", "linear"])
def test_each_saved_chart_has_a_margin_of_background_all_round(in_tmp, make, report, charts):
    getattr(make(), report)()
    saved = {re.sub(SUFFIX, "", path.stem): path for path in Path("Reports").glob("*.png")}
    assert set(saved) == charts
    for name, path in saved.items():
        image = mpimg.imread(path)
        # Nothing runs off an edge: labels cut at the border (the ROC and K-S charts'
        # bottom labels) or axes filling the whole image (the AUC chart) leave
        # something other than the figure's white background on the outermost pixels.
        assert np.allclose(frame_of(image), 1.0), name
        assert not np.allclose(image, 1.0), name  # and the chart itself is there


LONG_NUMBERS = [-0.044641636506989144, 0.05068011873981862]
LONG_WORDS = ["Self-employed professional", "Government employee", "Private sector staff"]


def relation_frame(categories):
    rng = np.random.default_rng(3)
    rows = 60
    frame = pd.DataFrame({f"feature_{k}": rng.normal(size=rows) for k in range(6)})
    # a column of a few distinct values with long names, told apart as categories
    frame.insert(1, "kind", rng.choice(categories, rows))
    target = pd.Series(frame["feature_0"] * 40 + rng.normal(size=rows) * 10 + 150)
    return frame, target


@pytest.mark.parametrize("categories, shown, upright", [
    (LONG_NUMBERS, ["-0.04464", "0.05068"], True),  # in four significant digits
    (LONG_WORDS, None, True),  # words stay as they are, in their order of appearance
    ([1.5, 2.5], ["1.5", "2.5"], False),  # short names as the library writes them
], ids=["long numbers", "long words", "short numbers"])
def test_the_relation_grids_panels_and_their_labels_do_not_overlap(categories, shown, upright):
    frame, target = relation_frame(categories)
    graphs.data_relation(frame, target)
    figure = plt.gcf()
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    panels = [ax for ax in figure.axes if ax.has_data()]
    assert len(panels) == frame.shape[1]
    # each panel with its tick labels and axis labels (the library's legend of a
    # category panel is its own, drawn where the library places it)
    boxes = [ax.get_tightbbox(renderer, bbox_extra_artists=[]) for ax in panels]
    for a in range(len(boxes)):
        for b in range(a + 1, len(boxes)):
            overlap_x = min(boxes[a].x1, boxes[b].x1) - max(boxes[a].x0, boxes[b].x0)
            overlap_y = min(boxes[a].y1, boxes[b].y1) - max(boxes[a].y0, boxes[b].y0)
            assert overlap_x <= 1 or overlap_y <= 1, (panels[a].get_xlabel(), panels[b].get_xlabel())
    # the category panel names its categories, in its ticks and its legend alike
    kind = panels[1]
    assert kind.get_xlabel() == "kind"
    shown = shown or list(pd.unique(frame["kind"]))
    assert [t.get_text() for t in kind.get_xticklabels()] == shown
    assert [t.get_text() for t in kind.get_legend().get_texts()] == shown
    assert {t.get_rotation() for t in kind.get_xticklabels()} == {90.0 if upright else 0.0}
    # and the whole grid, title included, stays inside the figure
    outer = figure.get_tightbbox(renderer)  # in inches
    assert outer.x0 >= 0 and outer.y0 >= 0
    assert outer.x1 <= figure.get_figwidth() and outer.y1 <= figure.get_figheight()
