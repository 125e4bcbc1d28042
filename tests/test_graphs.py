"""The diagnostic charts: figures, returned values, failures and the category rule."""
import builtins
import subprocess
import sys
import textwrap
import warnings
from unittest import mock

import matplotlib
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.axes import Axes
from matplotlib.lines import Line2D
from sklearn.calibration import calibration_curve
from sklearn.exceptions import UndefinedMetricWarning

import quorvia
from sklearn.metrics import roc_auc_score

import quorvia.validations.graphs as graphs
from quorvia.validations.graphs import graphs as graphs_module

pytestmark = pytest.mark.reference

MOD = "quorvia.validations.graphs.graphs"


@pytest.fixture
def binary():
    """Two-class labels with probabilities that rank them imperfectly."""
    rng = np.random.RandomState(3)
    y = np.array([0, 1] * 20)
    p = np.clip(0.35 * y + rng.uniform(0, 0.65, y.size), 0, 1)
    return y, p, np.column_stack([1 - p, p])


def text_of(ax):
    return [t.get_text() for t in ax.texts]


# ---------------------------------------------------------------- module frame


@pytest.mark.parametrize(
    "name, target",
    [
        ("plt", "matplotlib.pyplot"),
        ("np", "numpy"),
        ("pd", "pandas"),
        ("skplt", "scikitplot"),
        ("sns", "seaborn"),
        ("metrics", "sklearn.metrics"),
    ],
)
def test_library_modules_are_bound_by_name(name, target):
    import importlib

    assert getattr(graphs_module, name) is importlib.import_module(target)


def test_library_functions_are_bound_by_name():
    from scipy.spatial.distance import cdist
    from sklearn.cluster import KMeans

    assert graphs_module.cdist is cdist
    assert graphs_module.calibration_curve is calibration_curve
    assert graphs_module.KMeans is KMeans


@pytest.mark.parametrize("absent", ["scikitplot", "seaborn", "sklearn.calibration"])
def test_a_missing_library_fails_the_load_with_its_own_error(absent):
    import os
    import subprocess
    import sys
    from pathlib import Path

    code = (f"import sys; sys.modules[{absent!r}] = None\n"
            "try:\n    import quorvia.validations.graphs.graphs\n"
            "except ImportError as err:\n    print(type(err).__name__, err.name)\n")
    env = dict(os.environ, PYTHONPATH=str(Path(quorvia.__file__).resolve().parents[1]),
               MPLBACKEND="Agg", PYTHONWARNINGS="ignore")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         timeout=120)
    assert out.stdout.split() == ["ModuleNotFoundError", absent], out.stderr


@pytest.mark.parametrize(
    "name, opening, exact",
    [
        ("calibration_curve_plot",
         "This function generates a calibration_curve using sklearn API Reliability Diagram", False),
        ("roc", "It is a plot of the false positive rate (x-axis) versus the true positive rate "
                "(y-axis) for a number of different candidate threshold values between 0.0 and "
                "1.0. Put another way, it plots the false alarm rate versus the hit rate.", False),
        ("auc", "It returns a plot with the area under the curve given by roc plotting.", False),
        ("ks_chart", "K-S or Kolmogorov-Smirnov chart measures performance of classification "
                     "models. More accurately, K-S is a measure of the degree of separation "
                     "between the positive and negative distributions.", False),
        ("residual_plot", "A residual plot is a graph that shows the residuals on the vertical "
                          "axis and the independent variable on the horizontal axis.", False),
        ("confusion_matrix", "A confusion matrix is a summary of prediction results on a "
                             "classification problem.", False),
        ("elbow", "Elbow plots the cluster number vs the overall inertia of the model\n\n"
                  ":param data: Data used for training", True),
        ("categories", "This function is used to find whether a column is categorical or "
                       "continuous\n\n:param feature: DataSeries : Individual feature column in "
                       "the dataset\n:param target: DataSeries : Ground truth value", True),
        ("data_relation", "This function plots the significant data relation between the "
                          "individual feature with the target.\n:param df: DataFrame : Data used "
                          "for training\n:param y_test: Actual ground truth", True),
    ],
)
def test_help_texts(name, opening, exact):
    doc = getattr(graphs, name).__doc__
    if exact:
        assert doc == opening
    else:
        assert doc.startswith(opening)
        assert ":return:" in doc


# ---------------------------------------------------------------- figure convention


def chart_calls(y, p, two):
    frame = pd.DataFrame({"a": np.linspace(0, 1, y.size), "b": y})
    return {
        "calibration_curve_plot": lambda: graphs.calibration_curve_plot(y, p),
        "roc": lambda: graphs.roc(two, y),
        "auc": lambda: graphs.auc(p, y),
        "ks_chart": lambda: graphs.ks_chart(two, y),
        "residual_plot": lambda: graphs.residual_plot(p, y),
        "confusion_matrix": lambda: graphs.confusion_matrix((p > 0.5).astype(int), y),
        "data_relation": lambda: graphs.data_relation(frame, p),
    }


@pytest.mark.parametrize(
    "name",
    ["calibration_curve_plot", "roc", "auc", "ks_chart", "residual_plot", "confusion_matrix",
     "data_relation"],
)
def test_chart_opens_a_new_current_figure_and_leaves_the_old_open(binary, name):
    before = plt.figure()
    result = chart_calls(*binary)[name]()
    current = plt.gcf()
    assert current.number > before.number
    assert plt.fignum_exists(before.number) and plt.fignum_exists(current.number)
    if name == "calibration_curve_plot":
        assert isinstance(result, list) and len(result) == 1 and isinstance(result[0], Line2D)
        assert result[0].figure is current
    elif name == "ks_chart":
        assert isinstance(result, Axes) and result.figure is current
    else:
        assert result is plt


# ---------------------------------------------------------------- calibration curve


