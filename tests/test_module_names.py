"""Every extension module is built at the dotted path of its source file, says what
it is, and every public function and method of it reports its parameters as a def does."""
import importlib
import inspect
import pydoc
from pathlib import Path

import pytest
from automl_support import import_here

SRC = Path(__file__).resolve().parent.parent / "src"
SOURCES = sorted((SRC / "quorvia").rglob("*.cpp"))


def dotted(source):
    return ".".join(source.relative_to(SRC).with_suffix("").parts)


def test_every_module_source_is_found():
    assert len(SOURCES) >= 16
    assert "quorvia.validations.stats.measures" in map(dotted, SOURCES)


@pytest.mark.parametrize("source", SOURCES, ids=dotted)
def test_module_loads_under_its_path_and_has_a_docstring(source):
    module = import_here(dotted(source))
    assert module.__name__ == dotted(source)
    # built from that source: in the source tree or installed, the same package folder
    origin = Path(module.__spec__.origin)
    package = source.parent.relative_to(SRC).parts
    assert origin.parent.parts[-len(package):] == package and origin.name.startswith(source.stem + ".")
    assert isinstance(module.__doc__, str) and len(module.__doc__.split()) >= 4


# ---------------------------------------------------------------- signatures

BOGUS = "not_a_parameter_of_this_function"


def public_callables(module):
    """(label, callable) for every public function the module defines and every public
    method (and __init__) of every class it defines."""
    found = []
    for name, value in vars(module).items():
        if name.startswith("_") or getattr(value, "__module__", None) != module.__name__:
            continue
        if inspect.isclass(value):
            for method, function in vars(value).items():
                if callable(function) and (method == "__init__" or not method.startswith("_")):
                    found.append((f"{name}.{method}", function))
        elif callable(value):
            found.append((name, value))
    return found


def compiled(function):
    """A function made by the package's binding toolkit."""
    return type(function).__module__ == "quorvia" and type(function).__name__ == "function"


@pytest.mark.parametrize("source", SOURCES, ids=dotted)
def test_every_public_callable_has_a_signature_and_refuses_a_wrong_keyword_as_python_does(source):
    module = import_here(dotted(source))
    callables = public_callables(module)
    assert callables, "the module defines nothing public"
    for label, function in callables:
        # a check under a decorator (mock.patch) is a Python wrapper of a compiled one
        assert compiled(function) or inspect.isfunction(function), label
        signature = inspect.signature(function)
        assert str(signature).startswith("("), label
        if not compiled(function) or any(p.kind is p.VAR_KEYWORD for p in signature.parameters.values()):
            continue
        with pytest.raises(TypeError) as raised:
            function(**{BOGUS: 1})
        assert str(raised.value) == f"{function.__qualname__}() got an unexpected keyword argument '{BOGUS}'"
    # help() reads as for a Python module: no pybind11 internals named
    text = pydoc.plaintext.document(module)
    assert "pybind11" not in text
