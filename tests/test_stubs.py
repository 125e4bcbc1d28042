"""The .pyi stubs installed beside the compiled modules declare what the modules check."""
import importlib
import importlib.util
import inspect
import math
import types
from pathlib import Path

import pytest
from automl_support import import_here


ROOT = Path(__file__).resolve().parent.parent
location = importlib.util.spec_from_file_location("make_stubs", ROOT / "scripts" / "make_stubs.py")
make_stubs = importlib.util.module_from_spec(location)
location.loader.exec_module(make_stubs)

MODULES = make_stubs.module_names()


def test_the_converted_modules_have_stubs():
    stubbed = [name for name in MODULES if make_stubs.stub_path(name).exists()]
    assert "quorvia.validations.routines.routine_core" in stubbed


@pytest.mark.parametrize("name", MODULES)
def test_each_stub_equals_what_its_module_declares(name):
    module = import_here(name)
    text = make_stubs.stub_text(module)
    committed = make_stubs.stub_path(name)
    if text is None:
        assert not committed.exists(), f"{committed} is left from signatures the module lost"
        return
    assert committed.exists(), f"no stub for {name}: run scripts/make_stubs.py"
    assert committed.read_text() == text, f"{committed} differs from {name}: run scripts/make_stubs.py"
    # and the installed package carries it beside the module
    installed = Path(module.__file__).parent / committed.name
    assert installed.read_text() == text


def signatures(namespace, module_name):
    """Name -> signature of every function and method a namespace defines."""
    found = {}
    for name, value in namespace.items():
        if name.startswith("_") or getattr(value, "__module__", None) != module_name:
            continue
        if inspect.isclass(value):
            for method, function in vars(value).items():
                if callable(function) and (method == "__init__" or not method.startswith("_")):
                    found[f"{name}.{method}"] = inspect.signature(function)
        elif callable(value):
            found[name] = inspect.signature(value)
    return found


def stated(signature):
    """Each parameter with what a stub can state of its default: a number, string,
    bool or None as written, anything else as `...`."""
    def default(p):
        if p.default is p.empty:
            return "required"
        value = p.default
        if value is Ellipsis or isinstance(value, make_stubs._Omitted):
            return "..."
        if isinstance(value, float) and not math.isfinite(value):
            return "..."
        if isinstance(value, (type(None), bool, int, float, str, bytes)):
            return repr(value)
        return "..."
    return [(p.name, p.kind, default(p)) for p in signature.parameters.values()]


def read_as_python(text, module_name):
    namespace = {"__name__": module_name}
    exec(compile(text, "<stub>", "exec"), namespace)
    return signatures(namespace, module_name)


@pytest.mark.parametrize("name", [n for n in MODULES if make_stubs.stub_path(n).exists()])
def test_a_stub_read_as_python_declares_the_runtime_signatures(name):
    module = import_here(name)
    declared = read_as_python(make_stubs.stub_path(name).read_text(), name)
    runtime = signatures(vars(module), name)
    assert declared.keys() == runtime.keys()
    for key, signature in runtime.items():
        assert stated(declared[key]) == stated(signature), key


def test_stub_of_every_kind_of_parameter_list(probe):
    assert make_stubs.stub_text(probe) is None  # it also holds pybind11 functions
    signed = types.ModuleType("pyglue_probe")
    for name in ["plain", "everything", "kwonly_required", "posonly_kwargs", "shared_default",
                 "Box", "TaggedBox"]:
        setattr(signed, name, getattr(probe, name))
    text = make_stubs.stub_text(signed)
    assert "def everything(a, b=2, /, c=3, *args, d, e=5, **kwargs): ..." in text
    assert "def shared_default(items=...): ..." in text  # a list default is not spelled out
    assert "class TaggedBox(Box):\n    ...\n" in text
    assert 'class Box:\n    """A value with a label."""\n' in text
    declared = read_as_python(text, "pyglue_probe")
    runtime = signatures(vars(signed), "pyglue_probe")
    assert declared.keys() == runtime.keys() and len(runtime) == 8
    for key, signature in runtime.items():
        assert stated(declared[key]) == stated(signature), key
    # literal defaults kept exactly; a constructor returns None
    assert declared["Box.__init__"] == runtime["Box.__init__"].replace(return_annotation=None)