def test_calibration_curve_plots_the_library_points(binary):
    y, p, _ = binary
    (line,) = graphs.calibration_curve_plot(y, p, n_bins=5)
    prob_true, prob_pred = calibration_curve(y, p, n_bins=5)
    assert line.get_xdata().tolist() == prob_pred.tolist()
    assert line.get_ydata().tolist() == prob_true.tolist()
    assert (line.get_marker(), line.get_linestyle()) == ("s", "-")


def test_calibration_curve_defaults_draw_diagonal_then_curve(binary):
    y, p, _ = binary
    graphs.calibration_curve_plot(y, p)
    fig, ax = plt.gcf(), plt.gca()
    assert tuple(fig.get_size_inches()) == (6, 7)
    assert ax.get_xlabel() == "The mean predicted probability in each bin."
    assert ax.get_ylabel() == "The proportion of samples whose class is the positive class"
    assert ax.get_title() == "Reliability Diagrams."
    diagonal, curve = ax.get_lines()
    assert diagonal.get_linestyle() == "--"
    assert list(diagonal.get_xdata()) == [0, 1] and list(diagonal.get_ydata()) == [0, 1]
    assert len(curve.get_xdata()) == 5
    assert ax.get_legend() is None


def test_calibration_curve_custom_labels_size_and_bins(binary):
    y, p, _ = binary
    (line,) = graphs.calibration_curve_plot(y, p, "mean", "share", 3, 2, 3)
    assert tuple(plt.gcf().get_size_inches()) == (3, 2)
    assert (plt.gca().get_xlabel(), plt.gca().get_ylabel()) == ("mean", "share")
    assert line.get_xdata().tolist() == calibration_curve(y, p, n_bins=3)[1].tolist()


@pytest.mark.parametrize("returned, message", [
    ((np.zeros(2),), "not enough values to unpack (expected 2, got 1)"),
    ((np.zeros(2), np.zeros(2), np.zeros(2)), "too many values to unpack (expected 2)"),
])
def test_calibration_curve_result_must_be_a_pair(binary, returned, message):
    y, p, _ = binary
    with mock.patch(f"{MOD}.calibration_curve", return_value=returned):
        with pytest.raises(ValueError) as err:
            graphs.calibration_curve_plot(y, p)
    assert str(err.value) == message
    # What was drawn before the failure stays: labels, no title, no lines.
    ax = plt.gca()
    assert ax.get_xlabel() == "The mean predicted probability in each bin."
    assert ax.get_title() == "" and ax.get_lines() == []


# ---------------------------------------------------------------- ROC, AUC, KS


def test_auc_legend_holds_the_unrounded_area():
    y = np.array([0, 0, 1, 1])
    p = np.array([0.1, 0.4, 0.35, 0.8])
    assert graphs.auc(p, y) is plt
    fig = plt.gcf()
    (ax,) = fig.axes
    assert tuple(ax.get_position().bounds) == (0, 0, 1, 1)
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["auc=0.75"]
    assert ax.get_title() == "" and ax.get_xlabel() == "" and len(ax.get_lines()) == 1


def test_auc_label_is_the_default_string_of_the_area(binary):
    y, p, _ = binary
    graphs.auc(p, y)
    label = plt.gca().get_legend().get_texts()[0].get_text()
    assert label == "auc=" + str(roc_auc_score(y, p))


def test_auc_with_one_class_leaves_the_empty_full_figure_axes():
    # the library's own notice that no negative samples exist reaches the analyst
    with pytest.raises(ValueError), pytest.warns(UndefinedMetricWarning, match="No negative samples"):
        graphs.auc(np.array([0.2, 0.7]), np.array([1, 1]))
    (ax,) = plt.gcf().axes
    assert tuple(ax.get_position().bounds) == (0, 0, 1, 1) and ax.get_lines() == []


@pytest.mark.parametrize("name, library_call", [("roc", "plot_roc_curve"),
                                                ("ks_chart", "plot_ks_statistic")])
def test_scikit_plot_gets_the_ground_truth_first(binary, name, library_call):
    y, _, two = binary
    with mock.patch(f"{MOD}.skplt") as skplt:
        result = getattr(graphs, name)(two, y)
    called = getattr(skplt.metrics, library_call)
    assert called.call_count == 1
    args, kwargs = called.call_args
    assert args[0] is y and args[1] is two and kwargs == {}
    if name == "roc":
        assert result is plt
    else:
        assert result is called.return_value


def test_ks_and_roc_charts_are_drawn_by_the_library(binary):
    y, _, two = binary
    ax = graphs.ks_chart(two, y)
    assert ax.get_title() == "KS Statistic Plot"
    assert len(ax.get_lines()) >= 2
    graphs.roc(two, y)
    assert plt.gca().get_title() == "ROC Curves"


@pytest.mark.parametrize("shape", ["(n, 1) array", "one-column frame"])
def test_ks_and_roc_charts_read_a_target_given_as_one_column_as_that_column(binary, shape):
    y, _, two = binary
    column = y.reshape(-1, 1) if shape == "(n, 1) array" else pd.DataFrame({"target": y})

    def curves(draw, labels):
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # the library's notice of a column-vector target too
            draw(two, labels)
        lines = [line.get_xydata().tolist() for line in plt.gca().get_lines()]
        plt.close("all")
        return lines

    for draw in (graphs.ks_chart, graphs.roc):
        assert curves(draw, column) == curves(draw, y)


