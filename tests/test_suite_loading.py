"""What the three shipped suites with guarded package imports share: an
interruption while the package under test is imported stops the load at once,
before the suite's own library imports run."""
import os
import subprocess
import sys
import textwrap

import pytest

import quorvia

INTERRUPTED = """
import sys

class Interrupting:
    def find_spec(self, name, path=None, target=None):
        if name == {package!r}:
            raise KeyboardInterrupt

sys.meta_path.insert(0, Interrupting())
try:
    import {suite}
except KeyboardInterrupt:
    print("interrupted", "sklearn.datasets" in sys.modules, {suite!r} in sys.modules)
"""


@pytest.mark.parametrize("suite, package", [
    ("quorvia.validation_tests.routine_suite", "quorvia.validations.routines"),
    ("quorvia.validation_tests.graphs_suite", "quorvia.validations.graphs"),
    ("quorvia.validation_tests.stats_suite", "quorvia.validations.stats"),
])
def test_interrupt_during_the_package_imports_stops_the_load_at_once(suite, package):
    root = os.path.dirname(os.path.dirname(os.path.abspath(quorvia.__file__)))
    code = textwrap.dedent(INTERRUPTED.format(suite=suite, package=package))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=root))
    assert done.stdout.split() == ["interrupted", "False", "False"], done.stderr


FAILING_CHECK = """
import quorvia.validation_tests.codegen_suite as suite
from quorvia.validation_tests.codegen_suite import TestFilters

suite.vif_filter = lambda dataframe, columns, vif_threshold=5: (dataframe, dataframe)
"""


def test_a_failing_shipped_check_is_reported_as_a_failure(tmp_path):
    # the checks are compiled methods: pytest must report their failure (its
    # traceback whole), not stop on an internal error while trimming it
    (tmp_path / "test_failing_check.py").write_text(FAILING_CHECK)
    root = os.path.dirname(os.path.dirname(os.path.abspath(quorvia.__file__)))
    tests = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p", "conftest", "-k", "vif",
         str(tmp_path / "test_failing_check.py")],
        capture_output=True, text=True, timeout=300, cwd=tmp_path,
        env=dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=os.pathsep.join([root, tests])))
    assert done.returncode == 1, done.stdout + done.stderr
    assert "INTERNALERROR" not in done.stdout + done.stderr
    assert "FAILED test_failing_check.py::TestFilters::test_vif_filter" in done.stdout
    assert "has no attribute 'column'" in done.stdout
