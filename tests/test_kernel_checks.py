"""The kernels' own C++ test programs, built through CMake: the buffer checks
(finite values, NaN and missing counts, constant samples, strided matrices) and
the screening kernels that rest on them; the passes that find how far values lie
from 1 beside their sums, and those that take many columns at once."""
import subprocess

import pytest


@pytest.mark.parametrize("program", ["buffer_checks_test", "sums_and_extents_test"])
def test_kernels_agree_with_plain_loops(kernel_programs, program):
    done = subprocess.run([str(kernel_programs / program)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.strip() == "all ok", done.stdout + done.stderr
