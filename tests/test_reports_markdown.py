"""Markdown validation reports of the three model families: the written
document against a reference built independently with mdutils, the document
calls, the files under ./Reports, the charts, and the notebook display."""
import contextlib
import importlib
import os
import re
from unittest import mock

import matplotlib.image
import matplotlib.pyplot as plt
import numpy as np
import pytest
from mdutils.mdutils import MdUtils

from reports_support import (
    CLASSIFICATION_CHARTS,
    MODULES,
    REGRESSION_CHARTS,
    TARGET_COLUMNS,
    FixedClock,
    Recorder,
    chart_image_size,
    chi_table,
    classification_results,
    draw,
    mi_table,
    regression_results,
    routine,
    table_after,
    target_table,
    typing_stub,
)

SUFFIX = "_05_03_2024__14-07-09"
BASES = {
    "logistic": "./Reports/Logistic_regression_report",
    "tree": "./Reports/Tree_based_classification_report",
    "linear": "./Reports/Linear_regression_report",
}
TITLES = {
    "logistic": "Logistic Regression Report",
    "tree": "Classification Report",
    "linear": "Linear Regression Report",
}
IMAGES = {
    "get_confusion_matrix": "./Reports/confusion_matrix{}.png",
    "get_ks_plot": "./Reports/ks_chart{}.png",
    "get_roc": "./Reports/roc_curve{}.png",
    "get_auc": "./Reports/auc_curve{}.png",
    "get_residual_plot": "./Reports/residual_plot{}.png",
    "get_data_relation": "./Reports/relation_plot{}.png",
}


class RecordingMd(MdUtils):
    """The real document class, recording every call the report makes."""

    made = []

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.made_with = (args, kwargs)
        self.calls = []
        RecordingMd.made.append(self)

    def _record(self, name, args, kwargs):
        self.calls.append((name, args, kwargs))

    def new_header(self, *args, **kwargs):
        self._record("new_header", args, kwargs)
        return super().new_header(*args, **kwargs)

    def new_paragraph(self, *args, **kwargs):
        self._record("new_paragraph", args, kwargs)
        return super().new_paragraph(*args, **kwargs)

    def new_line(self, *args, **kwargs):
        self._record("new_line", args, kwargs)
        return super().new_line(*args, **kwargs)

    def new_table(self, *args, **kwargs):
        self._record("new_table", args, {**kwargs, "text": list(kwargs["text"])})
        return super().new_table(*args, **kwargs)

    def new_inline_image(self, *args, **kwargs):
        self._record("new_inline_image", args, kwargs)
        return MdUtils.new_inline_image(*args, **kwargs)

    def create_md_file(self):
        self._record("create_md_file", (), {})
        return super().create_md_file()


def H(level, title):
    return ("new_header", (), {"level": level, "title": title})


def P(text):
    return ("new_paragraph", (text,), {})


def Pk(text):
    return ("new_paragraph", (), {"text": text})


def L(text):
    return ("new_line", (text,), {})


def Lk(text):
    return ("new_line", (), {"text": text})


L0 = ("new_line", (), {})
WRITE = ("create_md_file", (), {})


def T(columns, rows, cells):
    return ("new_table", (), {"columns": columns, "rows": rows, "text": cells,
                              "text_align": "center"})


def IMG(text, path):
    return ("new_inline_image", (), {"text": text, "path": path})


# The reason a check that gave None without a word (as the stub getters here
# do) is given.
NO_RESULT = "its getter gave no result."


def NOTE(subject, why=NO_RESULT):
    """The line under the metric table for a measure left empty."""
    return L("``Note`` : %s could not be computed: %s" % (subject, why))


class Matches:
    def __init__(self, pattern):
        self.pattern = pattern

    def __eq__(self, other):
        return isinstance(other, str) and re.fullmatch(self.pattern, other) is not None

    def __repr__(self):
        return "Matches(%r)" % self.pattern


def pair_line(path, illustration=None):
    """The chart beside its illustration; any https address when none is given."""
    address = r"https://[^\"]+" if illustration is None else re.escape(illustration)
    line = (re.escape('<img align="left" src="%s" title="Actual"/>' % path)
            + r'<img align="left" src="' + address + r'" title="Actual" width = "400" height = "400"/>'
            + re.escape('<br clear="all" />'))
    if illustration is not None:
        return L(re.sub(r"\\(.)", r"\1", line))
    return ("new_line", (Matches(line),), {})


def image_path(getter):
    return IMAGES[getter].format(SUFFIX)


SUMMARY = (
    "A summary of table is generated below that recommends some columns to be removed which "
    "performs different test based on the type of variables and relation between them"
)
CHI_PARAGRAPH = (
    "The chi square scores between the categorical columns are listed below. If the score is "
    "below 0.05, the features are dependant on each other and can be removed."
)
LEAD = ("This phase provides a quantitative measure of agreement between the prediction and the "
        "real observation.")
MI_TEXT = (
    "Mutual information is calculated between two variables and measures the reduction in "
    "uncertainty for one variable given a known value of the other variable. The known variable "
    "will be the features in the model and the other variable will be the actual target"
)


