"""The kernels' own C++ test programs, built through CMake: the buffer checks
(finite values, NaN and missing counts, constant samples, strided matrices) and
the screening kernels that rest on them; the passes that find how far values lie
from 1 beside their sums, and those that take many columns at once; the
nearest-neighbour estimates of mutual information; the binned two-variable
density."""
import subprocess

import pytest


@pytest.mark.parametrize("program", ["buffer_checks_test", "sums_and_extents_test", "knn_mutual_info_test"])
def test_kernels_agree_with_plain_loops(kernel_programs, program):
    done = subprocess.run([str(kernel_programs / program)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.strip() == "all ok", done.stdout + done.stderr


def test_binned_density_agrees_with_the_plain_sum_of_every_rows_gaussian(kernel_programs):
    done = subprocess.run([str(kernel_programs / "density_grid_test")], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0 and done.stdout.strip() == "all ok", done.stdout + done.stderr