@pytest.mark.memory
def test_ks_chart_refuses_probabilities_it_cannot_order():
    # The library's curve never ends on a value that does not equal itself (a
    # NaN, a NaT, a complex value with a NaN part) and fills memory until the
    # process is killed; run where memory is capped, so that a return of the
    # fault fails this test instead of the machine.
    import os
    import subprocess
    import sys
    import textwrap
    from pathlib import Path

    code = textwrap.dedent("""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        import numpy as np, pandas as pd
        import matplotlib.pyplot as plt
        from quorvia.validations.graphs import ks_chart
        from quorvia.validations.routines import ValidationRoutine
        y = np.array([0, 1] * 5)
        p = np.linspace(0.05, 0.95, 10)
        two = np.column_stack([1 - p, p])
        gap = two.copy(); gap[3, 1] = np.nan
        first_only = two.copy(); first_only[3, 0] = np.nan
        imaginary_nan = two.astype(complex); imaginary_nan[3, 1] = complex(0.5, np.nan)
        real_nan = two.astype(complex); real_nan[5, 1] = complex(np.nan, 0.0)
        dates = pd.DataFrame({"no": pd.date_range("2024-01-01", periods=10),
                              "yes": pd.date_range("2024-02-01", periods=10)})
        dates.iloc[4, 1] = pd.NaT
        spans = np.arange(20).reshape(10, 2).astype("timedelta64[s]"); spans[2, 1] = np.timedelta64("NaT")
        with_na = pd.DataFrame(two).astype(object); with_na.iloc[6, 1] = pd.NA
        cases = {"array": gap, "frame": pd.DataFrame(gap), "lists": gap.tolist(),
                 "objects": gap.astype(object), "all nan": np.full((10, 2), np.nan),
                 "complex, imaginary NaN": imaginary_nan, "complex, real NaN": real_nan,
                 "datetime NaT": dates, "timedelta NaT": spans, "pandas NA": with_na}
        for name, value in cases.items():
            opened = len(plt.get_fignums())
            try:
                ks_chart(value, y)
                print(name, "drawn")
            except ValueError as error:
                print(name, "ValueError", "NaN" in str(error), len(plt.get_fignums()) == opened)
        print("first column", type(ks_chart(first_only, y)).__name__)
        routine = ValidationRoutine(actual=y, two_class_probability=imaginary_nan)
        print("getter", routine.get_ks_plot())
    """)
    env = dict(os.environ, PYTHONPATH=str(Path(quorvia.__file__).resolve().parents[1]),
               MPLBACKEND="Agg", PYTHONWARNINGS="ignore")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         timeout=300)
    assert out.stdout.splitlines() == [
        "array ValueError True True", "frame ValueError True True", "lists ValueError True True",
        "objects ValueError True True", "all nan ValueError True True",
        "complex, imaginary NaN ValueError True True", "complex, real NaN ValueError True True",
        "datetime NaT ValueError True True", "timedelta NaT ValueError True True",
        "pandas NA ValueError True True", "first column Axes",
        "KS plot -> could not be computed: two_class_probability holds values that cannot be "
        "ordered (NaN, NaT, or a complex value with a NaN part) where the K-S chart needs the "
        "probability of the second class for every sample",
        "getter None"], out.stderr


# ---------------------------------------------------------------- residual plot


def test_residual_plot_draws_truth_minus_prediction():
    assert graphs.residual_plot(np.array([1, 2]), np.array([3, 5])) is plt
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (10, 3)
    left, right = fig.axes
    assert left.collections[0].get_offsets().tolist() == [[1, 2], [2, 3]]
    assert (left.get_xlabel(), left.get_ylabel(), left.get_title()) == ("Prediction", "Residual", "")
    assert right.get_title() == "Distribution of Residual" and right.get_xlabel() == ""
    heights = [patch.get_height() for patch in right.patches]
    assert len(heights) == 10 and sum(heights) == 2
    assert right.patches[0].get_x() == pytest.approx(2) and heights[0] == 1 and heights[-1] == 1
    assert right.patches[-1].get_x() + right.patches[-1].get_width() == pytest.approx(3)


def test_residual_plot_length_mismatch_leaves_an_empty_left_panel():
    with pytest.raises(ValueError):
        graphs.residual_plot(np.array([1.0, 2.0, 3.0]), np.array([1.0, 2.0]))
    (left,) = plt.gcf().axes
    assert len(left.collections) == 0 and tuple(plt.gcf().get_size_inches()) == (10, 3)


# ---------------------------------------------------------------- confusion matrix

# 8 true negatives, 2 false positives, 1 false negative, 9 true positives.
CM_ACTUAL = [1] * 10 + [0] * 10
CM_PREDICTED = [1] * 9 + [0, 1, 1] + [0] * 8


def test_confusion_matrix_panels_show_counts_and_named_shares():
    assert graphs.confusion_matrix(CM_PREDICTED, CM_ACTUAL) is plt
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (10, 4)
    left, right = [ax for ax in fig.axes if ax.texts]
    assert text_of(left) == ["8", "2", "1", "9"]
    assert text_of(right) == ["True Neg\n40.00%", "False Pos\n10.00%",
                              "False Neg\n5.00%", "True Pos\n45.00%"]
    for ax in (left, right):
        assert [t.get_text() for t in ax.get_xticklabels()] == ["0", "1"]
        assert [t.get_text() for t in ax.get_yticklabels()] == ["0", "1"]
        assert ax.get_title() == "" and ax.get_xlabel() == ""


def test_confusion_matrix_two_text_labels_and_an_unpredicted_class():
    graphs.confusion_matrix(["dog", "dog", "dog"], ["cat", "dog", "dog"])
    left, right = [ax for ax in plt.gcf().axes if ax.texts]
    # "cat" sorts first and is the negative class; it is never predicted.
    assert text_of(left) == ["0", "1", "0", "2"]
    assert text_of(right) == ["True Neg\n0.00%", "False Pos\n33.33%",
                              "False Neg\n0.00%", "True Pos\n66.67%"]


@pytest.mark.parametrize("shape", [(1, 1), (1, 2), (3, 3)])
def test_confusion_matrix_reads_no_more_cells_than_the_table_holds(shape):
    # a stand-in for the table library that ignores the row and column labels
    table = mock.Mock(DataFrame=lambda matrix, index, columns: pd.DataFrame(np.ones(shape)))
    with mock.patch(f"{MOD}.pd", table), \
            pytest.raises(ValueError, match=r"two rows and two columns, not shape \(%d, %d\)" % shape):
        graphs.confusion_matrix(CM_PREDICTED, CM_ACTUAL)