def frame_cells(frame, columns):
    cells = list(frame.columns)
    for _, row in frame.iterrows():
        cells.extend(row[c] for c in columns)
    return cells


def chi_square_section():
    return [
        H(3, "Chi square"), P(CHI_PARAGRAPH), L0,
        T(3, 4, ["Categorical Column 1", "Categorical Column 2", "Chi square value",
                 "smoker", "region", "Independent :1.2",
                 "smoker", "sex", "Dependent :9.75",
                 "region", "sex", "Independent :0.31"]),
    ]


def mi_section(paragraph):
    return [
        H(1, "Phase 3 - Prediction Analysis :"), H(2, "Mutual Information Test :"),
        P(paragraph), L0,
        T(2, 3, ["Features", "Mutual Information Score", "mean radius", 0.41, "smoker", 0.02]),
    ]


def classification_visuals(illustrations=None):
    ks, roc, auc = illustrations or (None, None, None)
    cm = image_path("get_confusion_matrix")
    return [
        H(1, "Phase 4 - Visualizations :"),
        H(2, "Confusion Matrix :"),
        P("A confusion matrix is a summary of prediction results on a classification problem. The "
          "number of correct and incorrect predictions are summarized with count values and broken "
          "down by each class. It provides accurate insight into how correctly the model has "
          "classified the classes depending upon the data fed or how the classes are "
          "misclassified."),
        L("``Recommendation`` : True positive and True Negative should be always higher, the "
          "diagonal sum should be above 85%"),
        IMG("Confusion Matrix", cm),
        L("![Confusion Matrix](%s)" % cm),
        L("``True Positive``  : You predicted positive and it's true.                  "
          "``True Negative``  : You predicted negative and it's true."),
        L("``False Positive`` : You predicted positive and it's false.                 "
          "``False Negative`` : You predicted negative and it's false."),
        H(2, "K-S Plot :"),
        P("The K-S statistic plot, or the Kolmogorov Smirnov statistic plot, is a plot that tells "
          "you whether the model gets confused when it comes to predicting the different labels "
          "in your dataset."),
        L0,
        L("``Recommendation`` : When the K-S value drops below 0.1, it indicates that the model's "
          "fit is not significant in distinguishing classes. It is recommended to hypertune or try "
          "other modelling approaches."),
        pair_line(image_path("get_ks_plot"), ks),
        H(2, "ROC Curve :"),
        P("The Receiver Operator Characteristic (ROC) curve is an evaluation metric for binary "
          "classification problems. It is a probability curve that plots the TPR against FPR at "
          "various threshold values and essentially separates the signal from the noise."),
        L0,
        L("``Recommendation`` : It is recommended that curves should not be closer to the "
          "baseline diagonal. If it's closer then the model will not be accurate"),
        pair_line(image_path("get_roc"), roc),
        H(2, "AUC Curve :"),
        P("The Area Under the Curve (AUC) is the measure of the ability of a classifier to "
          "distinguish between classes and is used as a summary of the ROC curve."),
        L0,
        L("``Recommendation`` : It is recommended to have the AUC in range of 0.5 to 1 and if so "
          "there is a high chance that the classifier will be able to distinguish the positive "
          "class values from the negative class values."),
        L("``Tips`` : When AUC=0.5, the classifier is either predicting random class or constant "
          "class for all the data points."),
        pair_line(image_path("get_auc"), auc),
        L0,
    ]


def classification_phase1(extra_correlation=()):
    return [
        H(1, "Phase 1 - Nature of Data :"),
        H(2, "Sparsity Check :"),
        P("The columns ``mean radius,smoker`` has more than 40 percentage missing values. These "
          "columns are sparse and it is recommended to remove these columns"),
        H(2, "Correlation Checks :"),
        *extra_correlation,
        H(3, "Pearson :"),
        P("The columns ``mean radius,mean texture`` has it's pearson correlation greater than 0.8 "
          "with other features .It is recommended to remove these columns"),
        H(3, "VIF :"),
        P("The columns ``mean texture`` has it's vif factor greater than 5 with other features "
          ".It is recommended to remove these columns as there is multicollinearity."),
        H(3, "Correlation with Target :"),
        L(SUMMARY), L0,
        T(5, 3, frame_cells(target_table(2), TARGET_COLUMNS)),
        *chi_square_section(),
    ]


def logistic_document(illustrations=None):
    return [
        *classification_phase1(),
        H(1, "Phase 2 - Model Validation :"), Pk(LEAD), L0,
        T(3, 7, ["Method", "Result", "Generic Recommendation",
                 "Accuracy", 0.9123, ">0.7",
                 "Precision", 0.875, ">0.8",
                 "Recall", None, ">0.8",
                 "Log Loss", 3.03, "Close to 0",
                 "R square cox snell", 0.52, "Close to 1",
                 "R square mcfadden", 0.61, "Close to 1"]),
        NOTE("Recall"),
        *mi_section(MI_TEXT),
        *classification_visuals(illustrations),
        L0,
        WRITE,
    ]


