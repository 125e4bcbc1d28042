"""The shipped plotting checks themselves: they must fail for faulty charts and load as stated."""
import os
import subprocess
import sys
import textwrap
import unittest
from pathlib import Path
from unittest import mock

import matplotlib.pyplot as plt
import pytest

from quorvia.validation_tests import graphs_suite

SUITE = "quorvia.validation_tests.graphs_suite"
SRC = Path(graphs_suite.__file__).resolve().parents[2]


def run_check(name):
    result = unittest.TestResult()
    graphs_suite.GraphsSuite(name).run(result)
    return result


def draws_into_current(*args, **kwargs):
    plt.plot([0, 1], [0, 1])
    return [plt.gca().lines[-1]]


def test_class_frame():
    assert graphs_suite.GraphsSuite.__bases__ == (unittest.TestCase,)
    assert graphs_suite.GraphsSuite.__doc__ == (
        "Test cases for stats class goes within this class as individual functions")
    names = unittest.TestLoader().getTestCaseNames(graphs_suite.GraphsSuite)
    assert sorted(names) == sorted([
        "test_auc", "test_calibration_curve_plot", "test_roc", "test_ks_chart", "test_elbow",
        "test_categories", "test_data_relation", "test_residual_plot", "test_confusion_matrix"])
    assert not hasattr(graphs_suite, "e")


def test_module_names_in_import_order():
    import quorvia.validations.graphs as package

    for name in ["calibration_curve_plot", "roc", "auc", "ks_chart", "elbow", "residual_plot",
                 "data_relation", "confusion_matrix", "categories"]:
        assert getattr(graphs_suite, name) is getattr(package, name)
    for name in ["TestCase", "main", "pickle", "np", "pd", "calibration_curve", "make_blobs",
                 "load_boston", "load_breast_cancer", "bernoulli", "binom", "plt"]:
        assert hasattr(graphs_suite, name), name


@pytest.mark.parametrize("check, chart", [
    ("test_auc", "auc"),
    ("test_roc", "roc"),
    ("test_ks_chart", "ks_chart"),
    ("test_residual_plot", "residual_plot"),
    ("test_confusion_matrix", "confusion_matrix"),
    ("test_calibration_curve_plot", "calibration_curve_plot"),
])
def test_strict_checks_fail_for_a_chart_that_opens_no_figure(check, chart):
    plt.figure()
    with mock.patch(f"{SUITE}.{chart}", side_effect=draws_into_current):
        result = run_check(check)
    assert len(result.failures) == 1 and not result.errors
    assert "AssertionError" in result.failures[0][1]


def test_elbow_check_accepts_drawing_into_the_current_figure():
    with mock.patch(f"{SUITE}.elbow", side_effect=draws_into_current) as elbow:
        result = run_check("test_elbow")
    assert result.wasSuccessful() and elbow.call_count == 2
    first, second = elbow.call_args_list
    assert first.args[0].shape == (50, 3) and first.kwargs == {"train": True}
    assert second.args == () and second.kwargs == {
        "kvalues": [2, 3, 4, 5, 6, 7], "distortions": [10, 5, 1, 0.9, 0.7, 0.5], "train": False}


def test_elbow_check_fails_when_an_older_figure_becomes_current():
    older = plt.figure()
    plt.figure()

    def back_to_older(*args, **kwargs):
        plt.figure(older.number)

    with mock.patch(f"{SUITE}.elbow", side_effect=back_to_older):
        assert len(run_check("test_elbow").failures) == 1


def test_calibration_check_fails_for_swapped_axes():
    from quorvia.validations.graphs import calibration_curve_plot

    def swapped(actual, probability, n_bins=5):
        (line,) = calibration_curve_plot(actual, probability, n_bins=n_bins)
        line.set_data(line.get_ydata(), line.get_xdata())
        return [line]

    with mock.patch(f"{SUITE}.calibration_curve_plot", side_effect=swapped):
        result = run_check("test_calibration_curve_plot")
    assert len(result.failures) == 1 and "AssertionError" in result.failures[0][1]


def test_charts_get_the_fixture_in_the_stated_order():
    with mock.patch(f"{SUITE}.auc", side_effect=lambda *a: plt.figure()) as auc, \
         mock.patch(f"{SUITE}.roc", side_effect=lambda *a: plt.figure()) as roc:
        assert run_check("test_auc").wasSuccessful()
        assert run_check("test_roc").wasSuccessful()
    probability, labels = auc.call_args.args
    two_class, labels_again = roc.call_args.args
    expected = [1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1]
    assert labels.tolist() == expected and labels_again.tolist() == expected
    assert probability.shape == (25,) and probability[3] == 0.32781183
    assert two_class.shape == (25, 2) and two_class[:, 1].tolist() == probability.tolist()
    assert two_class[0].tolist() == [0.13692276, 0.86307724]


def test_category_check_compares_the_mapping():
    with mock.patch(f"{SUITE}.categories", return_value={"x": "categorical", "y": "categorical"}):
        assert len(run_check("test_categories").failures) == 1


def run_python(code, *flags):
    env = dict(os.environ, PYTHONPATH=str(SRC), MPLBACKEND="Agg", PYTHONWARNINGS="ignore")
    return subprocess.run([sys.executable, *flags, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("absent", ["quorvia.validations.graphs", "scikitplot", "seaborn"])
def test_missing_plotting_package_or_library_is_reported_and_the_suite_still_loads(absent):
    out = run_python(f"""
        import sys, unittest
        sys.modules["{absent}"] = None
        import quorvia.validation_tests.graphs_suite as suite
        print("has e:", hasattr(suite, "e"), "has auc:", hasattr(suite, "auc"))
        result = unittest.TestResult()
        unittest.defaultTestLoader.loadTestsFromTestCase(suite.GraphsSuite).run(result)
        print(len(result.errors), all("NameError" in tb for _, tb in result.errors))
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["Module not imported", "has e: False has auc: False",
                                       "9 True"]


def test_plotting_package_lacking_a_name_fails_the_load():
    out = run_python("""
        import sys, types
        import quorvia.validations.graphs as real
        package = types.ModuleType("quorvia.validations.graphs")
        for name in real.__all__:
            if name != "ks_chart":
                setattr(package, name, getattr(real, name))
        sys.modules["quorvia.validations.graphs"] = package
        try:
            import quorvia.validation_tests.graphs_suite
        except ImportError as err:
            print(type(err).__name__, "ks_chart" in str(err))
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["ImportError True"]


def test_figure_checks_are_skipped_with_assertions_disabled():
    out = run_python("""
        import unittest
        from unittest import mock
        import matplotlib.pyplot as plt
        from quorvia.validation_tests.graphs_suite import GraphsSuite
        with mock.patch("quorvia.validation_tests.graphs_suite.residual_plot"):
            result = unittest.TestResult()
            GraphsSuite("test_residual_plot").run(result)
        print(result.wasSuccessful())
    """, "-O")
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "True"
