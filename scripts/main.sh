#!/usr/bin/env bash
# Build quorvia from source in its own virtual environment and run the main job:
# validation reports on data sets that ship with scikit-learn. Each step says what it
# is doing, and how long it took, as it goes.
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=${VENV:-.venv-main}
say() { printf '==> %s\n' "$*"; }
took() { say "done in $((SECONDS - $1)) s"; }
export PYTHON=${PYTHON:-python3}
if ! "$PYTHON" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 11))' 2>/dev/null; then
  echo "quorvia's pinned dependencies need Python 3.11: set PYTHON to a Python 3.11 interpreter" >&2
  exit 1
fi

start=$SECONDS
if [ -x "$VENV/bin/python" ]; then
  say "Using the virtual environment $VENV"
else
  say "Creating the virtual environment $VENV"
  "$PYTHON" -m venv "$VENV"
fi
say "Updating pip"
"$VENV/bin/python" -m pip install -q --upgrade pip >/dev/null
took $start

start=$SECONDS
say "Installing quorvia with its pinned dependencies and compiling its C++ modules" \
    "(several minutes on a first run)"
"$VENV/bin/python" -m pip install -q .
took $start

start=$SECONDS
export MPLBACKEND=${MPLBACKEND:-Agg}
say "Running the main job (examples/validation_report.py); reports go to $PWD/Reports"
"$VENV/bin/python" examples/validation_report.py "$@"
took $start
