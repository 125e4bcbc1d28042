"""The kernels' buffer checks (finite values, NaN and missing counts, constant
samples, strided matrices) and the screening kernels that rest on them, and the
binned two-variable density, each run as its own C++ program built through CMake."""
import subprocess


def test_buffer_checks_agree_with_plain_loops(kernel_programs):
    done = subprocess.run([str(kernel_programs / "buffer_checks_test")], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0 and done.stdout.strip() == "all ok", done.stdout + done.stderr


def test_binned_density_agrees_with_the_plain_sum_of_every_rows_gaussian(kernel_programs):
    done = subprocess.run([str(kernel_programs / "density_grid_test")], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0 and done.stdout.strip() == "all ok", done.stdout + done.stderr
