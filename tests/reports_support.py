"""Shared pieces of the report tests: a routine object whose getters return
fixed, realistic results and record when they run, a recorder of what the
reports print, show and write, a fixed clock, and readers of the reports
written to a folder."""
import builtins
import contextlib
import datetime as dt
import html
import os
import re
from unittest import mock

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

from quorvia.validations.routines import ValidationRoutine

MODULES = {
    "logistic": "quorvia.validations.routines.logistic_review",
    "tree": "quorvia.validations.routines.tree_review",
    "linear": "quorvia.validations.routines.linear_review",
}


class FixedClock(dt.datetime):
    """A datetime whose now() is always the same moment, for the reports' time stamps."""

    @classmethod
    def now(cls, tz=None):
        return dt.datetime(2024, 3, 5, 14, 7, 9)


BOLD, PLAIN = "\x1b[1m", "\x1b[0m"
SEPARATOR = "-" * 127

TARGET_COLUMNS = [
    "Method used",
    "Linearity relation with target",
    "Column Type",
    "Target Type",
    "Columns to Remove",
]


def target_table(rows=2):
    body = [
        ["Anova Test", "Linear", "Numeric", "Categorical", "mean radius,mean texture"],
        ["Kendall Correlation", "Non Linear", "Numeric", "Categorical", "worst symmetry"],
        ["Chi square test", "Either", "Categorical", "Categorical", "smoker"],
    ][:rows]
    return pd.DataFrame(body, columns=TARGET_COLUMNS)


def table_after(text, header):
    """Rows of the Markdown table whose header row is `header`."""
    lines = text.splitlines()
    start = lines.index(header)
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append(line.strip("|").split("|"))
    return rows


def chi_table():
    return pd.DataFrame(
        [
            ["smoker", "region", "Independent :1.2"],
            ["smoker", "sex", "Dependent :9.75"],
            ["region", "sex", "Independent :0.31"],
        ],
        columns=["Categorical Column 1", "Categorical Column 2", "Chi square value"],
    )


def mi_table():
    return pd.DataFrame(
        {"Features": ["mean radius", "smoker"], "Mutual Information Score": [0.41, 0.02]}
    )


def feature_frame():
    return pd.DataFrame(
        {
            "mean radius": [11.2, 14.1, 20.3, 9.8, 13.0, 17.7],
            "mean texture": [15.0, 19.3, 22.1, 13.2, 18.0, 21.4],
            "smoker": ["yes", "no", "no", "yes", "no", "no"],
            "region": ["n", "s", "s", "n", "n", "s"],
            "sex": [0, 1, 1, 0, 1, 0],
        }
    )


def classification_results():
    return {
        "get_check_sparsity": ["mean radius", "smoker"],
        "get_intra_correlation": {
            "Pearson": ["mean radius", "mean texture"],
            "VIF": ["mean texture"],
            "Target Correlation": "Empty_list",
        },
        "get_target_correlation": target_table(2),
        "get_chi_square": chi_table(),
        "get_accuracy": 0.9123,
        "get_precision": 0.875,
        "get_recall": None,
        "get_f1_score": 0.8,
        "get_log_loss": 3.03,
        "get_r_square_cox_snell": 0.52,
        "get_r_square_mcfadden": 0.61,
        "get_mutual_information_classification": mi_table(),
    }


def regression_results():
    return {
        "get_check_sparsity": "Empty_list",
        "get_skew_check": [("mean texture", 2.5), ("mean radius", 0.25)],
        "get_kurtosis_check": [("mean radius", 3.75)],
        "get_intra_correlation": {
            "Pearson": "Empty_list",
            "VIF": "Empty_list",
            "Target Correlation": "Empty_list",
        },
        "get_target_correlation": target_table(0),
        "get_chi_square": chi_table(),
        "get_r_square": 0.81,
        "get_r_square_adjusted": 0.79,
        "get_mse": 12.5,
        "get_mae": None,
        "get_rmse": 3.5355,
        "get_mutual_information_regression": mi_table(),
    }