def tree_document(illustrations=None):
    return [
        *classification_phase1([
            P("``Decision trees are by nature immune to multi-collinearity.`` For example, if you "
              "have 2 features which are 99% correlated, when deciding upon a split the tree will "
              "choose only one of them."),
            P(" ``Also since boosted trees use individual decision trees, they also are unaffected "
              "by multi-collinearity.`` However, its a good practice to remove any redundant "
              "features from any dataset used for training, irrespective of the model's "
              "algorithm."),
        ]),
        H(1, "Phase 2 - Model Validation :"), Pk(LEAD), L0,
        T(3, 6, ["Method", "Result", "Generic Recommendation",
                 "Accuracy", 0.9123, ">0.7",
                 "Precision", 0.875, ">0.8",
                 "Recall", None, ">0.8",
                 "F1 Score", 0.8, ">0.8",
                 "Log Loss", 3.03, "Close to 0"]),
        NOTE("Recall"),
        *mi_section(MI_TEXT),
        *classification_visuals(illustrations),
        WRITE,
    ]


def linear_document(illustrations=None):
    return [
        H(1, "Phase 1 - Nature of Data :"),
        H(2, "Sparsity Check :"),
        P("There are no sparse columns in the given data."),
        H(2, "Distribution Checks :"),
        H(3, "Skewness :"),
        Pk("Every regression model has an assumption of multivariate normaility.\nMultivariate "
           "normality means that regression requires all its variables to be normal. By having "
           "skewed data we violate the assumption of normality."),
        L0,
        Lk("``Tips`` : Skewness is the measure of symmetry or asymmetry of data distribution."),
        L0,
        T(2, 5, ["Value range", "Inference",
                 "skewness = 0", "normally distributed.",
                 "skewness > 0", "more weight in the left tail of the distribution.",
                 "skewness < 0", "more weight in the right tail of the distribution.",
                 "-1.96 to 1.96", "Generic Recommendation is to include features in this range."]),
        L0,
        T(2, 3, ["Feature", "Skewness", "mean texture", 2.5, "mean radius", 0.25]),
        H(3, "Kurtosis"),
        P("Kurtosis refers to the degree of presence of outliers in the distribution. Kurtosis is "
          "a statistical measure, whether the data is heavy-tailed or light-tailed in a normal "
          "distribution."),
        L0,
        L("``Tips``: A large kurtosis value often means that the tails of the distribution are "
          "getting more extreme values than the tail of the normal distribution. This may lead to "
          "a length of 6 or 7 standard deviations from the mean. Similarly, If the kurtosis value "
          "is very low, the tail of the distribution will be less lengthy than the tail of a "
          "normal distribution (less than 3 standard deviations)."),
        L0,
        L("``Generic Recommendation`` : Include features in the range of -2 to 2."),
        L0,
        T(2, 2, ["Feature", "Kurtosis", "mean radius", 3.75]),
        H(2, "Correlation Checks :"),
        H(3, "Pearson :"),
        P("There are no columns in the given features data that has pearson correlation greater "
          "than 0.8 between themselves"),
        H(3, "VIF :"),
        P("There are no columns in the given data that has VIF factor above 5"),
        H(3, "Correlation with Target :"),
        P("There are no columns in the given data that has correlation with the target in the "
          "specified range."),
        *chi_square_section(),
        H(1, "Phase 2 - Model Validation :"), Pk(LEAD), L0,
        T(3, 6, ["Method", "Result", "Generic Recommendation",
                 "R square", 0.81, ">0.8",
                 "R square adjusted", 0.79, ">0.8",
                 "Mean squared error", 12.5, "Smaller the better",
                 "Mean absolute error", None, "Smaller the better",
                 "Root mean squared error", 3.5355, "Smaller the better"]),
        NOTE("Mean absolute error"),
        *mi_section(MI_TEXT + "."),
        H(1, "Phase 4 - Visualizations :"),
        H(2, "Residual Plot :"),
        P("A residual plot is a graph that shows the residuals on the vertical axis and the "
          "independent variable on the horizontal axis. The most important assumption of a linear "
          "regression model is that the errors are independent and normally distributed. If the "
          "points in a residual plot are randomly dispersed around the horizontal axis, a linear "
          "regression model is appropriate for the data; otherwise if a pattern is formed, a "
          "nonlinear model is more appropriate."),
        IMG("Residual Plot", image_path("get_residual_plot")),
        L("![Residual Plot](%s)" % image_path("get_residual_plot")),
        H(2, "Relational Plots :"),
        Pk("A relation plot will be useful in understanding whether there are any significant "
           "relations between features and target."),
        IMG("Relation Plot", image_path("get_data_relation")),
        L("![Relation Plot](%s)" % image_path("get_data_relation")),
        L0,
        WRITE,
    ]


FAMILIES = {
    "logistic": (classification_results, CLASSIFICATION_CHARTS, logistic_document),
    "tree": (classification_results, CLASSIFICATION_CHARTS, tree_document),
    "linear": (regression_results, REGRESSION_CHARTS, linear_document),
}
TARGET_TYPE = {"logistic": "categorical", "tree": "categorical", "linear": "numeric"}


@contextlib.contextmanager
def document(family, categorical=("smoker", "region", "sex")):
    """Runs with the clock fixed, the document recorded and the notebook display
    replaced; yields the display mock."""
    module = MODULES[family]
    RecordingMd.made.clear()
    with mock.patch(module + ".datetime", FixedClock), \
            mock.patch(module + ".MdUtils", RecordingMd), \
            mock.patch(module + ".find_columns_type", typing_stub(categorical)), \
            mock.patch(module + ".display") as display:
        yield display


