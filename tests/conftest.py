import os

os.environ.setdefault("MPLBACKEND", "Agg")

import matplotlib

matplotlib.use("Agg")

import pytest


# scripts/sanitize.sh runs the tests on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer and sets QUORVIA_SANITIZE_FLAGS to their compiler flags;
# the C++ the tests compile themselves (the kernels' programs, the toolkit's probe
# module) is built with them too. Unset in a normal run.
SANITIZE_FLAGS = os.environ.get("QUORVIA_SANITIZE_FLAGS", "").split()

UNDER_SANITIZERS = (
    "caps or measures the process's memory, which AddressSanitizer's shadow memory and "
    "its quarantine of freed blocks inflate (scripts/sanitize.sh)")


def pytest_collection_modifyitems(items):
    """The shipped suites' checks are compiled methods, which have no Python
    code object: pytest's trimming of a failure's traceback looks for one and
    fails with an internal error that hides the failure. Their tracebacks are
    shown whole instead.
    Under the sanitizers the tests marked `memory` are skipped."""
    for item in items:
        if SANITIZE_FLAGS and item.get_closest_marker("memory"):
            item.add_marker(pytest.mark.skip(reason=UNDER_SANITIZERS))
        function = getattr(item, "obj", None)
        if function is not None and not hasattr(getattr(function, "__func__", function), "__code__"):
            item._traceback_filter = lambda excinfo: excinfo.traceback


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """Run in an empty working directory (reports write ./Reports and friends)."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture(autouse=True)
def _close_figures():
    yield
    import matplotlib.pyplot as plt

    plt.close("all")


@pytest.fixture(autouse=True)
def _keep_matplotlib_settings():
    """Each test leaves matplotlib's settings as it found them: the confusion
    matrix sets seaborn's theme for the whole process, and other tests expect
    matplotlib's own settings."""
    with matplotlib.rc_context():
        yield


@pytest.fixture(scope="session")
def kernel_programs(tmp_path_factory):
    """The kernels' own C++ test programs (tests/kernels/*.cpp), built through
    CMake with the kernels alone, every warning of -Wall -Wextra an error (and
    with $QUORVIA_SANITIZE_FLAGS where set). Returns the folder that holds them."""
    import shutil
    import subprocess
    import sys
    from pathlib import Path

    if not (os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")):
        pytest.skip("no C++ compiler")
    beside = Path(sys.executable).parent

    def tool(name):
        return str(beside / name) if (beside / name).exists() else shutil.which(name)

    cmake = tool("cmake")
    assert cmake, "cmake is needed to build the kernels' tests (pip install cmake)"
    root = Path(__file__).resolve().parent.parent
    build = tmp_path_factory.mktemp("kernel_tests")
    configure = [cmake, "-S", str(root), "-B", str(build), "-DQUORVIA_MODULES=OFF", "-DQUORVIA_KERNEL_TESTS=ON",
                 "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS=" + " ".join(["-Werror", *SANITIZE_FLAGS])]
    if tool("ninja"):
        configure += ["-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" + tool("ninja")]
    for command in (configure, [cmake, "--build", str(build), "-j", "3"]):
        done = subprocess.run(command, capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
    return build


@pytest.fixture(scope="session")
def probe(tmp_path_factory):
    """The toolkit's test module (tests/pyglue/probe.cpp), compiled once per run."""
    from probe_build import build_probe

    module = build_probe(tmp_path_factory.mktemp("probe"))
    if module is None:
        pytest.skip("no C++ compiler")
    return module
