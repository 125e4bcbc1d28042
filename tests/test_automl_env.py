"""The AutoML environment: auto-sklearn on scikit-learn 0.24.2 with the main
environment's numpy and pandas, and the whole package importable there (the
tree and linear reports themselves run there in test_reports_end_to_end.py)."""
import importlib
import pkgutil

import pytest

from automl_support import AUTOML_ONLY

autosklearn = pytest.importorskip("autosklearn", reason=AUTOML_ONLY)

import numpy  # noqa: E402
import pandas  # noqa: E402
import sklearn  # noqa: E402

import quorvia  # noqa: E402


def test_pins_hold():
    assert autosklearn.__version__ == "0.15.0"
    assert sklearn.__version__ == "0.24.2"
    assert (numpy.__version__, pandas.__version__) == ("1.23.5", "1.5.3")


MODULES = sorted(m.name for m in pkgutil.walk_packages(quorvia.__path__, "quorvia."))


def test_every_deliverable_is_found():
    for name in ("quorvia.training.automl.pipeline_builder",
                 "quorvia.validation_tests.automl_suite",
                 "quorvia.validations.routines.tree_review",
                 "quorvia.validations.routines.linear_review",
                 "quorvia.validations.routines.routine_core"):
        assert name in MODULES


@pytest.mark.parametrize("name", MODULES)
def test_module_imports(name):
    importlib.import_module(name)
