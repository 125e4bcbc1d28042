"""Compiles tests/pyglue/probe.cpp, a module of toolkit functions, for the tests and benchmarks."""
import importlib.util
import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
COMPILER = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
SOURCES = [ROOT / "tests" / "pyglue" / "probe.cpp",
           ROOT / "src" / "pyglue" / "function.cpp",
           ROOT / "src" / "pyglue" / "pyglue.cpp"]


def build_probe(directory):
    """Compile the probe into `directory` and import it; None without a compiler.
    Built with $QUORVIA_SANITIZE_FLAGS where set (scripts/sanitize.sh's sanitizers)."""
    if COMPILER is None:
        return None
    import pybind11

    target = Path(directory) / ("pyglue_probe" + sysconfig.get_config_var("EXT_SUFFIX"))
    subprocess.run([COMPILER, "-std=c++17", "-O2", "-shared", "-fPIC", "-fvisibility=hidden",
                    f"-I{ROOT / 'src'}", f"-I{pybind11.get_include()}",
                    f"-I{sysconfig.get_paths()['include']}",
                    *os.environ.get("QUORVIA_SANITIZE_FLAGS", "").split(),
                    *map(str, SOURCES), "-o", str(target)], check=True)
    location = importlib.util.spec_from_file_location("pyglue_probe", target)
    module = importlib.util.module_from_spec(location)
    sys.modules["pyglue_probe"] = module  # importable by name, as pickling needs
    location.loader.exec_module(module)
    return module