def build(family, values=None, charts=None, **settings):
    results, chart_getters, _ = FAMILIES[family]
    rec = Recorder()
    if charts is None:
        charts = {name: draw(name) for name in chart_getters}
    obj = rec.stub(routine(**settings), results() if values is None else values, charts)
    return rec, obj


def report_path(family):
    return BASES[family] + SUFFIX + ".md"


def written(family):
    with open(report_path(family)) as document_file:
        return document_file.read()


def replay(md, calls, contents=True):
    """Makes the calls on a real document. An inline image only gives its
    text, which the line after it writes; nothing is written to disk. Without
    `contents` the headers stay out of the table of contents (a fragment may
    start below the first level), which changes nothing in the text."""
    for name, args, kwargs in calls:
        if name == "new_header" and not contents:
            kwargs = dict(kwargs, add_table_of_contents="n")
        if name not in ("new_inline_image", "create_md_file"):
            getattr(md, name)(*args, **kwargs)
    return md


def rendered(*calls):
    """The Markdown that mdutils produces for these calls, to be found in a
    written document."""
    return replay(MdUtils(file_name="fragment"), calls, contents=False).file_data_text


def reference_document(family, illustrations):
    """The family's whole document as mdutils writes it for the expected
    calls, built independently of the report."""
    md = MdUtils(file_name="reference", title=TITLES[family])
    return replay(md, FAMILIES[family][2](illustrations)).get_md_text()


def illustrations_in(text):
    return re.findall(r'<img align="left" src="(https://[^"]+)" title="Actual" width', text)


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_full_document(family, in_tmp):
    rec, obj = build(family, target_type="numeric" if family != "linear" else "categorical")
    module = importlib.import_module(MODULES[family])
    with document(family) as display:
        module.markdown_report(obj)

    (md,) = RecordingMd.made
    assert md.made_with == ((), {"file_name": BASES[family] + SUFFIX, "title": TITLES[family]})
    text = written(family)
    # the K-S, ROC and AUC charts stand beside three different illustrations
    illustrations = illustrations_in(text)
    assert len(set(illustrations)) == len(illustrations) == (0 if family == "linear" else 3)
    assert text == reference_document(family, illustrations)
    assert obj.target_type == TARGET_TYPE[family]
    assert obj.cat_columns == ["smoker", "region", "sex"]

    # the document, then its display from the written file
    assert os.path.isfile(report_path(family))
    display.assert_called_once()
    shown = display.call_args.args[0]
    assert type(shown).__name__ == "Markdown" and shown.filename == report_path(family)
    assert shown.data == open(report_path(family)).read()
    assert open(report_path(family)).read().lstrip().startswith(TITLES[family] + "\n")

    # every chart saved under the call's suffix, and no figure left open
    charts = FAMILIES[family][1]
    assert sorted(os.listdir("Reports")) == sorted(
        [os.path.basename(image_path(g)) for g in charts] + [os.path.basename(report_path(family))])
    assert plt.get_fignums() == []


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_document_calls_take_their_arguments_as_the_report_makes_them(family, in_tmp):
    # Which texts go by keyword and which by position does not show in the
    # written document; the calls themselves show it.
    rec, obj = build(family)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    (md,) = RecordingMd.made
    assert md.calls == FAMILIES[family][2]()


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_getters_run_in_document_order(family, in_tmp):
    rec, obj = build(family)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    if family == "linear":
        expected = ["get_check_sparsity", "get_skew_check", "get_kurtosis_check",
                    "get_intra_correlation", "get_target_correlation", "get_chi_square",
                    "get_r_square", "get_r_square_adjusted", "get_mse", "get_mae", "get_rmse",
                    "get_mutual_information_regression", "get_residual_plot", "get_data_relation"]
    else:
        metrics = ["get_accuracy", "get_precision", "get_recall"]
        metrics += ["get_f1_score", "get_log_loss"] if family == "tree" else [
            "get_log_loss", "get_r_square_cox_snell", "get_r_square_mcfadden"]
        expected = ["get_check_sparsity", "get_intra_correlation", "get_target_correlation",
                    "get_chi_square", *metrics, "get_mutual_information_classification",
                    "get_confusion_matrix", "get_ks_plot", "get_roc", "get_auc"]
    assert rec.calls == expected


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_saved_images_are_the_charts_and_the_analysts_figure_stays_open(family, in_tmp):
    # The analyst's own figure (2 x 2 inches) is open before the report runs;
    # every chart getter draws a new default-size figure (6.4 x 4.8 inches),
    # saved cropped to its contents, far larger than the analyst's.
    mine = plt.figure(figsize=(2, 2))
    rec, obj = build(family)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    for getter in FAMILIES[family][1]:
        height, width = matplotlib.image.imread(image_path(getter)).shape[:2]
        assert (width, height) == chart_image_size(getter)
        assert width > 400 and height > 300
    assert plt.get_fignums() == [mine.number]


