"""Diagnostic charts."""
from quorvia.validations.graphs.graphs import (
    auc,
    calibration_curve_plot,
    categories,
    confusion_matrix,
    data_relation,
    elbow,
    ks_chart,
    residual_plot,
    roc,
)

__all__ = [
    "calibration_curve_plot",
    "roc",
    "auc",
    "ks_chart",
    "elbow",
    "categories",
    "data_relation",
    "residual_plot",
    "confusion_matrix",
]