def test_confusion_matrix_applies_the_seaborn_theme_for_later_charts():
    base = matplotlib.rcParams["font.size"]
    graphs.confusion_matrix(CM_PREDICTED, CM_ACTUAL)
    assert matplotlib.rcParams["font.size"] == pytest.approx(12 * 1.4)
    assert matplotlib.rcParams["font.size"] != base
    graphs.residual_plot(np.array([1.0, 2.0]), np.array([1.5, 2.5]))
    assert plt.gca().title.get_fontsize() == pytest.approx(matplotlib.rcParams["axes.titlesize"])


@pytest.mark.parametrize("predicted, actual, found", [
    ([0, 1, 2, 1], [0, 1, 2, 2], "3 classes: 0, 1, 2"),
    ([1, 1, 1], [1, 1, 1], "1 class: 1"),
    ([0, 1, 1], [0, 1, 2], "3 classes: 0, 1, 2"),             # the third only in the ground truth
    (["dog", "cat"], ["bird", "dog"], "3 classes: 'bird', 'cat', 'dog'"),
    (np.arange(15), np.arange(15)[::-1], "15 classes: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ..."),  # the first ten named
])
def test_confusion_matrix_other_than_two_classes_fails_before_any_figure(predicted, actual, found):
    fonts = matplotlib.rcParams["font.size"]
    with pytest.raises(ValueError) as refused:
        graphs.confusion_matrix(predicted, actual)
    assert str(refused.value) == ("the confusion-matrix chart draws two classes, 0 and 1; actual and predicted "
                                  "hold " + found)
    assert plt.get_fignums() == []
    assert matplotlib.rcParams["font.size"] == fonts


def test_confusion_matrix_getter_names_the_classes_it_found(capsys):
    from quorvia.validations.routines import ValidationRoutine

    routine = ValidationRoutine(predicted=[0, 1, 2, 1], actual=[0, 1, 2, 2])
    assert routine.get_confusion_matrix() is None
    assert capsys.readouterr().out == (
        "Confusion Matrix -> could not be computed: the confusion-matrix chart draws two classes, 0 and 1; "
        "actual and predicted hold 3 classes: 0, 1, 2\n")


@pytest.mark.parametrize("predicted, actual, found", [
    ([1, 2, 2, 1], [1, 2, 1, 1], "2 classes: 1, 2"),   # 1 would be drawn as 0, and 2 be the positive class
    ([0, 2, 2], [0, 0, 2], "2 classes: 0, 2"),
    (np.array([-1, 1, 1]), np.array([1, -1, 1]), "2 classes: -1, 1"),
    (pd.Series([1.0, 2.0, 2.0]), pd.Series([2.0, 2.0, 1.0]), "2 classes: 1.0, 2.0"),
])
def test_confusion_matrix_of_two_numeric_classes_other_than_0_and_1_is_refused(predicted, actual, found):
    reason = "the confusion-matrix chart draws two classes, 0 and 1; actual and predicted hold " + found
    with pytest.raises(ValueError) as refused:
        graphs.confusion_matrix(predicted, actual)
    assert str(refused.value) == reason
    assert plt.get_fignums() == []
    from quorvia.validations.routines import ValidationRoutine

    with mock.patch.object(builtins, "print") as printed:
        assert ValidationRoutine(predicted=predicted, actual=actual).get_confusion_matrix() is None
    printed.assert_called_once_with("Confusion Matrix -> could not be computed: " + reason)
    assert plt.get_fignums() == []


@pytest.mark.parametrize("predicted, actual, counts", [
    (np.array(CM_PREDICTED, dtype=float), np.array(CM_ACTUAL, dtype=float), ["8", "2", "1", "9"]),
    (np.array(CM_PREDICTED, dtype=bool), np.array(CM_ACTUAL, dtype=bool), ["8", "2", "1", "9"]),
    ([1] * 20, CM_ACTUAL, ["0", "10", "0", "10"]),  # 0 only in the ground truth
])
def test_confusion_matrix_draws_numeric_classes_0_and_1_of_any_type(predicted, actual, counts):
    assert graphs.confusion_matrix(predicted, actual) is plt
    left, _ = [ax for ax in plt.gcf().axes if ax.texts]
    assert text_of(left) == counts


# ---------------------------------------------------------------- category rule


@pytest.mark.parametrize("feature, target, expected", [
    ([10, 5, 1, 0.9, 0.7, 0.5], [0, 1, 1, 0, 1, 1], ("continuous", "categorical")),
    ([1, 2, 3, 4], [1, 2, 3, 4, 5], ("categorical", "continuous")),
    ([], [7, 7, 7, 7, 7, 7, 7], ("categorical", "categorical")),
    ([1, 1, 2, 2, 3, 3, 4, 4, 4], np.arange(100), ("categorical", "continuous")),
    (np.array(list("abcde")), pd.Series(["x", "y"] * 5), ("continuous", "categorical")),
])
def test_category_rule(feature, target, expected):
    result = graphs.categories(feature, target)
    assert type(result) is dict
    assert list(result.items()) == [("x", expected[0]), ("y", expected[1])]


def test_category_rule_propagates_numpy_errors():
    with pytest.raises(TypeError):
        graphs.categories(["a", 1, None, 2.5, "b"], [0, 1])


# ---------------------------------------------------------------- relation grid


def grid_cells(fig):
    return sorted((ax.get_subplotspec().rowspan.start, ax.get_subplotspec().colspan.start, ax)
                  for ax in fig.axes)


@pytest.mark.parametrize("n_columns, rows, drawn", [(3, 1, 3), (4, 1, 4), (5, 2, 5), (13, 4, 13),
                                                    (31, 8, 31)])
