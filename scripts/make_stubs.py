"""Write the .pyi stub of each compiled module beside its source, from its runtime signatures.

Run after building (the modules must import):
    PYTHONPATH=src python scripts/make_stubs.py          # write the stubs that changed
    PYTHONPATH=src python scripts/make_stubs.py --check  # list differences, exit 1 if any

A module gets a stub once every function it defines, and every method of every class it
defines, is made with pyglue::def_function (or another way that reports its parameters to
inspect.signature and is no pybind11 builtin); the others are listed as waiting. The stubs live in
src/quorvia beside the sources and are installed with the wheel beside the modules, so
editors and type checkers see the parameters the interpreter checks.
tests/test_stubs.py fails while a stub and its module differ.
"""
import argparse
import importlib
import inspect
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ROOT / "src"
HEADER = ("# Stub of the compiled module {name}, written by scripts/make_stubs.py\n"
          "# from the module's runtime signatures; run the script instead of editing.\n")
LITERALS = (type(None), bool, int, float, str, bytes)


def module_names(sources=SOURCES):
    """Every compiled module, by dotted name: src/quorvia/**/<name>.cpp is quorvia.**.<name>."""
    return sorted(".".join(path.relative_to(sources).with_suffix("").parts)
                  for path in (sources / "quorvia").rglob("*.cpp"))


def stub_path(name, sources=SOURCES):
    return sources.joinpath(*name.split(".")).with_suffix(".pyi")


class _Omitted:
    """A default a stub cannot spell: written as `...`."""

    def __repr__(self):
        return "..."


def _stub_default(value):
    if isinstance(value, LITERALS) and not isinstance(value, float) or (
            isinstance(value, float) and repr(value) == repr(float(repr(value)))):
        return value
    return _Omitted()


def _parameters(function):
    signature = inspect.signature(function)
    params = [p if p.default is p.empty else p.replace(default=_stub_default(p.default))
              for p in signature.parameters.values()]
    return str(signature.replace(parameters=params, return_annotation=signature.empty))


def _docstring(doc, indent):
    if not doc:
        return ""
    if '"""' in doc or "\\" in doc or doc.endswith('"'):
        return f"{indent}{doc!r}\n"
    lines = doc.split("\n")
    body = "\n".join([lines[0]] + [f"{indent}{line}" if line else "" for line in lines[1:]])
    return f'{indent}"""{body}"""\n'


def _def(name, function, indent):
    returns = " -> None" if name == "__init__" else ""
    doc = _docstring(function.__doc__, indent + "    ")
    head = f"{indent}def {name}{_parameters(function)}{returns}:"
    return f"{head}\n{doc}{indent}    ...\n" if doc else f"{head} ...\n"


def _own(module, value):
    return getattr(value, "__module__", None) == module.__name__


def _methods(cls):
    return [(n, v) for n, v in vars(cls).items()
            if callable(v) and (not n.startswith("_") or n == "__init__")]


def ready(module):
    """True when every function and method the module defines has a signature of its own
    (a pybind11 function's text signature does not count: it still binds and fails as
    pybind11 does)."""
    for name, value in vars(module).items():
        if name.startswith("_") or not _own(module, value):
            continue
        members = _methods(value) if inspect.isclass(value) else [(name, value)]
        for _, function in members:
            if inspect.isbuiltin(function):
                return False
            try:
                inspect.signature(function)
            except (TypeError, ValueError):
                return False
    return True


# Libraries that only one of the package's environments holds.
OPTIONAL_LIBRARIES = {"autosklearn"}


def stub_text(module):
    """The stub of an imported module, or None while it is not ready."""
    if not ready(module):
        return None
    imports = set()
    parts = []
    for name, value in vars(module).items():
        if name.startswith("_"):
            continue
        if inspect.isclass(value) and _own(module, value):
            bases = []
            for base in value.__bases__:
                if base is object:
                    continue
                if base.__module__ == module.__name__:
                    bases.append(base.__qualname__)
                else:
                    imports.add(f"import {base.__module__}")
                    bases.append(f"{base.__module__}.{base.__qualname__}")
            text = f"class {name}({', '.join(bases)}):\n" if bases else f"class {name}:\n"
            text += _docstring(value.__doc__, "    ")
            methods = _methods(value)
            text += "".join(_def(n, f, "    ") for n, f in methods)
            if not methods and not value.__doc__:
                text += "    ...\n"
            parts.append(text)
        elif callable(value) and _own(module, value):
            parts.append(_def(name, value, ""))
        elif isinstance(value, LITERALS):
            parts.append(f"{name}: {type(value).__name__}\n")
    head = HEADER.format(name=module.__name__)
    if imports:
        head += "\n" + "".join(f"{line}\n" for line in sorted(imports))
    return head + "\n" + "\n".join(parts)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true", help="only report stubs that differ")
    options = parser.parse_args(argv)
    differ, waiting = [], []
    for name in module_names():
        try:
            module = importlib.import_module(name)
        except ModuleNotFoundError as error:
            if (error.name or "").split(".")[0] not in OPTIONAL_LIBRARIES:
                raise
            # made in the environment that has the library (the AutoML one)
            print(f"skipped {name}: {error.name} is not installed here")
            continue
        text = stub_text(module)
        path = stub_path(name)
        current = path.read_text() if path.exists() else None
        if text is None:
            waiting.append(name)
            if current is not None:
                differ.append(f"{path.relative_to(ROOT)}: the module lost a signature")
            continue
        if text != current:
            differ.append(str(path.relative_to(ROOT)))
            if not options.check:
                path.write_text(text)
    for name in waiting:
        print(f"waiting for signatures: {name}")
    for line in differ:
        print(("differs: " if options.check else "written: ") + line)
    return 1 if options.check and differ else 0


if __name__ == "__main__":
    sys.exit(main())
