"""The OpenBLAS kernels scripts/test_cores.sh runs the library comparisons under.

numpy and SciPy each load an OpenBLAS that picks its kernels by the CPU (unless
OPENBLAS_CORETYPE names them), and numpy's own loops (exp, log, sums, ...) pick
theirs by the CPU features it finds (NPY_DISABLE_CPU_FEATURES turns some off).
Their last bits differ from one CPU to another; a run under another kernel shows
what a test of ours would see on such a CPU.

    python scripts/blas_cores.py other        a kernel this CPU runs other than OpenBLAS's own
                                              choice here (Prescott mostly); exit 3 and why not
                                              where no other applies
    python scripts/blas_cores.py plan CORE    numpy's features this CPU has and CORE's CPUs lack
                                              (for NPY_DISABLE_CPU_FEATURES); exit 2 where this CPU
                                              cannot run CORE's kernels
    python scripts/blas_cores.py check CORE   run with OPENBLAS_CORETYPE (and the plan) set: exit 1
                                              unless every OpenBLAS loaded runs CORE and numpy's
                                              features are off as planned; prints the kernels
    python scripts/blas_cores.py own          the kernels OpenBLAS picks here

CORE is an OPENBLAS_CORETYPE name (Prescott, Core2, Nehalem, Sandybridge, Haswell, Zen,
SkylakeX, Cooperlake, ...; numpy's features are planned for these, the others leave them
as they are) or `own`: the machine's own choice, nothing set.
"""
import os
import platform
import sys

# numpy's dispatched CPU features that the CPUs of each OpenBLAS kernel family have
# (SSE to SSE3 are numpy's baseline on x86-64, always on).
NEHALEM = ["SSSE3", "SSE41", "POPCNT", "SSE42"]
HASWELL = NEHALEM + ["AVX", "F16C", "FMA3", "AVX2"]
SKYLAKEX = HASWELL + ["AVX512F", "AVX512CD", "AVX512_SKX"]
FEATURES = {
    "prescott": [],
    "core2": ["SSSE3"],
    "penryn": ["SSSE3", "SSE41"],
    "dunnington": ["SSSE3", "SSE41"],
    "nehalem": NEHALEM,
    "sandybridge": NEHALEM + ["AVX"],
    "haswell": HASWELL,
    "zen": HASWELL,
    "skylakex": SKYLAKEX,
    "cooperlake": SKYLAKEX + ["AVX512_CLX"],
}
# Tried in this order for `other`: the first this CPU runs and OpenBLAS did not pick.
OTHERS = ["Prescott", "Sandybridge", "Haswell"]


def numpy_features():
    """numpy's dispatched features, each with whether this CPU (as numpy now sees it) has it."""
    from numpy.core._multiarray_umath import __cpu_dispatch__, __cpu_features__

    return {name: bool(__cpu_features__.get(name)) for name in __cpu_dispatch__}


def kernels():
    """The kernel of each OpenBLAS that numpy and SciPy load, as OpenBLAS names it."""
    import numpy  # noqa: F401
    import scipy.linalg  # noqa: F401  (SciPy's own OpenBLAS)

    try:
        from threadpoolctl import threadpool_info
    except ImportError:
        sys.exit("threadpoolctl (a dependency of scikit-learn) is needed to read OpenBLAS's kernels")
    return [(info["filepath"], info.get("architecture") or "?")
            for info in threadpool_info() if info.get("internal_api") == "openblas"]


def plan(core):
    """numpy's features to turn off for `core`; exits 2 where this CPU lacks the core's own."""
    if core.lower() == "own" or core.lower() not in FEATURES:
        return []
    have = numpy_features()
    wanted = FEATURES[core.lower()]
    missing = [name for name in wanted if name in have and not have[name]]
    if missing:
        print("this CPU cannot run the %s kernels: it lacks %s" % (core, " ".join(missing)), file=sys.stderr)
        sys.exit(2)
    return [name for name, on in have.items() if on and name not in wanted]


def other():
    machine = platform.machine().lower()
    if machine not in ("x86_64", "amd64"):
        return None, ("OpenBLAS's kernel on %s is the one its CPU gets; the other kernels that can be "
                      "chosen are x86-64's" % platform.machine())
    if os.environ.get("OPENBLAS_CORETYPE"):
        return None, "OPENBLAS_CORETYPE=%s is set for this machine and is kept" % os.environ["OPENBLAS_CORETYPE"]
    found = kernels()
    if not found:
        return None, "numpy and SciPy load no OpenBLAS here"
    own = {name.lower() for _, name in found}
    have = numpy_features()
    for core in OTHERS:
        if core.lower() not in own and all(have.get(name, True) for name in FEATURES[core.lower()]):
            return core, None
    return None, "no kernel other than OpenBLAS's own choice (%s) runs on this CPU" % ", ".join(sorted(own))


def check(core):
    found = kernels()
    print(", ".join("%s (%s)" % (name, os.path.basename(path)) for path, name in found) or "no OpenBLAS")
    if not found:
        sys.exit("numpy and SciPy load no OpenBLAS here: OPENBLAS_CORETYPE has nothing to act on")
    if core.lower() != "own":
        wrong = [(path, name) for path, name in found if name.lower() != core.lower()]
        if wrong:
            sys.exit("OPENBLAS_CORETYPE=%s was not applied: %s" % (core, ", ".join(
                "%s runs %s" % (os.path.basename(path), name) for path, name in wrong)))
    off = os.environ.get("NPY_DISABLE_CPU_FEATURES", "").split()
    still = [name for name in off if numpy_features().get(name)]
    if still:
        sys.exit("numpy still uses %s" % " ".join(still))


def main(argv):
    if argv[:1] == ["other"] and len(argv) == 1:
        core, why = other()
        if core is None:
            print(why)
            sys.exit(3)
        print(core)
    elif argv[:1] == ["plan"] and len(argv) == 2:
        print(" ".join(plan(argv[1])))
    elif argv[:1] == ["check"] and len(argv) == 2:
        check(argv[1])
    elif argv == ["own"]:
        print(" ".join(sorted({name for _, name in kernels()})))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
