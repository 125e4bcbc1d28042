"""The example notebook, run cell by cell in a real IPython kernel.

The kernel is the interpreter running these tests (a kernelspec registered in a
temporary directory), started without the tests' Agg backend so that charts take the
notebook's own inline route, and it imports the same quorvia the tests import.
"""
import base64
import json
import os
import re
import sys
from pathlib import Path

import nbformat
import pytest
from jupyter_client.kernelspec import KernelSpecManager
from jupyter_client.manager import AsyncKernelManager
from nbclient import NotebookClient
from nbclient.util import run_sync

import quorvia

NOTEBOOK = Path(__file__).resolve().parent.parent / "examples" / "validation_notebook.ipynb"
ANSI = re.compile(r"\x1b\[[0-9;]*m")


class Kernel:
    """The kernel after the notebook ran: its cells, and more requests to it."""

    def __init__(self, client, notebook, replies, workdir):
        self.client = client
        self.notebook = notebook
        self.cells = list(notebook.cells)  # the example's own cells
        self.replies = replies
        self.workdir = workdir

    def cell(self, text):
        """The one code cell whose source holds `text`."""
        found = [c for c in self.cells if c.cell_type == "code" and text in c.source]
        assert len(found) == 1, text
        return found[0]

    def run(self, code):
        """Run one more cell; its outputs and the kernel's execute reply."""
        cell = nbformat.v4.new_code_cell(code)
        self.notebook.cells.append(cell)
        index = len(self.notebook.cells) - 1
        self.client.execute_cell(cell, index)
        return cell.outputs, self.replies[index]

    def request(self, send):
        """Send a shell request (send(kc) returns its id) and wait for its reply."""
        kc = self.client.kc
        msg_id = send(kc)
        while True:
            reply = run_sync(kc.get_shell_msg)(timeout=60)
            if reply["parent_header"].get("msg_id") == msg_id:
                return reply["content"]


@pytest.fixture(scope="module")
def kernel(tmp_path_factory):
    root = tmp_path_factory.mktemp("kernel")
    kernel_dir = root / "kernels" / "quorvia-test"
    kernel_dir.mkdir(parents=True)
    (kernel_dir / "kernel.json").write_text(json.dumps({
        "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
        "display_name": "quorvia tests", "language": "python"}))
    manager = AsyncKernelManager(kernel_name="quorvia-test",
                            kernel_spec_manager=KernelSpecManager(kernel_dirs=[str(root / "kernels")]),
                            connection_file=str(root / "connection.json"))
    env = dict(os.environ)
    env.pop("MPLBACKEND", None)
    paths = [str(Path(quorvia.__file__).resolve().parent.parent)]
    paths += [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(paths)

    notebook = nbformat.read(NOTEBOOK, as_version=4)
    workdir = root / "work"
    workdir.mkdir()
    replies = {}

    def record(cell, cell_index, execute_reply):
        replies[cell_index] = execute_reply

    client = NotebookClient(notebook, km=manager, timeout=600, allow_errors=True,
                            resources={"metadata": {"path": str(workdir)}},
                            on_cell_executed=record)
    with client.setup_kernel(env=env):
        for index, cell in enumerate(notebook.cells):
            client.execute_cell(cell, index)
        yield Kernel(client, notebook, replies, workdir)


def of_type(outputs, output_type):
    return [o for o in outputs if o.output_type == output_type]


def test_every_cell_runs_without_an_error(kernel):
    code = [c for c in kernel.cells if c.cell_type == "code"]
    assert len(code) == 7 and all(c.execution_count for c in code)
    errors = [(c.source, o.ename, o.evalue) for c in code for o in of_type(c.outputs, "error")]
    assert errors == []


@pytest.mark.parametrize("call, stem", [
    ("classification.logistic_review()", "Logistic_regression_report"),
    ("regression.linear_review()", "Linear_regression_report"),
])
def test_each_report_is_shown_as_markdown_holding_the_written_report(kernel, call, stem):
    written = sorted((kernel.workdir / "Reports").glob(stem + "_*.md"))
    assert len(written) == 1
    shown = [o.data["text/markdown"] for o in of_type(kernel.cell(call).outputs, "display_data")
             if "text/markdown" in o.data]
    assert shown == [written[0].read_text()]
    assert len(shown[0].splitlines()) > 20


@pytest.mark.parametrize("getter", ["get_roc()", "get_calibration_curve()", "get_residual_plot()"])
def test_each_chart_getter_shows_one_png_image(kernel, getter):
    images = [o.data["image/png"] for o in of_type(kernel.cell(getter).outputs, "display_data")
              if "image/png" in o.data]
    assert len(images) == 1
    png = base64.b64decode(images[0])
    assert png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 5000


def test_a_getter_without_its_input_prints_its_line_and_returns_nothing(kernel):
    outputs = kernel.cell(".get_r_square()").outputs
    assert [(o.output_type, o.get("name"), o.get("text")) for o in outputs] == [
        ("stream", "stdout", "R square -> Parameter Missing : actual - Ground truth for Prediction\n")]


def test_a_mistyped_keyword_gets_the_interpreters_one_line_message(kernel):
    outputs, reply = kernel.run("ValidationRoutine(prediction=y_test, actual=y_test)")
    [error] = of_type(outputs, "error")
    assert (error.ename, error.evalue) == (
        "TypeError", "BaseRoutine.__init__() got an unexpected keyword argument 'prediction'")
    assert reply["content"]["status"] == "error"


def test_completion_and_help_offer_the_parameters(kernel):
    code = "ValidationRoutine(pred"
    matches = kernel.request(lambda kc: kc.complete(code, len(code)))["matches"]
    assert {"predicted=", "predicted_probability="} <= set(matches)
    code = "classification.get_acc"
    assert "get_accuracy" in kernel.request(lambda kc: kc.complete(code, len(code)))["matches"]
    shown = kernel.request(lambda kc: kc.inspect("ValidationRoutine", 17, detail_level=0))
    text = ANSI.sub("", shown["data"]["text/plain"])
    assert "Init signature:" in text and "predicted=None" in text and "print_report=False" in text


def test_placing_a_cell_arrives_as_the_kernels_next_input(kernel):
    from quorvia.code_generation import cell_writer  # noqa: F401  (a module that does not import fails here)
    # The kernel keeps one next input per cell (the last), so one placing call a cell.
    outputs, reply = kernel.run(
        "from quorvia.code_generation.cell_writer import generate_gini_index, make_cell_code\n"
        "make_cell_code('x = 1\\n', False)")
    assert of_type(outputs, "error") == []
    assert reply["content"]["payload"] == [
        {"source": "set_next_input", "text": "x = 1\n", "replace": False}]

    outputs, reply = kernel.run("generate_gini_index()")
    assert of_type(outputs, "error") == [] and of_type(outputs, "stream") == []
    [placed] = reply["content"]["payload"]
    assert (placed["source"], placed["replace"]) == ("set_next_input", False)
    gini = placed["text"]
    assert gini.startswith("def gini_index(")
    assert gini.endswith("\n\ngini_index_score = gini_index(y_test, y_pred)")

    outputs, reply = kernel.run("generate_gini_index(True)")
    assert [o.text for o in of_type(outputs, "stream")] == [gini + "\n"]
    assert not [p for p in reply["content"]["payload"] if p["source"] == "set_next_input"]
