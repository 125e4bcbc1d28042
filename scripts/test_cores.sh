#!/usr/bin/env bash
# Run the tests that compare our results with the libraries' (pytest marker `reference`)
# once per OpenBLAS kernel given, and print one line per kernel with its counts:
#   scripts/test_cores.sh [CORE...] [-- PYTEST_ARGS...]
# CORE: an OPENBLAS_CORETYPE name (Prescott, Sandybridge, Haswell, Zen, SkylakeX, ...),
# `own` (the kernel OpenBLAS picks on this machine, nothing set) or `other` (one this CPU
# runs that OpenBLAS does not pick here, Prescott mostly; where none applies, as on
# aarch64, a line says why and the run is skipped). Default: own other.
# Under a named kernel numpy's own loops also leave out the CPU features that kernel's CPUs
# lack (NPY_DISABLE_CPU_FEATURES), as on such a CPU; scripts/blas_cores.py checks that both
# took effect before the tests run.
# The interpreter: $VENV/bin/python where VENV is set, else $PYTHON (default python3);
# for a development build set PYTHONPATH=src. PYTEST_ARGS default to `tests`.
# Logs and JUnit reports go to $LOGS (default build/core-logs), the lines also to
# $LOGS/cores-summary.txt. Fails when a run fails or a kernel could not be set.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${VENV:-}" ]; then PY=$VENV/bin/python; else PY=${PYTHON:-python3}; fi
LOGS=${LOGS:-build/core-logs}
export MPLBACKEND=${MPLBACKEND:-Agg}

CORES=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do CORES+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || set -- tests
[ ${#CORES[@]} -gt 0 ] || CORES=(own other)

mkdir -p "$LOGS"
SUMMARY=$LOGS/cores-summary.txt
: >"$SUMMARY"
line() { printf '%s\n' "$*" | tee -a "$SUMMARY"; }

# Counts of a JUnit report: "N passed, N failed, N skipped".
counts() {
  "$PY" - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot()
suite = suite if suite.tag == "testsuite" else suite.find("testsuite")
tests, skipped = int(suite.get("tests")), int(suite.get("skipped"))
failed = int(suite.get("failures")) + int(suite.get("errors"))
print("%d passed, %d failed, %d skipped" % (tests - skipped - failed, failed, skipped))
EOF
}

RC=0
for core in "${CORES[@]}"; do
  if [ "$core" = other ]; then
    found=0
    core=$("$PY" scripts/blas_cores.py other) || found=$?
    if [ "$found" = 3 ]; then
      line "other kernel: skipped: $core"
      continue
    elif [ "$found" != 0 ]; then
      line "other kernel: FAILED: could not read OpenBLAS's kernels: $core"
      RC=1
      continue
    fi
  fi
  name=$core
  settings=()
  if [ "$core" != own ]; then
    if ! off=$("$PY" scripts/blas_cores.py plan "$core" 2>&1); then
      line "$core kernel: FAILED: $off"
      RC=1
      continue
    fi
    settings=(OPENBLAS_CORETYPE="$core" NPY_DISABLE_CPU_FEATURES="$off")
  fi
  if ! chosen=$(env "${settings[@]}" "$PY" scripts/blas_cores.py check "$core" 2>"$LOGS/check.err"); then
    line "$core kernel: FAILED: $(cat "$LOGS/check.err")"
    RC=1
    continue
  fi
  [ "$core" != own ] || name="own ($("$PY" scripts/blas_cores.py own))"
  log=$LOGS/cores-$core
  echo "$name kernel: running the library comparisons ($log.log): $chosen"
  rc=0
  env "${settings[@]}" "$PY" -m pytest -q -p no:cacheprovider -m reference -rfE \
    --junitxml="$log.xml" "$@" </dev/null >"$log.log" 2>&1 || rc=$?
  if [ "$rc" = 5 ]; then
    line "$name kernel: no library comparison among the tests selected"
  elif [ -f "$log.xml" ] && result=$(counts "$log.xml"); then
    if [ "$rc" = 0 ]; then
      line "$name kernel: $result: ok"
    else
      line "$name kernel: $result: FAILED (exit $rc)"
      grep -E '^(FAILED|ERROR) ' "$log.log" || tail -n 20 "$log.log"
      RC=1
    fi
  else
    line "$name kernel: FAILED (exit $rc, no report)"
    tail -n 20 "$log.log"
    RC=1
  fi
done
exit "$RC"
