#!/usr/bin/env bash
# Build quorvia from source in its own virtual environment and run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=${VENV:-.venv-test}
[ -x "$VENV/bin/python" ] || python3 -m venv "$VENV"
"$VENV/bin/python" -m pip install -q --upgrade pip >/dev/null
"$VENV/bin/python" -m pip install -q ".[test]"
export MPLBACKEND=Agg
"$VENV/bin/python" -m pytest -q -p no:cacheprovider tests "$@" </dev/null
