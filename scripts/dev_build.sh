#!/usr/bin/env bash
# Incremental development build: compiles every module into src/ beside its
# package face, so that `PYTHONPATH=src python -c "import quorvia"` works.
# Uses the interpreter given by $PYTHON (default: python3), which must have
# pybind11, cmake and ninja installed.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=${PYTHON:-python3}
BUILD=${BUILD_DIR:-build/dev}
"$PYTHON" -m cmake -S . -B "$BUILD" -G Ninja -DQUORVIA_INPLACE=ON \
  -DPython_EXECUTABLE="$(command -v "$PYTHON")" \
  -Dpybind11_DIR="$("$PYTHON" -m pybind11 --cmakedir)" >/dev/null
"$PYTHON" -m cmake --build "$BUILD" -j "${JOBS:-4}"