def failing(opens_figure):
    """A chart getter that failed: it prints nothing here and returns None,
    having opened an empty figure first or not."""

    def chart():
        if opens_figure:
            plt.figure()
        return None

    return chart


@pytest.mark.parametrize("opens_figure", [False, True])
@pytest.mark.parametrize("family, getter", [
    ("logistic", "get_confusion_matrix"), ("logistic", "get_ks_plot"), ("logistic", "get_roc"),
    ("logistic", "get_auc"), ("tree", "get_ks_plot"), ("tree", "get_auc"),
    ("linear", "get_residual_plot"), ("linear", "get_data_relation"),
])
def test_chart_that_cannot_be_drawn_is_not_saved(family, getter, opens_figure, in_tmp):
    mine = plt.figure(figsize=(2, 2))
    charts = {name: draw(name) for name in FAMILIES[family][1]}
    charts[getter] = failing(opens_figure)
    rec, obj = build(family, charts=charts)
    with document(family) as display:
        importlib.import_module(MODULES[family]).markdown_report(obj)

    assert not os.path.exists(image_path(getter))
    for other in set(FAMILIES[family][1]) - {getter}:
        assert os.path.isfile(image_path(other))
    assert plt.get_fignums() == [mine.number]
    names = {"get_confusion_matrix": "confusion matrix", "get_ks_plot": "K-S chart",
             "get_roc": "ROC curve", "get_auc": "AUC curve",
             "get_residual_plot": "residual plot", "get_data_relation": "relation plot"}
    note = L("``Note`` : The %s could not be drawn from the given inputs: %s" % (names[getter],
                                                                             NO_RESULT))
    text = written(family)
    assert rendered(note) in text
    assert os.path.basename(image_path(getter)) not in text
    display.assert_called_once()


def not_its_own(draws):
    """A chart getter that returns a value but opens no figure of its own: it
    draws on whatever figure is current, or draws nothing."""

    def chart():
        if draws:
            plt.plot([0, 1], [1, 0])
        return plt

    return chart


@pytest.mark.parametrize("draws", [False, True])
@pytest.mark.parametrize("family, getter", [
    ("logistic", "get_roc"), ("tree", "get_confusion_matrix"), ("linear", "get_data_relation"),
])
def test_figure_the_getter_did_not_open_is_never_saved_as_its_chart(family, getter, draws,
                                                                   in_tmp):
    # Another figure is current when the getter runs (the analyst's, or one a
    # console report left open for show): it is neither saved as the chart
    # nor closed.
    theirs = plt.figure(figsize=(2, 2))
    charts = {name: draw(name) for name in FAMILIES[family][1]}
    charts[getter] = not_its_own(draws)
    rec, obj = build(family, charts=charts)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)

    assert getter in rec.calls
    assert not os.path.exists(image_path(getter))
    for other in set(FAMILIES[family][1]) - {getter}:
        height, width = matplotlib.image.imread(image_path(other)).shape[:2]
        assert (width, height) == chart_image_size(other)
    assert plt.get_fignums() == [theirs.number]
    assert written(family).count("could not be drawn from the given inputs") == 1
    assert "could not be drawn from the given inputs: its getter drew no chart of its own." in \
        written(family)


class DiskFullMd(RecordingMd):
    """The document class, but the disk fills up while the document is written."""

    def create_md_file(self):
        self._record("create_md_file", (), {})
        with open(self.file_name + ".md", "w") as half:
            half.write(self.get_md_text()[:200])
        raise OSError(28, "No space left on device")


def raising(error):
    def chart():
        plt.figure()
        raise error

    return chart


@pytest.mark.parametrize("family", sorted(FAMILIES))
@pytest.mark.parametrize("failure", ["write", "last chart", "interrupted chart"])
def test_failed_report_leaves_no_document_and_none_of_its_charts(family, failure, in_tmp):
    os.mkdir("Reports")
    (in_tmp / "Reports" / "older.md").write_text("kept")
    charts = {name: draw(name) for name in FAMILIES[family][1]}
    last = FAMILIES[family][1][-1]
    expected = OSError
    if failure == "last chart":
        charts[last], expected = raising(RuntimeError("drawing failed")), RuntimeError
    elif failure == "interrupted chart":
        charts[last], expected = raising(KeyboardInterrupt()), KeyboardInterrupt
    rec, obj = build(family, charts=charts)
    with document(family) as display, pytest.raises(expected):
        with mock.patch(MODULES[family] + ".MdUtils", DiskFullMd if failure == "write"
                        else RecordingMd):
            importlib.import_module(MODULES[family]).markdown_report(obj)

    assert rec.calls[-1] == last
    assert os.listdir("Reports") == ["older.md"]
    assert (in_tmp / "Reports" / "older.md").read_text() == "kept"
    display.assert_not_called()


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_missing_probabilities_leave_notes_for_every_probability_chart(family, in_tmp):
    # Without any chart input every chart getter fails; the document is still
    # written, with one note per chart and no image.
    charts = {name: failing(name in ("get_auc", "get_residual_plot"))
              for name in FAMILIES[family][1]}
    rec, obj = build(family, charts=charts)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    text = open(report_path(family)).read()
    assert text.count("could not be drawn from the given inputs: " + NO_RESULT) == len(charts)
    assert os.listdir("Reports") == [os.path.basename(report_path(family))]
    assert plt.get_fignums() == []


