import os

os.environ.setdefault("MPLBACKEND", "Agg")

import matplotlib

matplotlib.use("Agg")

import pytest


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """Run in an empty working directory (reports write ./Reports and friends)."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture(autouse=True)
def _close_figures():
    yield
    import matplotlib.pyplot as plt

    plt.close("all")


@pytest.fixture(scope="session")
def probe(tmp_path_factory):
    """The toolkit's test module (tests/pyglue/probe.cpp), compiled once per run."""
    from probe_build import build_probe

    module = build_probe(tmp_path_factory.mktemp("probe"))
    if module is None:
        pytest.skip("no C++ compiler")
    return module
