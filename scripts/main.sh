#!/usr/bin/env bash
# Build quorvia from source in its own virtual environment and run the main job:
# validation reports on data sets that ship with scikit-learn.
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=${VENV:-.venv-main}
[ -x "$VENV/bin/python" ] || python3 -m venv "$VENV"
"$VENV/bin/python" -m pip install -q --upgrade pip >/dev/null
"$VENV/bin/python" -m pip install -q .
export MPLBACKEND=${MPLBACKEND:-Agg}
"$VENV/bin/python" examples/validation_report.py "$@"
