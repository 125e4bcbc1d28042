#!/usr/bin/env bash
# Make the AutoML environment: a virtual environment with auto-sklearn 0.15.0 on
# scikit-learn 0.24.2 and quorvia with its other pinned dependencies.
#
# auto-sklearn 0.15.0 (its last release) needs scikit-learn 0.24, which has no wheel
# for Python 3.11, so pip alone fails: scikit-learn is built from source against the
# pinned numpy, and so are ConfigSpace and pyrfr (which needs swig). The main
# environment keeps scikit-learn 1.1.3; this one is separate.
#
# Settings (environment variables):
#   AUTOML_VENV    where the environment goes (default: .venv-automl)
#   PYTHON         the interpreter to make it with (default: python3, 3.11)
#   QUORVIA_WHEEL  a built quorvia wheel to install instead of building the checkout;
#                  "none" leaves quorvia out (for working on a source tree with
#                  PYTHONPATH=src)
# Every step installs under scripts/automl-constraints.txt. Running it again on a
# finished environment only reinstalls quorvia.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
VENV=${AUTOML_VENV:-.venv-automl}
PYTHON=${PYTHON:-python3}
CONSTRAINTS=$ROOT/scripts/automl-constraints.txt
QUORVIA_WHEEL=${QUORVIA_WHEEL:-}

say() { printf '[automl-env] %s\n' "$*"; }

[ -x "$VENV/bin/python" ] || "$PYTHON" -m venv "$VENV"
PY=$VENV/bin/python
pip() { "$PY" -m pip install -q --disable-pip-version-check -c "$CONSTRAINTS" "$@"; }

# The heavy part is keyed on the constraints: a finished environment is reused.
STAMP=$VENV/.automl-deps-$(sha256sum "$CONSTRAINTS" | cut -c1-16)
if [ ! -e "$STAMP" ]; then
  if ! command -v swig >/dev/null; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
      say "installing swig (pyrfr builds with it)"
      (apt-get update -qq && apt-get install -y -qq swig) >/dev/null
    else
      say "swig is needed to build pyrfr: install it (Debian: apt-get install swig)" >&2
      exit 1
    fi
  fi
  "$PY" -m pip install -q --disable-pip-version-check "pip==24.0"
  say "build tools, numpy and scipy"
  pip numpy scipy Cython setuptools wheel
  say "scikit-learn 0.24.2 from source (several minutes)"
  # numpy.distutils compiles the extensions on this many processes
  (export NPY_NUM_BUILD_JOBS=${NPY_NUM_BUILD_JOBS:-$(nproc)}
   pip --no-build-isolation scikit-learn)
  say "ConfigSpace and pyrfr from source"
  pip --no-build-isolation ConfigSpace pyrfr
  say "the search stack"
  pip pandas joblib smac pynisher liac-arff distro dask distributed emcee psutil \
      pyyaml threadpoolctl tqdm typing_extensions
  say "auto-sklearn 0.15.0"
  pip --no-deps auto-sklearn
  say "quorvia's other dependencies"
  # pyproject's list less its scikit-learn pin, which this environment replaces
  mapfile -t DEPS < <("$PY" -c '
import sys, tomllib
with open(sys.argv[1], "rb") as f:
    project = tomllib.load(f)["project"]
for dep in project["dependencies"] + project["optional-dependencies"]["test"]:
    if not dep.replace("_", "-").lower().startswith("scikit-learn"):
        print(dep)
' "$ROOT/pyproject.toml")
  [ "${#DEPS[@]}" -gt 0 ] || { say "could not read the dependencies of pyproject.toml" >&2; exit 1; }
  pip "${DEPS[@]}"
  "$PY" -m pip check >/dev/null || { "$PY" -m pip check >&2 || true; say "dependency check failed" >&2; exit 1; }
  touch "$STAMP"
fi

case "$QUORVIA_WHEEL" in
  none) say "quorvia left out" ;;
  "") say "building quorvia into the environment"
      pip --no-deps --force-reinstall "$ROOT" ;;
  *)  say "installing quorvia from $QUORVIA_WHEEL"
      pip --no-deps --force-reinstall "$QUORVIA_WHEEL" ;;
esac
"$PY" - <<'EOF'
import numpy, sklearn, autosklearn
assert sklearn.__version__ == "0.24.2", sklearn.__version__
assert numpy.__version__ == "1.23.5", numpy.__version__
print(f"[automl-env] ready: auto-sklearn {autosklearn.__version__}, "
      f"scikit-learn {sklearn.__version__}, numpy {numpy.__version__}")
EOF
