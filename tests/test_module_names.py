"""Every extension module is built at the dotted path of its source file and
says what it is."""
import importlib
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parent.parent / "src"
SOURCES = sorted((SRC / "quorvia").rglob("*.cpp"))


def dotted(source):
    return ".".join(source.relative_to(SRC).with_suffix("").parts)


def test_every_module_source_is_found():
    assert len(SOURCES) >= 16
    assert "quorvia.validations.stats.measures" in map(dotted, SOURCES)


@pytest.mark.parametrize("source", SOURCES, ids=dotted)
def test_module_loads_under_its_path_and_has_a_docstring(source):
    module = importlib.import_module(dotted(source))
    assert module.__name__ == dotted(source)
    # built from that source: in the source tree or installed, the same package folder
    origin = Path(module.__spec__.origin)
    package = source.parent.relative_to(SRC).parts
    assert origin.parent.parts[-len(package):] == package and origin.name.startswith(source.stem + ".")
    assert isinstance(module.__doc__, str) and len(module.__doc__.split()) >= 4
