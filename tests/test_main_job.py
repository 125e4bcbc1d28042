"""The main job says what it is doing while it builds and runs."""
import os
import subprocess
import sys
from pathlib import Path

import quorvia

ROOT = Path(__file__).resolve().parent.parent


def test_main_sh_announces_each_step_before_it_runs(tmp_path):
    # A stand-in for the job's virtual environment: its python records each call and
    # installs nothing, so the script's own lines can be read in order.
    venv = tmp_path / "venv"
    (venv / "bin").mkdir(parents=True)
    python = venv / "bin" / "python"
    python.write_text('#!/bin/sh\necho "python $*"\n')
    python.chmod(0o755)
    done = subprocess.run(["bash", str(ROOT / "scripts" / "main.sh"), "--quick"],
                          env=dict(os.environ, VENV=str(venv)), capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    steps = [line for line in lines if line.startswith(("==> ", "python "))]
    assert [s.split(" (")[0].split(";")[0] for s in steps] == [
        f"==> Using the virtual environment {venv}",
        "==> Updating pip",
        steps[2],
        "==> Installing quorvia with its pinned dependencies and compiling its C++ modules",
        "python -m pip install -q .",
        steps[5],
        "==> Running the main job",
        "python examples/validation_report.py --quick",
        steps[8],
    ]
    assert all(steps[i].startswith("==> done in ") and steps[i].endswith(" s") for i in (2, 5, 8))
    assert f"reports go to {ROOT}/Reports" in steps[6]


def test_the_job_announces_each_step_before_its_output(tmp_path):
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=os.pathsep.join(
        [str(Path(quorvia.__file__).resolve().parents[1]), os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, str(ROOT / "examples" / "validation_report.py")],
                          cwd=tmp_path, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    out = done.stdout
    announced = [line for line in out.splitlines() if line.startswith("-- ")]
    assert [a.split(" ")[1] for a in announced] == ["Loading", "Writing", "Training", "Loading",
                                                    "Done"]
    assert out.index(announced[1]) < out.index("Phase 1") < out.index(announced[2])
    assert out.index(announced[4]) < out.index("Reports written to")
    # the libraries' notices about the package's own calls stay inside the package
    assert "is deprecated" not in done.stderr and "was deprecated" not in done.stderr


def test_both_commands_refuse_an_interpreter_other_than_3_11_before_building(tmp_path):
    other = tmp_path / "python3.9"
    other.write_text('#!/bin/sh\nexit 1\n')  # answers no to "is this 3.11?"
    other.chmod(0o755)
    for script in ("main.sh", "test.sh"):
        done = subprocess.run(["bash", str(ROOT / "scripts" / script)], env=dict(os.environ, PYTHON=str(other)),
                              capture_output=True, text=True, timeout=60)
        assert done.returncode == 1
        assert "need Python 3.11: set PYTHON to a Python 3.11 interpreter" in done.stderr
        assert done.stdout == ""
