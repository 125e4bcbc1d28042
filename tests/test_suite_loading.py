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