def test_relation_grid_geometry(n_columns, rows, drawn):
    frame = pd.DataFrame(np.arange(6 * n_columns).reshape(6, n_columns) % 7,
                         columns=[f"c{k}" for k in range(n_columns)])
    with mock.patch(f"{MOD}.sns") as sns:
        assert graphs.data_relation(frame, np.arange(6.0)) is plt
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (n_columns, 4 * rows)
    assert fig._suptitle.get_text() == "Relation between target and features"
    cells = grid_cells(fig)
    assert len(cells) == rows * 4
    labelled = [(r, c) for r, c, ax in cells if ax.get_xlabel()]
    assert labelled == [(k // 4, k % 4) for k in range(drawn)]
    for r, c, ax in cells:
        k = 4 * r + c
        if k < drawn:
            assert (ax.get_xlabel(), ax.get_ylabel()) == (f"c{k}", "Target")
    # Every feature went to the seaborn call of its own cell.
    axes_used = [call.kwargs["ax"] for call in sns.mock_calls if "ax" in call.kwargs]
    assert axes_used == [ax for r, c, ax in cells][:drawn]


@pytest.mark.parametrize("n_columns, dpi", [
    (13, 100.0),   # 1300 x 1600 pixels: the default resolution
    (68, 100.0),   # 6800 x 6800 pixels, 46 million: still the default
    (200, None),   # 200 x 200 inches
    (500, None),   # 500 x 500 inches: 2.5 billion pixels (10 GB) at the default
])
def test_a_wide_tables_grid_keeps_its_image_under_50_million_pixels(n_columns, dpi):
    frame = pd.DataFrame(np.zeros((6, n_columns)))
    with mock.patch(f"{MOD}.sns"):
        graphs.data_relation(frame, np.arange(6.0))
    fig = plt.gcf()
    width, height = fig.get_size_inches()
    assert (width, height) == (n_columns, 4 * -(-n_columns // 4))  # the size in inches stays
    pixels = width * height * fig.dpi ** 2
    if dpi is not None:
        assert fig.dpi == dpi
    else:
        assert 0.99 * 50e6 <= pixels <= 50e6 + 1
    buffer_width, buffer_height = fig.canvas.get_width_height()
    assert buffer_width * buffer_height <= 50e6 + 1e5


def test_relation_grid_plot_kinds():
    n = 40
    frame = pd.DataFrame({
        "many": np.linspace(0, 1, n),       # continuous
        "flag": np.arange(n) % 2,            # categorical
    })
    price = np.linspace(10, 50, n)          # continuous target
    label = (np.arange(n) % 2 == 0).astype(int)  # categorical target
    with mock.patch(f"{MOD}.sns") as sns:
        graphs.data_relation(frame, price)
        graphs.data_relation(frame, label)
    cells = [ax for fig_n in plt.get_fignums() for _, _, ax in grid_cells(plt.figure(fig_n))]
    first, second = cells[0:4], cells[4:8]

    def only_call(fn):
        assert fn.call_count == 1
        return fn.call_args.kwargs

    # Every size is drawn from summaries: the scatter of every row with the line
    # and its band in closed form, means with intervals from their standard errors,
    # and the density drawn as contours from binned counts.
    kw = only_call(sns.regplot)
    assert kw["ax"] is first[0] and kw["x"] is frame["many"] and kw["y"] is price
    assert set(kw) == {"ax", "x", "y", "fit_reg", "color"} and kw["fit_reg"] is False
    (line,) = [ln for ln in first[0].lines if len(ln.get_xdata()) == 100]
    assert line.get_xdata()[0] == 0 and line.get_xdata()[-1] == 1
    kw = only_call(sns.pointplot)
    assert kw["ax"] is first[1] and kw["x"].name == "flag" and kw["hue"] is kw["x"]
    assert set(kw) == {"ax", "x", "y", "hue", "errorbar"} and kw["errorbar"][0] == "se"
    assert sns.kdeplot.call_count == 0
    assert len(second[0].collections) == 10  # one contour line a level
    kw = only_call(sns.barplot)
    assert kw["ax"] is second[1] and kw["y"] is label and kw["hue"] is label
    assert kw["errorbar"][0] == "se"


def test_relation_grid_uses_the_category_rule_at_call_time():
    frame = pd.DataFrame({"a": np.linspace(0, 1, 10)})
    forced = {"x": "categorical", "y": "categorical"}
    with mock.patch(f"{MOD}.sns") as sns, mock.patch(f"{MOD}.categories", return_value=forced) as rule:
        graphs.data_relation(frame, np.linspace(0, 1, 10))
    assert rule.call_count == 1 and sns.barplot.call_count == 1 and sns.regplot.call_count == 0


def test_relation_grid_draws_every_kind_for_real():
    n = 30
    rng = np.random.RandomState(0)
    frame = pd.DataFrame({"x_cont": rng.normal(size=n), "x_cat": np.arange(n) % 3})
    graphs.data_relation(frame, rng.normal(size=n) * 10)
    first = [ax for _, _, ax in grid_cells(plt.gcf())]
    assert first[0].collections and first[0].lines           # regression scatter and fit
    assert first[1].get_legend() is not None                 # point plot coloured by the feature
    target = (np.arange(n) % 2).astype(float)
    frame["copy"] = target
    graphs.data_relation(frame, target)
    second = [ax for _, _, ax in grid_cells(plt.gcf())]
    assert second[0].collections                             # two-variable density
    assert second[2].patches                                 # bars coloured by the target
    assert [ax.get_xlabel() for ax in second] == ["x_cont", "x_cat", "copy", ""]


@pytest.mark.parametrize("target", [None, [1.0, 2.0, 3.0], np.array(3.0)])
def test_relation_target_without_length_is_a_type_error(target):
    frame = pd.DataFrame({"a": [1.0, 2.0, 3.0]})
    with mock.patch.object(builtins, "print") as printed:
        with pytest.raises(TypeError) as err:
            graphs.data_relation(frame, target)
    assert str(err.value) == "None value is given for actual"
    assert isinstance(err.value.__context__, (AttributeError, IndexError))
    printed.assert_not_called()
    assert plt.get_fignums() == []


def test_relation_empty_target_is_reported_and_drawing_goes_on():
    frame = pd.DataFrame({"a": [1.0, 2.0, 3.0]})
    with mock.patch.object(builtins, "print") as printed, mock.patch(f"{MOD}.sns"):
        assert graphs.data_relation(frame, np.array([])) is plt
    printed.assert_called_once_with("The actual y_test don't have any entries.")
    assert plt.gcf().axes[0].get_xlabel() == "a"


@pytest.mark.parametrize("frame, error, figures, titled", [
    (None, AttributeError, 0, False),                      # no shape: before any figure
    (np.zeros((3, 2)), AttributeError, 1, True),           # no columns: titled grid left open
    (pd.DataFrame(index=range(3)), ValueError, 1, False),  # zero columns: a grid without rows
])
def test_relation_frame_failures(frame, error, figures, titled):
    with pytest.raises(error):
        graphs.data_relation(frame, np.array([1.0, 2.0, 3.0]))
    assert len(plt.get_fignums()) == figures
    if titled:
        assert plt.gcf()._suptitle.get_text() == "Relation between target and features"


# ---------------------------------------------------------------- elbow


class FixedCentres:
    """Stands in for KMeans: 'fits' by taking the first k rows as centres."""

    fits = []

    def __init__(self, n_clusters):
        self.n_clusters = n_clusters

    def fit(self, data):
        FixedCentres.fits.append(self.n_clusters)
        self.cluster_centers_ = np.asarray(data, dtype=float)[: self.n_clusters] + 0.25
        return self


def direct_distortions(data, centres_for_k):
    data = np.asarray(data, dtype=float)
    out = []
    for k in range(1, 10):
        centres = centres_for_k(k)
        dist = np.sqrt(((data[:, None, :] - centres[None, :, :]) ** 2).sum(axis=2))
        out.append(dist.min(axis=1).sum() / data.shape[0])
    return out


@pytest.fixture
def blobs():
    from sklearn.datasets import make_blobs

    features, _ = make_blobs(n_samples=50, n_features=3, centers=4, cluster_std=0.65,
                             shuffle=True, random_state=1)
    return features


@pytest.mark.parametrize("as_frame", [False, True])
def test_elbow_distortions_match_a_direct_computation(blobs, as_frame):
    data = pd.DataFrame(blobs, columns=list("abc")) if as_frame else blobs
    FixedCentres.fits = []
    with mock.patch(f"{MOD}.KMeans", FixedCentres):
        (line,) = graphs.elbow(data, True, [100, 200], [1, 2])
    # Two fits per cluster count, counts 1 to 9; the given k values are ignored.
    assert FixedCentres.fits == [k for k in range(1, 10) for _ in (0, 1)]
    assert list(line.get_xdata()) == list(range(1, 10))
    expected = direct_distortions(blobs, lambda k: blobs[:k] + 0.25)
    np.testing.assert_allclose(line.get_ydata(), expected, rtol=1e-13)


def test_elbow_trains_kmeans_for_nine_counts(blobs):
    plt.figure()
    result = graphs.elbow(blobs, train=True)
    assert isinstance(result, list) and len(result) == 1
    line = result[0]
    ax = plt.gca()
    assert (ax.get_xlabel(), ax.get_ylabel(), ax.get_title()) == (
        "Values of K", "Distortion", "The Elbow Method using Distortion")
    assert (line.get_color(), line.get_marker(), line.get_linestyle()) == ("b", "x", "-")
    y = line.get_ydata()
    # One centre: the mean distance of the samples to their mean.
    one = np.linalg.norm(blobs - blobs.mean(axis=0), axis=1).mean()
    assert y[0] == pytest.approx(one, rel=1e-9)
    assert len(y) == 9 and np.all(np.diff(y[:4]) < 0) and y[-1] < y[3]


def test_elbow_given_values_draw_into_the_current_figure():
    fig = plt.figure()
    kvalues, distortions = [2, 3, 4, 5, 6, 7], [10, 5, 1, 0.9, 0.7, 0.5]
    assert graphs.elbow(kvalues=kvalues, distortions=distortions, train=False) is plt
    assert graphs.elbow(None, 0, [1, 2], [3, 4]) is plt
    assert plt.gcf() is fig and plt.get_fignums() == [fig.number]
    first, second = plt.gca().get_lines()
    assert list(zip(first.get_xdata(), first.get_ydata())) == list(zip(kvalues, distortions))
    assert (first.get_color(), first.get_marker(), first.get_linestyle()) == ("b", "x", "-")
    assert list(second.get_xdata()) == [1, 2]
    assert plt.gca().get_title() == "The Elbow Method using Distortion"


def test_elbow_without_a_figure_makes_one(blobs):
    FixedCentres.fits = []
    with mock.patch(f"{MOD}.KMeans", FixedCentres):
        graphs.elbow(blobs, 1)
    assert plt.get_fignums() == [1] and len(plt.gcf().axes) == 1


@pytest.mark.parametrize("train", [None, "yes", 2])
def test_elbow_with_neither_switch_draws_nothing(train):
    assert graphs.elbow([[1.0]], train, [1, 2], [3, 4]) is None
    assert plt.get_fignums() == []


@pytest.mark.parametrize("call, error", [
    (lambda d: graphs.elbow(None), (ValueError, TypeError)),
    (lambda d: graphs.elbow(d[:5]), ValueError),                     # fewer samples than counts
    (lambda d: graphs.elbow(d.tolist()), AttributeError),            # rows without a shape
    (lambda d: graphs.elbow(train=False), (ValueError, TypeError)),  # nothing to draw
    (lambda d: graphs.elbow(train=False, kvalues=[1, 2], distortions=[1]), ValueError),
])
def test_elbow_failures_leave_no_labels(blobs, call, error):
    plt.figure()
    with pytest.raises(error):
        call(blobs)
    ax = plt.gca()
    assert (ax.get_xlabel(), ax.get_title()) == ("", "")


def test_elbow_refuses_centres_of_another_width(blobs):
    class WrongWidth(FixedCentres):
        def fit(self, data):
            self.cluster_centers_ = np.zeros((self.n_clusters, 2))
            return self

    with mock.patch(f"{MOD}.KMeans", WrongWidth):
        with pytest.raises(ValueError, match="same number of columns"):
            graphs.elbow(blobs)


# ---------------------------------------------------------------- routine getters


@pytest.fixture
def routine(binary):
    from quorvia.validations.routines import ValidationRoutine

    y, p, two = binary
    return ValidationRoutine(actual=y, predicted_probability=p, two_class_probability=two,
                             predicted=(p > 0.5).astype(int))


def test_getters_return_what_the_charts_return(routine, binary):
    y, p, two = binary
    (line,) = routine.get_calibration_curve()
    prob_true, prob_pred = calibration_curve(y, p, n_bins=5)
    assert line.get_xdata().tolist() == prob_pred.tolist()
    assert line.get_ydata().tolist() == prob_true.tolist()
    assert routine.get_auc() is plt
    assert plt.gca().get_legend().get_texts()[0].get_text() == "auc=" + str(roc_auc_score(y, p))
    assert routine.get_roc() is plt
    ks = routine.get_ks_plot()
    assert isinstance(ks, Axes) and ks.figure is plt.gcf()
    assert routine.get_confusion_matrix() is plt



# ---------------------------------------------------------------- relation grid of a large table


@pytest.mark.parametrize("values", [
    [np.nan, np.nan, 1.0, -0.0, 0.0, 2.0],        # NaN once, -0.0 equals 0.0: four values
    [np.nan, 1.0, -0.0, 2.0, 3.0],                 # five with NaN
    np.array([1, 2, 3, 4, 4, 1], dtype=np.int8),
    np.array([2**63 + 1, 2**63 + 2, 2**63 + 3, 2**63 + 4, 2**63 + 5], dtype=np.uint64),
    np.array([1.5, 2.5, 3.5, 4.5, 5.5], dtype=np.float32),
    [True, False, True],
    pd.Series(np.arange(5.0)),
    np.arange(20).reshape(4, 5) % 5,               # unique flattens
    np.array(["2020-01-01", "2020-01-02", "NaT", "NaT", "2020-01-03"], dtype="datetime64[ns]"),
    list("abcdd"),
    np.tile(np.arange(4.0), 5000),                 # a long column of four values
    np.append(np.tile(np.arange(4), 5000), 9),     # ... and its fifth in the last row
])
def test_category_rule_counts_as_numpy_unique_counts(values):
    expected = "continuous" if len(np.unique(values)) > 4 else "categorical"
    assert graphs.categories(values, [0, 1]) == {"x": expected, "y": "categorical"}


def large_table(rows, seed=4):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=rows)
    frame = pd.DataFrame({"x": x, "flag": rng.integers(0, 2, rows), "levels": rng.integers(0, 4, rows)})
    # noise growing with |x|: a band from a bootstrap over pairs is wider at the ends
    y = 2.0 * x + 1.0 + (0.5 + np.abs(x)) * rng.normal(size=rows)
    return frame, y


@pytest.mark.parametrize("rows, sampled", [(10_000, False), (10_001, True)])
def test_large_tables_draw_the_same_panels_from_a_seeded_sample(rows, sampled):
    frame, y = large_table(rows)
    calls = []
    with mock.patch(f"{MOD}.sns") as sns:
        sns.regplot.side_effect = lambda **kw: calls.append(("regplot", kw))
        sns.pointplot.side_effect = lambda **kw: calls.append(("pointplot", kw))
        graphs.data_relation(frame, y)
    (_, line), (_, points), (_, more_points) = calls
    # the same panels either side of 10,000 rows: the closed-form line and intervals
    assert line["fit_reg"] is False and points["errorbar"] == ("se", pytest.approx(1.959964, abs=1e-6))
    if not sampled:  # every row's points
        assert line["x"] is frame["x"] and line["y"] is y
        return
    assert len(line["x"]) == len(line["y"]) == 10_000
    rows_drawn = line["x"].index.to_numpy()
    assert np.all(np.diff(rows_drawn) > 0)  # rows kept in table order, each once
    assert np.array_equal(line["y"], y[rows_drawn])
    assert np.array_equal(line["x"].to_numpy(), frame["x"].to_numpy()[rows_drawn])
    assert points["errorbar"] == ("se", pytest.approx(1.959964, abs=1e-6))
    assert points["x"] is frame["flag"] and points["y"] is y  # means over every row
    # the same seeded rows in every call
    again = []
    with mock.patch(f"{MOD}.sns") as sns:
        sns.regplot.side_effect = lambda **kw: again.append(kw)
        graphs.data_relation(frame[["x"]], y)
    assert np.array_equal(again[0]["x"].index, rows_drawn)


def test_large_table_line_is_fitted_to_every_row_with_the_bootstrap_band():
    import seaborn as sns
    from seaborn.regression import _RegressionPlotter

    frame, y = large_table(50_000)
    graphs.data_relation(frame[["x"]], y)
    ax = grid_cells(plt.gcf())[0][2]
    (points,) = [c for c in ax.collections if len(c.get_offsets()) == 10_000]
    (line,) = [ln for ln in ax.lines if len(ln.get_xdata()) == 100]
    (band,) = [c for c in ax.collections if c is not points]
    grid, fit = line.get_xdata(), line.get_ydata()
    assert grid[0] == frame["x"].min() and grid[-1] == frame["x"].max()
    slope, intercept = np.polyfit(frame["x"], y, 1)
    assert np.allclose(fit, intercept + slope * grid, rtol=1e-9, atol=1e-9)
    # seaborn's own band, from its bootstrap over the rows
    plotter = _RegressionPlotter(frame["x"], pd.Series(y), seed=0, n_boot=200)
    _, boot_fit, (low, high) = plotter.fit_regression(grid=grid)
    vertices = band.get_paths()[0].vertices  # the lower edge forwards, then the upper backwards
    ours_low, ours_high = vertices[1:101, 1], vertices[102:202, 1][::-1]
    assert np.array_equal(vertices[1:101, 0], grid)
    assert np.all(ours_low < fit) and np.all(fit < ours_high)
    assert np.allclose(ours_high - fit, high - boot_fit, rtol=0.25)
    assert np.allclose(fit - ours_low, boot_fit - low, rtol=0.25)
    # wider at the ends, where the noise is: the classical constant-variance band is not
    ends, middle = ours_high[[0, -1]] - fit[[0, -1]], (ours_high - fit).min()
    assert np.all(ends > 3 * middle)
    # drawn as seaborn draws it: one colour, points at alpha 0.8, band at 0.15
    colour = line.get_color()
    assert matplotlib.colors.to_hex(points.get_facecolor()[0], keep_alpha=False) == colour
    assert points.get_alpha() == 0.8 and band.get_alpha() == 0.15
    assert line.get_linewidth() == 1.5 * matplotlib.rcParams["lines.linewidth"]


def test_large_table_error_bars_are_the_means_closed_form_intervals():
    frame, y = large_table(30_000)
    graphs.data_relation(frame[["flag"]], y)
    ax = grid_cells(plt.gcf())[0][2]
    groups = pd.Series(y).groupby(frame["flag"])
    intervals = sorted(tuple(ln.get_ydata()) for ln in ax.lines if len(ln.get_xdata()) == 2
                       and ln.get_xdata()[0] == ln.get_xdata()[1] and not np.isnan(ln.get_ydata()).any())
    expected = sorted((m - 1.959963984540054 * s, m + 1.959963984540054 * s)
                      for m, s in zip(groups.mean(), groups.sem()))
    assert np.allclose(intervals, expected, rtol=1e-12)


def test_large_table_densities_come_from_the_sample():
    from seaborn._statistics import KDE

    frame, y = large_table(20_000)
    label = (y > 1).astype(int)
    drawn = []
    real_contour = Axes.contour
    with mock.patch(f"{MOD}.sns") as sns, \
            mock.patch.object(Axes, "contour", autospec=True,
                              side_effect=lambda ax, *a, **kw: drawn.append(a) or real_contour(ax, *a, **kw)):
        graphs.data_relation(frame[["x", "flag"]], label)
    # the density's grid reaches three bandwidths past the sample's rows, not the table's
    rows = np.sort(np.random.default_rng(0).choice(20_000, 10_000, replace=False))
    (xs, ys, _), = drawn
    support = KDE(bw_method="scott").define_support(frame["x"].to_numpy()[rows], label[rows])
    np.testing.assert_allclose(xs, support[0], rtol=0, atol=1e-12 * np.ptp(support[0]))
    np.testing.assert_allclose(ys, support[1], rtol=0, atol=1e-12 * np.ptp(support[1]))
    whole = KDE(bw_method="scott").define_support(frame["x"].to_numpy(), label)
    assert not np.allclose(xs, whole[0], rtol=1e-6)
    assert sns.barplot.call_args.kwargs["errorbar"][0] == "se"


def test_relation_grid_draws_with_one_linear_algebra_thread():
    from threadpoolctl import threadpool_info

    def blas_threads():
        return sorted({lib["num_threads"] for lib in threadpool_info() if lib["user_api"] == "blas"})

    before = blas_threads()
    seen = []
    with mock.patch(f"{MOD}.sns") as sns:
        sns.regplot.side_effect = lambda **kw: seen.append(blas_threads())
        graphs.data_relation(pd.DataFrame({"x": np.arange(50.0)}), np.arange(50.0))
        sns.regplot.side_effect = RuntimeError("drawing failed")
        with pytest.raises(RuntimeError):
            graphs.data_relation(pd.DataFrame({"x": np.arange(50.0)}), np.arange(50.0))
    assert seen == [[1]]
    assert blas_threads() == before  # restored, also after a failure


def test_an_interrupt_while_the_thread_limit_is_restored_does_not_end_the_interpreter():
    # A destructor cannot pass the interrupt on; it reaches the unraisable hook.
    code = textwrap.dedent("""
        import sys
        from unittest import mock
        import matplotlib
        matplotlib.use("Agg")
        import numpy as np, pandas as pd
        import quorvia.validations.graphs as graphs

        class Limits:
            def restore_original_limits(self):
                raise KeyboardInterrupt

        seen = []
        sys.unraisablehook = lambda unraisable: seen.append(type(unraisable.exc_value).__name__)
        with mock.patch("threadpoolctl.threadpool_limits", lambda **kw: Limits()), \\
                mock.patch("quorvia.validations.graphs.graphs.sns"):
            graphs.data_relation(pd.DataFrame({"x": np.arange(50.0)}), np.arange(50.0))
        print(seen)
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "['KeyboardInterrupt']"


def test_large_table_line_leaves_out_rows_with_a_missing_value_and_infinite_ones_go_to_the_library():
    frame, y = large_table(12_000)
    x = frame["x"].copy()
    x[::7] = np.nan
    graphs.data_relation(x.to_frame(), y)
    ax = grid_cells(plt.gcf())[0][2]
    (line,) = [ln for ln in ax.lines if len(ln.get_xdata()) == 100]
    kept = ~np.isnan(x.to_numpy())
    slope, intercept = np.polyfit(x[kept], y[kept], 1)
    assert np.allclose(line.get_ydata(), intercept + slope * line.get_xdata(), rtol=1e-9, atol=1e-9)
    x[5] = np.inf
    with mock.patch(f"{MOD}.sns") as sns:
        graphs.data_relation(x.to_frame(), y)
    assert set(sns.regplot.call_args.kwargs) == {"ax", "x", "y"}
    assert sns.regplot.call_args.kwargs["x"] is not None and len(sns.regplot.call_args.kwargs["x"]) == 12_000
