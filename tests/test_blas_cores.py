"""scripts/blas_cores.py: the kernels scripts/test_cores.sh runs the library comparisons under.

A run under another kernel is worth something only when the kernel named is the one
OpenBLAS runs: these tests check that the script notices when it is not, and that the
kernel it picks for CI differs from the machine's own."""
import os
import platform
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parent.parent / "scripts" / "blas_cores.py"
X86 = platform.machine().lower() in ("x86_64", "amd64")


def blas_cores(*args, **settings):
    env = {k: v for k, v in os.environ.items() if k not in settings}
    env.update({k: v for k, v in settings.items() if v is not None})
    return subprocess.run([sys.executable, str(SCRIPT), *args], capture_output=True, text=True, env=env)


def test_other_names_a_kernel_that_takes_effect_and_is_not_the_machines_own():
    own = blas_cores("own")
    assert own.returncode == 0, own.stderr
    other = blas_cores("other")
    if not X86 or os.environ.get("OPENBLAS_CORETYPE"):
        # nothing to choose from, or a kernel this machine must keep: the run is skipped, saying why
        assert other.returncode == 3 and other.stdout.strip(), other.stderr
        return
    assert other.returncode == 0, other.stdout + other.stderr
    core = other.stdout.strip()
    assert core.lower() not in own.stdout.lower().split()
    plan = blas_cores("plan", core, OPENBLAS_CORETYPE=None, NPY_DISABLE_CPU_FEATURES=None)
    assert plan.returncode == 0, plan.stderr
    check = blas_cores("check", core, OPENBLAS_CORETYPE=core, NPY_DISABLE_CPU_FEATURES=plan.stdout.strip())
    assert check.returncode == 0, check.stderr
    assert check.stdout.count(core) >= 1 and check.stderr == ""


@pytest.mark.skipif(not X86, reason="OpenBLAS's kernel names here are x86-64's")
def test_a_kernel_openblas_does_not_run_is_refused():
    check = blas_cores("check", "NoSuchCore", OPENBLAS_CORETYPE="NoSuchCore", NPY_DISABLE_CPU_FEATURES=None)
    assert check.returncode == 1
    assert "OPENBLAS_CORETYPE=NoSuchCore was not applied" in check.stderr


@pytest.mark.skipif(not X86, reason="numpy's dispatched features here are x86-64's")
def test_the_plan_turns_off_what_the_kernels_cpus_lack_and_refuses_what_this_cpu_lacks():
    plan = blas_cores("plan", "Haswell", NPY_DISABLE_CPU_FEATURES=None)
    if plan.returncode == 2:  # a CPU without AVX2
        assert "this CPU cannot run the Haswell kernels: it lacks" in plan.stderr
        return
    assert plan.returncode == 0, plan.stderr
    off = plan.stdout.split()
    assert all(name.startswith("AVX512") for name in off), off  # Haswell's CPUs have AVX2, FMA3, ...
    check = blas_cores("check", "own", NPY_DISABLE_CPU_FEATURES=" ".join(off))
    assert check.returncode == 0 and check.stderr == "", check.stderr  # numpy took them all, quietly
    # numpy then sees a CPU without AVX-512, which cannot run SkylakeX's kernels
    refused = blas_cores("plan", "SkylakeX", NPY_DISABLE_CPU_FEATURES=" ".join(off) or None)
    assert refused.returncode == 2
    assert "this CPU cannot run the SkylakeX kernels: it lacks AVX512F AVX512CD AVX512_SKX" in refused.stderr
