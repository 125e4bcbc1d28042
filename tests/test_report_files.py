"""Report files of reports and enactment runs that start in the same second:
the folder made whoever makes it first, every file name claimed by one report
only, and a failed report's clean-up limited to the files it created."""
import os
import re
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path
from unittest import mock

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression

import quorvia
from quorvia.validations import quorvia_enact as qe
from quorvia.validations.routines import ValidationRoutine

from enact_support import MODULE as ENACT
from reports_support import FixedClock

pytestmark = pytest.mark.filterwarnings("ignore::FutureWarning")

REVIEW = "quorvia.validations.routines.linear_review"
STAMP = "_05_03_2024__14-07-09"
SUFFIXES = [STAMP] + [f"{STAMP}_{n}" for n in range(2, 7)]
LINK = re.compile(r"\./(?:Enacting_)?Reports/[^)\"\s]+\.png")


def regression(seed, rows=60):
    """A fitted linear model, its training and test tables (the training table
    with a sparse column "c", which the enactment removes) and targets."""
    rng = np.random.default_rng(seed)
    X = pd.DataFrame(rng.normal(size=(rows, 3)), columns=["a", "b", "c"])
    y = X.to_numpy() @ [1.0, 2.0, 3.0] + rng.normal(size=rows)
    half = rows // 2
    model = LinearRegression().fit(X.iloc[:half], y[:half])
    sparse = X.iloc[:half].assign(c=X["c"].iloc[:half].where(np.arange(half) % 2 == 0))
    return sparse, y[:half], X.iloc[half:], y[half:], model


def enactment(seed):
    """An enactment object of the second FixedClock gives, on regression(seed);
    a low correlation threshold, so that the linear run keeps features."""
    with mock.patch(ENACT + ".datetime", FixedClock):
        return qe.Enact(*regression(seed), correlation_threshold=0.1)


def documents(folder):
    """Each Markdown document of the folder with the image files it links."""
    return {name: LINK.findall((folder / name).read_text())
            for name in sorted(os.listdir(folder)) if name.endswith(".md")}


def assert_whole_and_apart(folder, base, count):
    """`count` documents, each linking only images of its own suffix, all on
    disk as PNG files; no two documents share an image; nothing else lies in
    the folder (no name claimed and left empty)."""
    docs = documents(folder)
    assert len(docs) == count and all(name.startswith(base + STAMP) for name in docs)
    linked = []
    for name, links in docs.items():
        suffix = name[len(base):-len(".md")]
        assert links, name
        for link in links:
            assert link.endswith(f"{suffix}.png")
            with open(link, "rb") as image:
                assert image.read(8) == b"\x89PNG\r\n\x1a\n", link
        linked += [os.path.basename(link) for link in links]
    assert len(linked) == len(set(linked))
    assert sorted(os.listdir(folder)) == sorted(linked + list(docs))


# ---------------------------------------------------------------- processes

WRITER = textwrap.dedent('''
    import os
    import sys
    import time
    from pathlib import Path
    from unittest import mock

    sys.path.insert(0, sys.argv[3])
    from reports_support import FixedClock
    from test_report_files import enactment

    from quorvia.validations.routines import ValidationRoutine

    shared, index = Path(sys.argv[1]), int(sys.argv[2])
    os.chdir(shared / "work")
    enact = enactment(index)
    model, X_test, y_test = enact.model, enact.X_test, enact.y_test
    routine = ValidationRoutine(predicted=model.predict(X_test), actual=y_test, data=X_test)
    # half of the processes start with the report, half with the enactment run
    first, second = routine.linear_review, enact.linear_enact
    if index % 2:
        first, second = second, first
    (shared / f"ready_{index}").touch()
    while not (shared / "go").exists():
        time.sleep(0.0005)
    with mock.patch("quorvia.validations.routines.linear_review.datetime", FixedClock), \\
            mock.patch("quorvia.validations.routines.linear_review.display"), \\
            mock.patch("quorvia.validations.quorvia_enact.display"):
        first()
        second()
''')


def test_processes_started_together_write_every_report_whole(tmp_path, monkeypatch):
    count = 6
    (tmp_path / "work").mkdir()
    script = tmp_path / "writer.py"
    script.write_text(WRITER)
    package_root = str(Path(quorvia.__file__).resolve().parent.parent)
    env = dict(os.environ, MPLBACKEND="Agg",
               PYTHONPATH=os.pathsep.join([package_root, os.environ.get("PYTHONPATH", "")]))
    tests = str(Path(__file__).resolve().parent)
    writers = [subprocess.Popen([sys.executable, str(script), str(tmp_path), str(i), tests],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=env)
               for i in range(count)]
    try:
        # every writer has loaded the package and its data before any starts
        while not all((tmp_path / f"ready_{i}").exists() for i in range(count)):
            dead = [w for w in writers if w.poll() is not None]
            assert not dead, dead[0].communicate()[1]
            time.sleep(0.01)
        (tmp_path / "go").touch()
        outcomes = [w.communicate(timeout=600) for w in writers]
    finally:
        for w in writers:
            if w.poll() is None:
                w.kill()
    for writer, (_, err) in zip(writers, outcomes):
        assert writer.returncode == 0, err
    work = tmp_path / "work"
    monkeypatch.chdir(work)  # the documents link their images from here
    for folder, base in [("Reports", "Linear_regression_report"),
                         ("Enacting_Reports", "Linear_regression_enact_report")]:
        assert_whole_and_apart(work / folder, base, count)
        # the stamp, then the next free suffixes
        assert sorted(documents(work / folder)) == sorted(f"{base}{s}.md" for s in SUFFIXES)


