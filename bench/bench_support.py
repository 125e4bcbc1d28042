"""What the benchmarks share: the best of a few timed runs, the peak resident memory
a run adds (measured in a fresh process of the benchmark's own script), and the
closing list of what fell short of its target.

The benchmarks run as `PYTHONPATH=src python bench/<file>.py`, so this folder is
on their import path as the script's own.
"""
import json
import math
import os
import subprocess
import sys
import time


def best_time(fn, repeat):
    """(the shortest time of `repeat` runs of fn() in seconds, the last run's result)."""
    best, result = math.inf, None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def status(field):
    """A size field of this process's /proc status (VmRSS, VmHWM, ...) in bytes; 0 when absent."""
    with open("/proc/self/status") as fh:
        for line in fh:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def peak_of(run):
    """Bytes by which the resident memory's peak during run() exceeds what the process
    holds just before it. The kernel's peak mark restarts first, so that what the
    process did before (loading data, warming up) does not count."""
    with open("/proc/self/clear_refs", "w") as fh:
        fh.write("5")
    before = status("VmRSS")
    run()
    return status("VmHWM") - before


def in_fresh_process(script, *args):
    """Runs `script` with `args` in a fresh interpreter, quorvia importable as it is
    here, and returns the JSON value of the last line it prints."""
    import quorvia

    package_root = os.path.dirname(os.path.dirname(os.path.abspath(quorvia.__file__)))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([package_root, os.environ.get("PYTHONPATH", "")]))
    out = subprocess.run([sys.executable, os.path.abspath(script), *map(str, args)], capture_output=True,
                         text=True, check=True, env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def print_shortfalls(short, met):
    """The closing lines: each shortfall (already worded) under "Short of target:", or
    `met` when there is none."""
    print()
    if short:
        print("Short of target:")
        for line in short:
            print("  " + line)
    else:
        print(met)
