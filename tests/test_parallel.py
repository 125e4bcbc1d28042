"""The kernels' thread pool, driven from a small C++ program built against it
through CMake (the kernel_programs fixture)."""
import subprocess

import pytest


@pytest.fixture(scope="module")
def driver(kernel_programs):
    return kernel_programs / "parallel_driver"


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


@pytest.mark.memory
def test_without_threads_the_caller_does_the_work(driver):
    out = run(driver, "no_threads")
    assert "without threads ok" in out or "no /proc" in out