# ---------------------------------------------------------------- threads

class Held:
    """Holds the worker thread at its first chart until the main thread has
    finished its own report; the worker then draws the chart."""

    def __init__(self):
        self.worker = None
        self.waiting = threading.Event()
        self.go = threading.Event()
        self.error = None

    def chart(self, draw):
        def held():
            if threading.current_thread() is self.worker and not self.go.is_set():
                self.waiting.set()
                assert self.go.wait(300)
            return draw()
        return held

    def run_beside(self, failing, whole):
        """Runs `failing` on a worker thread, held at its first chart while
        `whole` runs here; then lets the worker go on (and fail)."""
        def work():
            try:
                failing()
            except Exception as error:  # the failure the test expects
                self.error = error

        self.worker = threading.Thread(target=work)
        self.worker.start()
        try:
            assert self.waiting.wait(300)
            whole()
        finally:
            self.go.set()
            self.worker.join(300)
        assert not self.worker.is_alive()


class HeldRoutine(ValidationRoutine):
    """The routine class the enactment builds, its residual plot held."""
    held = None

    def get_residual_plot(self):
        return HeldRoutine.held.chart(super().get_residual_plot)()


def report_pair(held):
    """Two linear validation reports: the held one fails at its relation plot."""
    X_train, y_train, X_test, y_test, model = regression(1)
    failing = ValidationRoutine(predicted=model.predict(X_test), actual=y_test, data=X_test)
    failing.get_residual_plot = held.chart(failing.get_residual_plot)
    failing.get_data_relation = mock.Mock(side_effect=RuntimeError("the relation plot failed"))
    whole = ValidationRoutine(predicted=model.predict(X_test), actual=y_test, data=X_test)
    patches = [mock.patch(REVIEW + ".datetime", FixedClock), mock.patch(REVIEW + ".display")]
    return failing.linear_review, whole.linear_review, patches, "Reports", \
        "Linear_regression_report"


def enact_pair(held):
    """Two linear enactment runs of one second: the held one fails at its refit."""
    failing, whole = enactment(1), enactment(2)

    def refit(X, y):
        raise RuntimeError("the refit failed")

    failing.model.fit = refit
    HeldRoutine.held = held
    patches = [mock.patch(ENACT + ".ValidationRoutine", HeldRoutine),
               mock.patch(ENACT + ".display")]
    return failing.linear_enact, whole.linear_enact, patches, "Enacting_Reports", \
        "Linear_regression_enact_report"


@pytest.mark.parametrize("pair", [report_pair, enact_pair])
def test_a_failed_report_removes_only_the_files_it_created(pair, in_tmp):
    # The held report takes its names first, is held while the other report of
    # the same second writes all of its files, then saves its first chart and
    # fails: its clean-up must leave the other report's files alone.
    held = Held()
    failing, whole, patches, folder, base = pair(held)
    for patch in patches:
        patch.start()
    try:
        held.run_beside(failing, whole)
    finally:
        for patch in reversed(patches):
            patch.stop()
    assert isinstance(held.error, RuntimeError)
    assert_whole_and_apart(in_tmp / folder, base, 1)


# ---------------------------------------------------------------- the folder

class FolderMadeMeanwhile:
    """The os module as a report sees it when another report makes the folder
    between the listing and the mkdir: the listing does not show it yet."""

    def __init__(self, folder):
        self.folder = folder

    def __getattr__(self, name):
        return getattr(os, name)

    def listdir(self, path="."):
        return [name for name in os.listdir(path) if name != self.folder]


@pytest.mark.parametrize("module, folder, base", [
    (REVIEW, "Reports", "Linear_regression_report"),
    (ENACT, "Enacting_Reports", "Linear_regression_enact_report"),
])
def test_a_folder_made_meanwhile_by_another_report_is_used(module, folder, base, in_tmp):
    (in_tmp / folder).mkdir()
    (in_tmp / folder / "other.txt").write_text("another report's")
    X_train, y_train, X_test, y_test, model = regression(3)
    enact = enactment(3)
    with mock.patch(module + ".os", FolderMadeMeanwhile(folder)), \
            mock.patch(module + ".datetime", FixedClock), mock.patch(module + ".display"):
        if module == ENACT:
            enact.linear_enact()
        else:
            ValidationRoutine(predicted=model.predict(X_test), actual=y_test,
                              data=X_test).linear_review()
    assert (in_tmp / folder / f"{base}{STAMP}.md").is_file()
    assert (in_tmp / folder / "other.txt").read_text() == "another report's"
