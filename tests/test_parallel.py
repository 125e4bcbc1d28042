"""The kernels' thread pool, driven from a small C++ program built against it."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
COMPILER = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")


@pytest.fixture(scope="module")
def driver(tmp_path_factory):
    if COMPILER is None:
        pytest.skip("no C++ compiler")
    exe = tmp_path_factory.mktemp("pool") / "parallel_driver"
    subprocess.run([COMPILER, "-std=c++17", "-O2", "-pthread", f"-I{ROOT / 'src'}",
                    str(ROOT / "tests" / "kernels" / "parallel_driver.cpp"),
                    str(ROOT / "src" / "kernels" / "parallel.cpp"), "-o", str(exe)], check=True)
    return exe


def run(driver, scenario):
    done = subprocess.run([str(driver), scenario], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, (done.returncode, done.stdout, done.stderr)
    return done.stdout


@pytest.mark.parametrize("scenario, caught", [("throw", "caught task failed"), ("bad_alloc", "caught bad_alloc")])
def test_a_failing_task_reaches_the_caller_after_every_task_has_stopped(driver, scenario, caught):
    out = run(driver, scenario)
    assert out.count(caught) == 3  # the failing task first, in the middle and last
    assert "sum after failures ok" in out


def test_many_jobs_nested_jobs_and_two_calling_threads(driver):
    assert "stress ok" in run(driver, "stress")


def test_a_forked_child_gets_its_own_pool(driver):
    assert "fork ok" in run(driver, "fork")


def test_the_threads_sleep_once_the_jobs_are_done(driver):
    out = run(driver, "idle")
    cpu = float(out.split("idle cpu")[1])
    assert cpu < 0.05, out  # 300 ms of waiting, threads asleep


def test_without_threads_the_caller_does_the_work(driver):
    out = run(driver, "no_threads")
    assert "without threads ok" in out or "no /proc" in out