@pytest.mark.parametrize("family", sorted(FAMILIES))
@pytest.mark.parametrize("categorical, section", [(["a", "b"], False), (["a", "b", "c"], True)])
def test_chi_square_section_needs_three_categorical_columns(family, categorical, section, in_tmp):
    rec, obj = build(family)
    with document(family, categorical):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    assert (rendered(H(3, "Chi square")) in written(family)) is section
    assert ("get_chi_square" in rec.calls) is section


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_chi_square_that_cannot_be_computed_is_said_in_a_sentence(family, in_tmp):
    # With "datatype" the chi-square getter has no threshold to read and returns None.
    results = FAMILIES[family][0]()
    results["get_chi_square"] = None
    rec, obj = build(family, values=results, detect_type="datatype")
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    assert rendered(
        H(3, "Chi square"), P(CHI_PARAGRAPH), L0,
        P("The chi square check could not be computed for the categorical columns of the given "
          "data: " + NO_RESULT)) in written(family)


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_empty_checks_and_thresholds(family, in_tmp):
    results = FAMILIES[family][0]()
    results["get_check_sparsity"] = "Empty_list"
    results["get_intra_correlation"] = {"Pearson": "Empty_list", "VIF": "Empty_list",
                                        "Target Correlation": "Empty_list"}
    results["get_target_correlation"] = target_table(0)
    rec, obj = build(family, values=results, correlation_threshold=0.65, vif_factor=7.5)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    text = written(family)
    assert rendered(H(2, "Sparsity Check :"), P("There are no sparse columns in the given data.")) in text
    assert rendered(
        H(3, "Pearson :"),
        P("There are no columns in the given features data that has pearson correlation greater than "
          "0.65 between themselves"),
        H(3, "VIF :"),
        P("There are no columns in the given data that has VIF factor above 7.5"),
        H(3, "Correlation with Target :"),
        P("There are no columns in the given data that has correlation with the target in the "
          "specified range.")) in text
    assert SUMMARY not in text


# A check that gave None: the sentence that takes the place of its section.
NOT_COMPUTED = {
    "get_check_sparsity": [
        H(2, "Sparsity Check :"), P("``Note`` : The sparsity check could not be computed: " + NO_RESULT)],
    "get_intra_correlation": [
        H(3, "Pearson :"),
        P("``Note`` : The Pearson correlation check could not be computed: " + NO_RESULT),
        H(3, "VIF :"), P("``Note`` : The VIF check could not be computed: " + NO_RESULT)],
    "get_target_correlation": [
        H(3, "Correlation with Target :"),
        P("``Note`` : The correlation with the target could not be computed: " + NO_RESULT)],
}


@pytest.mark.parametrize("family", sorted(FAMILIES))
@pytest.mark.parametrize("getter", sorted(NOT_COMPUTED))
def test_a_check_without_result_is_a_sentence_and_the_document_goes_on(family, getter, in_tmp):
    results = FAMILIES[family][0]()
    results[getter] = None
    rec, obj = build(family, values=results)
    with document(family) as display:
        importlib.import_module(MODULES[family]).markdown_report(obj)
    text = written(family)
    assert rendered(*NOT_COMPUTED[getter]) in text
    # every later section is there: the chi-square table, phases 2 to 4
    assert rendered(*chi_square_section()) in text
    assert "Phase 4 - Visualizations" in text and rec.calls[-1] == FAMILIES[family][1][-1]
    display.assert_called_once()
    assert obj.target_type == TARGET_TYPE[family]


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_a_result_that_is_not_a_table_still_stops_before_any_document_is_written(family, in_tmp):
    # Only None means "could not be computed"; a getter the caller replaced by
    # one giving something else is the caller's fault, told by the interpreter.
    results = FAMILIES[family][0]()
    results["get_chi_square"] = "not a table"
    rec, obj = build(family, values=results)
    with document(family) as display, pytest.raises(AttributeError):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    assert os.listdir("Reports") == []
    display.assert_not_called()
    assert obj.target_type == TARGET_TYPE[family]


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_missing_mutual_information_is_a_sentence_after_phase_two(family, in_tmp):
    results = FAMILIES[family][0]()
    mi = "get_mutual_information_regression" if family == "linear" else \
        "get_mutual_information_classification"
    results[mi] = None
    rec, obj = build(family, values=results)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    paragraph = MI_TEXT + "." if family == "linear" else MI_TEXT
    assert rendered(
        H(1, "Phase 3 - Prediction Analysis :"), H(2, "Mutual Information Test :"), P(paragraph), L0,
        P("``Note`` : The mutual information test could not be computed: " + NO_RESULT),
        H(1, "Phase 4 - Visualizations :")) in written(family)


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_existing_reports_folder_is_kept(family, in_tmp):
    os.mkdir("Reports")
    (in_tmp / "Reports" / "older.md").write_text("kept")
    rec, obj = build(family)
    with document(family), mock.patch("os.mkdir") as mkdir:
        importlib.import_module(MODULES[family]).markdown_report(obj)
    mkdir.assert_not_called()
    assert (in_tmp / "Reports" / "older.md").read_text() == "kept"
    assert os.path.isfile(report_path(family))


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_reports_entry_that_is_a_file_fails_at_the_first_save(family, in_tmp):
    (in_tmp / "Reports").write_text("not a folder")
    rec, obj = build(family)
    with document(family) as display, pytest.raises(OSError):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    display.assert_not_called()
    assert (in_tmp / "Reports").read_text() == "not a folder"


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_document_not_found_after_writing_is_not_displayed(family, in_tmp):
    rec, obj = build(family)
    module = MODULES[family]
    with document(family) as display, mock.patch(module + ".os.path.isfile", return_value=False):
        importlib.import_module(module).markdown_report(obj)
    display.assert_not_called()