CLASSIFICATION_CHARTS = ["get_confusion_matrix", "get_ks_plot", "get_roc", "get_auc"]
REGRESSION_CHARTS = ["get_residual_plot", "get_data_relation"]


def draw(title):
    """A chart getter that draws a small titled figure, as the plotting
    functions do, and returns the plotting module."""

    def chart():
        plt.figure()
        plt.plot([0, 1, 2], [0, 1, 4])
        plt.title(title)
        return plt

    return chart


def chart_image_size(title):
    """(width, height) in pixels of draw(title)'s figure saved as the reports save a
    chart: a new default-size figure (6.4 x 4.8 inches), cropped to its contents."""
    import io

    import matplotlib.image

    current = plt.gcf() if plt.get_fignums() else None
    draw(title)()
    buffer = io.BytesIO()
    plt.savefig(buffer, format="png", bbox_inches="tight")
    plt.close()
    if current is not None:
        plt.figure(current.number)
    buffer.seek(0)
    height, width = matplotlib.image.imread(buffer, format="png").shape[:2]
    return width, height


class Recorder:
    """Collects, in one list, the lines printed, the getters called and the
    charts shown."""

    def __init__(self, on_print=None):
        self.events = []
        self.on_print = on_print

    def print(self, *args, **kwargs):
        if self.on_print:
            self.on_print()
        self.events.append(("print", args))

    @property
    def lines(self):
        return [" ".join(str(a) for a in args) for kind, args in self.events if kind == "print"]

    @property
    def calls(self):
        return [name for kind, name in self.events if kind == "call"]

    def stub(self, routine, results, charts=None):
        """Installs getters on the routine object: each records its call and
        returns its fixed result; chart getters run their drawing function."""
        for name, result in results.items():
            setattr(routine, name, self._getter(name, lambda result=result: result))
        for name, chart in (charts or {}).items():
            setattr(routine, name, self._getter(name, chart))
        return routine

    def _getter(self, name, produce):
        def getter():
            self.events.append(("call", name))
            return produce()

        return getter


def routine(target_type=None, **settings):
    """A routine object on a small feature frame; `target_type`, when given,
    is set afterwards, as a caller may do."""
    settings.setdefault("data", feature_frame())
    obj = ValidationRoutine(
        predicted=np.array([0, 1, 1, 0, 1, 0]),
        actual=np.array([0, 1, 0, 0, 1, 1]),
        **settings,
    )
    if target_type is not None:
        obj.target_type = target_type
    return obj


def typing_stub(categorical, numerical=()):
    """A find_columns_type stand-in that records its arguments."""
    return mock.Mock(return_value=(list(categorical), list(numerical)))


@contextlib.contextmanager
def console(family, recorder, categorical=("smoker", "region", "sex")):
    """Runs with print, plt.show and the column typing of the family's module
    patched: print and show land in the recorder's events."""
    module = MODULES[family]
    typing = typing_stub(categorical)
    with mock.patch.object(builtins, "print", recorder.print), mock.patch(
        module + ".plt.show", side_effect=lambda: recorder.events.append(("show", None))
    ), mock.patch(module + ".find_columns_type", typing):
        yield typing


# ---------------------------------------------------------------- reports written to a folder

def reports(folder="Reports"):
    """The names in the report folder, sorted; none when it does not exist."""
    if not os.path.isdir(folder):
        return []
    return sorted(os.listdir(folder))


def written(pattern, folder="Reports"):
    """The names in the report folder that match `pattern` whole, sorted."""
    return [name for name in reports(folder) if re.fullmatch(pattern, name)]


def the_report(folder="Reports"):
    """The text of the one Markdown report in the folder (there must be exactly
    one), its escapes undone, so that a sentence reads as it was printed."""
    (name,) = written(r".*\.md", folder)
    with open(os.path.join(folder, name)) as file:
        return html.unescape(file.read().replace("\\", ""))


MARKER = " -> could not be computed: "


def reasons(out):
    """(title, reason) for each line of the printed output in which a getter
    says why it could not compute its result, in order."""
    return [tuple(line.split(MARKER, 1)) for line in out.splitlines() if MARKER in line]
