"""Runs the shipped association suite (quorvia.validation_tests.correlation_map_suite).

Each check is run through unittest here, one pytest item per check; the case
classes are also collected by pytest itself where a test file imports them.
"""
import os
import subprocess
import sys
import unittest
from unittest import mock

import pandas as pd
import pytest

import quorvia
from quorvia.validation_tests import correlation_map_suite as suite

pytestmark = pytest.mark.reference

CLASSES = ["TestHelperRegression", "TestHelperClassification", "CorrelationMapSuite"]
CHECKS = [
    (cls, check)
    for cls in CLASSES
    for check in unittest.TestLoader().getTestCaseNames(getattr(suite, cls))
]


def test_suite_defines_the_expected_checks():
    assert [k for k in vars(suite) if not k.startswith("__")] == [
        "TestCase", "helper_chi2", "helper_kendall", "helper_anova", "helper_spearman",
        "helper_find_linearity", "helper_pearson", "correlation_with_target", "datasets", "pd",
        "TestHelperRegression", "TestHelperClassification", "CorrelationMapSuite"]
    assert all(issubclass(getattr(suite, cls), unittest.TestCase) for cls in CLASSES)
    assert "setUp" not in vars(suite.CorrelationMapSuite)
    assert CHECKS == [
        ("TestHelperRegression", "test_helper_find_linearity"),
        ("TestHelperRegression", "test_helper_pearson"),
        ("TestHelperRegression", "test_helper_spearman"),
        ("TestHelperClassification", "test_helper_anova"),
        ("TestHelperClassification", "test_helper_chi2"),
        ("TestHelperClassification", "test_helper_kendall"),
        ("CorrelationMapSuite", "test_correlation_with_target"),
    ]


@pytest.mark.filterwarnings("ignore::FutureWarning")
@pytest.mark.parametrize("cls, check", CHECKS, ids=[f"{c}.{m}" for c, m in CHECKS])
def test_suite_check(cls, check):
    result = unittest.TestResult()
    getattr(suite, cls)(check).run(result)
    problems = [text for _, text in result.errors + result.failures]
    assert result.testsRun == 1 and not problems, "\n".join(problems)


def wrong_table(*args):
    return pd.DataFrame({"Method used": ["Pearson Correlation", "Spearman Correlation",
                                         "Kendall Correlation", "Anova Test"],
                         "Columns to Remove": ["CRIM,ZN,INDUS,NOX,RM,AGE,RAD,TAX,PTRATIO,B,LSTAT",
                                               "DIS", "CHAS", "ZN"]})


@pytest.mark.filterwarnings("ignore::FutureWarning")
@pytest.mark.parametrize("cls, check, name, replacement", [
    ("TestHelperRegression", "test_helper_find_linearity", "helper_find_linearity",
     lambda c, t: "Linear"),
    ("TestHelperRegression", "test_helper_pearson", "helper_pearson", lambda c, t, r: 0),
    ("TestHelperRegression", "test_helper_spearman", "helper_spearman", lambda c, t, r: 1),
    ("TestHelperClassification", "test_helper_anova", "helper_anova", lambda c, t, p: 1),
    ("TestHelperClassification", "test_helper_kendall", "helper_kendall", lambda c, t, r: 0),
    ("TestHelperClassification", "test_helper_chi2", "helper_chi2", lambda c, t, p: 1),
    ("CorrelationMapSuite", "test_correlation_with_target", "correlation_with_target",
     wrong_table),
])
def test_suite_checks_catch_a_wrong_result(cls, check, name, replacement):
    """Each check fails (not errors) when the function it checks gives a wrong answer."""
    result = unittest.TestResult()
    with mock.patch(f"{suite.__name__}.{name}", replacement):
        getattr(suite, cls)(check).run(result)
    assert len(result.failures) == 1 and not result.errors


def test_pytest_collects_the_case_classes_of_a_file_that_imports_them(tmp_path):
    (tmp_path / "test_imported.py").write_text(
        "from quorvia.validation_tests.correlation_map_suite import (  # noqa: F401\n"
        "    CorrelationMapSuite, TestHelperClassification, TestHelperRegression)\n")
    root = os.path.dirname(os.path.dirname(os.path.abspath(quorvia.__file__)))
    done = subprocess.run(
        [sys.executable, "-m", "pytest", "--collect-only", "-q", "-p", "no:cacheprovider",
         str(tmp_path / "test_imported.py")],
        cwd=tmp_path, capture_output=True, text=True, timeout=300,
        env=dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=root))
    collected = sorted(line.split("::", 1)[1] for line in done.stdout.splitlines() if "::" in line)
    assert collected == sorted(f"{cls}::{check}" for cls, check in CHECKS), done.stdout
