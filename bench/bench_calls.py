"""Cost of calling a compiled function made from a parameter list (src/pyglue/function.hpp).

Run:  python bench/bench_calls.py

Compiles the toolkit's test module (tests/pyglue/probe.cpp, needs a C++ compiler and
pybind11) and times the same calls on three functions with one parameter list: a Python
def (the reference: CPython's own binding), the toolkit's function and the same list
bound by pybind11's own m.def. Two lists: `(value)` with a body that does nothing (the
cost of the call itself) and `(a, b=2, c=None)` returning its arguments as a tuple.
Printed per call shape: nanoseconds per call of each, and the ratios def/toolkit and
pybind11/toolkit (above 1: the toolkit is faster).

This is a benchmark, not a test: CI does not run it.
"""
import sys
import tempfile
import timeit
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from probe_build import build_probe  # noqa: E402


def discard(value):
    pass


def defaults(a, b=2, c=None):
    return (a, b, c)


def per_call(statement, namespace, number=200_000):
    return min(timeit.repeat(statement, globals=namespace, number=number, repeat=5)) / number * 1e9


def main():
    with tempfile.TemporaryDirectory() as directory:
        probe = build_probe(directory)
        if probe is None:
            sys.exit("no C++ compiler")
        rows = [
            ((discard, probe.discard, probe.pybind11_discard), ["f(1)", "f(value=1)"]),
            ((defaults, probe.defaults, probe.pybind11_defaults),
             ["f(1)", "f(1, 2, 3)", "f(1, c=3)", "f(a=1, b=2, c=3)", "f(*args, **kwargs)"]),
        ]
        print(f"{'call':<28}{'def ns':>8}{'toolkit ns':>12}{'pybind11 ns':>13}"
              f"{'def/toolkit':>13}{'pybind11/toolkit':>18}")
        for functions, shapes in rows:
            for shape in shapes:
                namespace = {"args": (1,), "kwargs": {"c": 3}}
                python, ours, pybind = (per_call(shape, dict(namespace, f=f)) for f in functions)
                print(f"{functions[0].__name__ + ' ' + shape:<28}{python:>8.0f}{ours:>12.0f}"
                      f"{pybind:>13.0f}{python / ours:>13.2f}{pybind / ours:>18.2f}")

if __name__ == "__main__":
    main()
