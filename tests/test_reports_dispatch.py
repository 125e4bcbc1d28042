"""The report modules' faces and their dispatchers, reached directly and
through the routine object's report entry points."""
import datetime
import importlib
import os
import subprocess
import sys
import textwrap
from unittest import mock

import IPython.display
import matplotlib.pyplot
import mdutils
import numpy as np
import pytest
import tabulate

import quorvia
from quorvia.code_generation import prep_snippets
from quorvia.validations.routines import ValidationRoutine, routine_core

from reports_support import MODULES

DISPATCHERS = {"logistic": "logistic_review", "tree": "tree_review", "linear": "linear_review"}


@pytest.mark.parametrize("family", sorted(MODULES))
def test_module_binds_its_names(family):
    module = importlib.import_module(MODULES[family])
    assert module.os is importlib.import_module("os")
    assert module.datetime is datetime.datetime
    assert module.Markdown is IPython.display.Markdown
    assert module.display is IPython.display.display
    assert module.MdUtils is mdutils.MdUtils
    assert module.tabulate is tabulate.tabulate
    assert module.plt is matplotlib.pyplot
    assert module.find_columns_type is prep_snippets.find_columns_type
    for name in ("print_report", "markdown_report", DISPATCHERS[family]):
        assert callable(getattr(module, name))
        assert getattr(module, name).__doc__ in (None, "")


@pytest.mark.parametrize("family", sorted(MODULES))
@pytest.mark.parametrize("absent", ["mdutils", "tabulate", "IPython.display"])
def test_missing_library_fails_the_load_with_its_own_error(family, absent):
    # as the import statement of a Python module would: the library's own
    # ModuleNotFoundError, which callers catch to carry on without it
    code = f"""
    import sys
    sys.modules[{absent!r}] = None
    try:
        import {MODULES[family]}
    except ImportError as error:
        print(type(error).__name__, {absent!r} in str(error))
    """
    root = os.path.dirname(os.path.dirname(os.path.abspath(quorvia.__file__)))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=300,
                          env=dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=root))
    assert done.stdout.split() == ["ModuleNotFoundError", "True"], done.stderr


@pytest.mark.parametrize("family, constants", [
    ("logistic", {"const_close_to_one": "Close to 1"}),
    ("tree", {}),
    ("linear", {"const_target_correlation": "Target Correlation",
                "const_smaller_better": "Smaller the better"}),
])
def test_module_constants(family, constants):
    module = importlib.import_module(MODULES[family])
    found = {name: getattr(module, name) for name in dir(module)
             if name.startswith("const_") or name.endswith("_constant")}
    assert found == constants


def test_routine_core_binds_the_three_dispatchers():
    for family, name in DISPATCHERS.items():
        module = importlib.import_module(MODULES[family])
        assert getattr(routine_core, family + "_routine") is getattr(module, name)


@pytest.mark.parametrize("family", sorted(MODULES))
@pytest.mark.parametrize("print_switch, markdown_switch, expected", [
    (False, True, ["markdown"]),
    (True, False, ["print"]),
    (True, True, ["print", "markdown"]),
    (False, False, []),
    (1, 1.0, ["print", "markdown"]),
    (np.bool_(True), np.bool_(False), ["print"]),
    ("True", 2, []),
    ([1], "yes", []),
])
def test_dispatcher_runs_the_reports_the_switches_ask_for(family, print_switch, markdown_switch,
                                                         expected):
    module = MODULES[family]
    ran = []
    obj = ValidationRoutine(print_report=print_switch, markdown_report=markdown_switch)
    with mock.patch(module + ".print_report", side_effect=lambda s: ran.append(("print", s))), \
            mock.patch(module + ".markdown_report",
                       side_effect=lambda s: ran.append(("markdown", s))):
        result = getattr(importlib.import_module(module), DISPATCHERS[family])(obj)
        via_entry_point = getattr(obj, DISPATCHERS[family])()
    assert result is None and via_entry_point is None
    assert ran == [(kind, obj) for kind in expected] * 2


@pytest.mark.parametrize("family", sorted(MODULES))
def test_markdown_switch_is_read_after_the_console_report(family):
    module = MODULES[family]
    obj = ValidationRoutine(print_report=True, markdown_report=False)
    ran = []

    def console(routine):
        ran.append("print")
        routine.markdown_report = True

    with mock.patch(module + ".print_report", side_effect=console), \
            mock.patch(module + ".markdown_report", side_effect=lambda s: ran.append("markdown")):
        getattr(obj, DISPATCHERS[family])()
    assert ran == ["print", "markdown"]


@pytest.mark.parametrize("family", sorted(MODULES))
def test_console_failure_reaches_the_caller_and_skips_the_document(family):
    module = MODULES[family]
    obj = ValidationRoutine(print_report=True, markdown_report=True)
    with mock.patch(module + ".print_report", side_effect=KeyError("boom")), \
            mock.patch(module + ".markdown_report") as markdown, pytest.raises(KeyError):
        getattr(obj, DISPATCHERS[family])()
    markdown.assert_not_called()


@pytest.mark.parametrize("family", sorted(MODULES))
def test_switch_that_is_not_a_single_truth_value_is_an_error(family):
    obj = ValidationRoutine(print_report=np.array([True, False]))
    with pytest.raises(ValueError):
        getattr(obj, DISPATCHERS[family])()


@pytest.mark.parametrize("family", sorted(MODULES))
def test_object_without_switches_is_an_attribute_error(family):
    module = importlib.import_module(MODULES[family])
    with pytest.raises(AttributeError):
        getattr(module, DISPATCHERS[family])(object())


@pytest.mark.parametrize("family", sorted(MODULES))
def test_both_switches_off_touch_nothing(family, in_tmp, capsys):
    obj = ValidationRoutine(markdown_report=False)
    getattr(obj, DISPATCHERS[family])()
    assert capsys.readouterr().out == ""
    assert list(in_tmp.iterdir()) == []
    assert not hasattr(obj, "target_type")


@pytest.mark.parametrize("family", sorted(MODULES))
def test_report_functions_take_the_routine_object_only(family):
    module = importlib.import_module(MODULES[family])
    for name in ("print_report", "markdown_report", DISPATCHERS[family]):
        with pytest.raises(TypeError):
            getattr(module, name)()
        with pytest.raises(TypeError):
            getattr(module, name)(ValidationRoutine(), ValidationRoutine())