NASTY = '<script>alert("x")</script>|`b`'


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_names_from_the_data_cannot_add_markup(family, in_tmp):
    results = FAMILIES[family][0]()
    results["get_check_sparsity"] = [NASTY, "ok"]
    results["get_intra_correlation"] = {"Pearson": ["a\n\n<img src=x onerror=alert(1)>"],
                                        "VIF": ["v``</code><b>"], "Target Correlation": "Empty_list"}
    table = target_table(1)
    table.loc[0, "Columns to Remove"] = NASTY + ",*bold*"
    results["get_target_correlation"] = table
    results["get_chi_square"] = chi_table().replace("smoker", "<i>smoker</i>")
    mi = "get_mutual_information_regression" if family == "linear" else \
        "get_mutual_information_classification"
    results[mi] = mi_table().replace("mean radius", "[link](javascript:alert(1))")
    if family == "linear":
        results["get_skew_check"] = [("<u>u</u>", 1.5)]
    rec, obj = build(family, values=results)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    text = open(report_path(family)).read()

    for raw in ("<script", "<img src=x", "</code><b>", "<b>", "<i>", "<u>"):
        assert raw not in text
    assert not re.search(r"(?<!\\)\]\(javascript", text)
    # names shown as code: escaped inside a <code> element, on one line
    assert ("The columns <code>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#124;\\`b\\`,ok"
            "</code> has more than 40") in text
    assert "<code>a  &lt;img src=x onerror=alert(1)&gt;</code>" in text
    assert "<code>v\\`\\`&lt;/code&gt;&lt;b&gt;</code>" in text
    # table cells are escaped and the tables keep their shape
    assert "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#124;\\`b\\`,\\*bold\\*" in text
    assert "&lt;i&gt;smoker&lt;/i&gt;" in text
    assert "\\[link\\](javascript:alert(1))" in text
    rows = [line for line in text.splitlines() if line.startswith("|")]
    header = rows.index("|Method used|Linearity relation with target|Column Type|Target Type|"
                        "Columns to Remove|")
    assert rows[header + 2].count("|") == 6 and "&#124;" in rows[header + 2]


def metric_rows(text):
    """The cells of the rows under the metric table's header row."""
    return table_after(text, "|Method|Result|Generic Recommendation|")


@pytest.mark.parametrize("family, text_metric, array_metric, number_metric, rows", [
    ("logistic", "get_accuracy", "get_precision", ("Log Loss", "3.03"), 6),
    ("tree", "get_accuracy", "get_precision", ("Log Loss", "3.03"), 5),
    ("linear", "get_r_square", "get_r_square_adjusted", ("Mean squared error", "12.5"), 5),
])
def test_metric_results_that_are_not_numbers_cannot_break_the_table(
        family, text_metric, array_metric, number_metric, rows, in_tmp):
    # a getter the caller overrode, or a measure that gives an array
    results = FAMILIES[family][0]()
    results[text_metric] = "<b>0.9</b> | *see notes*"
    results[array_metric] = np.linspace(0, 1, 40)  # its text runs over several lines
    rec, obj = build(family, values=results)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    text = open(report_path(family)).read()

    assert "<b>" not in text
    table = metric_rows(text)
    assert len(table) == rows and all(len(row) == 3 for row in table)
    assert table[0][1] == "&lt;b&gt;0.9&lt;/b&gt; &#124; \\*see notes\\*"
    assert re.fullmatch(r"\\\[0\. .* 0\.97435897 1\. *\\\]", table[1][1])
    name, shown = number_metric
    assert [row[1] for row in table if row[0] == name] == [shown]


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_file_whose_name_is_not_utf8_in_the_reports_folder_is_no_obstacle(family, in_tmp):
    os.mkdir("Reports")
    with open(b"Reports/chart\xff.png", "wb") as other:
        other.write(b"not ours")
    rec, obj = build(family)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    assert os.path.isfile(report_path(family))
    assert open(b"Reports/chart\xff.png", "rb").read() == b"not ours"


@pytest.mark.parametrize("family", sorted(FAMILIES))
@pytest.mark.parametrize("getter, value", [
    ("get_check_sparsity", ["caf\udce9", "ok"]),  # a name decoded with surrogateescape
    ("get_mutual_information", mi_table().replace("smoker", "caf\udce9")),
])
def test_names_that_utf8_cannot_hold_fail_with_the_interpreters_error(family, getter, value,
                                                                      in_tmp):
    results = FAMILIES[family][0]()
    if getter == "get_mutual_information":
        getter = [k for k in results if k.startswith(getter)][0]
    results[getter] = value
    rec, obj = build(family, values=results)
    with document(family), pytest.raises(UnicodeEncodeError, match="surrogates not allowed"):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    assert os.listdir("Reports") == []


def test_names_that_could_close_a_code_span_go_into_a_code_element(in_tmp):
    results = classification_results()
    results["get_intra_correlation"] = {"Pearson": ["a``b", "c\nd"], "VIF": "Empty_list",
                                        "Target Correlation": "Empty_list"}
    rec, obj = build("logistic", values=results)
    with document("logistic"):
        importlib.import_module(MODULES["logistic"]).markdown_report(obj)
    text = written("logistic")
    assert rendered(P("The columns <code>a\\`\\`b,c d</code> has it's pearson correlation greater than 0.8 "
                      "with other features .It is recommended to remove these columns")) in text
    # ordinary names keep the plain code span
    assert rendered(P("The columns ``mean radius,smoker`` has more than 40 percentage missing values. "
                      "These columns are sparse and it is recommended to remove these columns")) in text


@pytest.mark.parametrize("pairs, rows", [([], 1), ([("a", 0.5)], 2), ([("a", 3.0), ("b", -1.0), ("c", 0.0)], 4)])
def test_linear_distribution_tables_have_one_row_per_pair(pairs, rows, in_tmp):
    results = regression_results()
    results["get_skew_check"] = pairs
    results["get_kurtosis_check"] = list(reversed(pairs))
    rec, obj = build("linear", values=results)
    with document("linear"):
        importlib.import_module(MODULES["linear"]).markdown_report(obj)
    text = written("linear")
    skew = rendered(L0, T(2, rows, ["Feature", "Skewness", *[x for pair in pairs for x in pair]]))
    kurtosis = rendered(L0, T(2, rows, ["Feature", "Kurtosis", *[x for pair in reversed(pairs) for x in pair]]))
    assert skew in text and kurtosis in text
    assert text.index(skew) < text.index(kurtosis)
    # the header row and one row per pair, beside the separator row
    assert len([line for line in skew.splitlines() if line.startswith("|")]) == rows + 1


@pytest.mark.parametrize("getter, check, follows", [
    ("get_skew_check", "skewness", H(3, "Kurtosis")),
    ("get_kurtosis_check", "kurtosis", H(2, "Correlation Checks :")),
])
def test_linear_distribution_check_without_result_is_a_sentence(getter, check, follows, in_tmp):
    results = regression_results()
    results[getter] = None
    rec, obj = build("linear", values=results)
    with document("linear"):
        importlib.import_module(MODULES["linear"]).markdown_report(obj)
    assert rendered(
        L0, P("``Note`` : The %s check could not be computed: %s" % (check, NO_RESULT)),
        follows) in written("linear")


def test_the_documents_sentences_carry_the_getters_own_reasons(in_tmp, capsys):
    # Real getters: the predictions are one short of the ground truth.
    obj = routine()
    obj.predicted = np.array([0, 1, 1, 0, 1])
    with document("tree"):
        importlib.import_module(MODULES["tree"]).markdown_report(obj)
    out = capsys.readouterr().out
    assert "Accuracy -> could not be computed: predicted and actual differ in length: 5 and 6" in out
    text = written("tree")
    for measure in ("Accuracy", "Precision", "Recall", "F1 Score"):
        assert rendered(NOTE(measure, "predicted and actual differ in length: 5 and 6.")) in text
    assert ("The K-S chart could not be drawn from the given inputs: two\\_class\\_probability is "
            "missing (Data frame that is the probability of two class).") in text


def test_a_replaced_getter_does_not_borrow_an_earlier_reason(in_tmp, capsys):
    obj = routine()
    obj.predicted = np.array([0, 1, 1])
    assert obj.get_accuracy() is None  # its reason noted: the lengths differ
    obj.get_accuracy = lambda: None  # a replacement that gives None without a word
    with document("tree"):
        importlib.import_module(MODULES["tree"]).markdown_report(obj)
    text = written("tree")
    assert rendered(NOTE("Accuracy")) in text
    assert rendered(NOTE("Precision", "predicted and actual differ in length: 3 and 6.")) in text


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_names_that_are_not_text_are_written_as_python_writes_them(family, in_tmp):
    results = FAMILIES[family][0]()
    results["get_check_sparsity"] = [0, 3]
    results["get_intra_correlation"] = {"Pearson": [(1, "a")], "VIF": [2.5],
                                        "Target Correlation": "Empty_list"}
    table = target_table(1)
    table.loc[0, "Columns to Remove"] = "0,3"
    results["get_target_correlation"] = table
    rec, obj = build(family, values=results)
    with document(family):
        importlib.import_module(MODULES[family]).markdown_report(obj)
    text = written(family)
    assert "The columns ``0,3`` has more than 40 percentage missing values." in text
    assert "The columns ``(1, 'a')`` has it's pearson correlation greater than 0.8" in text
    assert "The columns ``2.5`` has it's vif factor greater than 5" in text
    assert "|0,3|" in text
