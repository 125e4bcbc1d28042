#!/usr/bin/env bash
# Build quorvia from source and run every test, in its two environments side by side:
#   main   ($VENV, default .venv-test): the pins of pyproject.toml (scikit-learn 1.1.3);
#          every test, the AutoML ones skipped;
#   AutoML ($AUTOML_VENV, default .venv-automl; made by scripts/automl_env.sh):
#          scikit-learn 0.24.2 and auto-sklearn; the AutoML tests and shipped suite on
#          the real auto-sklearn, and the validation reports end to end.
# The AutoML environment's source builds start first, in the background; the main
# environment meanwhile builds one quorvia wheel, which both environments install.
# Once the first of these two runs is done, alongside the other, the main environment
# runs the library comparisons (pytest marker `reference`) a second time under an
# OpenBLAS kernel other than the one this CPU gets (scripts/test_cores.sh other), so that
# a test that holds on this machine's last bits alone fails here.
# Each run writes a log under build/test-logs; the logs are printed when the runs
# are done, then one line per run and the total. Fails when any run fails.
# Arguments are handed to the main environment's pytest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=${VENV:-.venv-test}
export AUTOML_VENV=${AUTOML_VENV:-.venv-automl}
LOGS=build/test-logs
AUTOML_TESTS=(tests/test_automl_*.py tests/test_reports_end_to_end.py tests/test_module_names.py)
export MPLBACKEND=Agg
export PYTHON=${PYTHON:-python3}
if ! "$PYTHON" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 11))' 2>/dev/null; then
  echo "quorvia's pinned dependencies need Python 3.11: set PYTHON to a Python 3.11 interpreter" >&2
  exit 1
fi
rm -rf "$LOGS" build/wheel
mkdir -p "$LOGS" build/wheel
START=$SECONDS

say() { printf '[test %4ss] %s\n' "$((SECONDS - START))" "$*"; }

say "AutoML environment: building its dependencies in the background ($LOGS/automl-env.log)"
QUORVIA_WHEEL=none bash scripts/automl_env.sh </dev/null >"$LOGS/automl-env.log" 2>&1 &
ENV_PID=$!

say "main environment: $VENV"
[ -x "$VENV/bin/python" ] || "$PYTHON" -m venv "$VENV"
PY=$VENV/bin/python
"$PY" -m pip install -q --disable-pip-version-check --upgrade pip >/dev/null
say "building the quorvia wheel"
"$PY" -m pip wheel -q --disable-pip-version-check --no-deps -w build/wheel .
WHEEL=$(ls "$PWD"/build/wheel/quorvia-*.whl)
"$PY" -m pip install -q --disable-pip-version-check "$WHEEL[test]"
"$PY" -m pip install -q --disable-pip-version-check --no-deps --force-reinstall "$WHEEL"

# The library comparisons under another kernel run once, started by whichever of the
# main and AutoML runs ends first (the first to make the claim folder), alongside the other.
cores_run() {
  mkdir "$LOGS/cores.claimed" 2>/dev/null || return 0
  say "library comparisons under another kernel: running ($LOGS/cores.log)"
  local rc=0
  VENV= PYTHON=$PY LOGS=$LOGS bash scripts/test_cores.sh other -- tests "$@" \
    </dev/null >"$LOGS/cores.log" 2>&1 || rc=$?
  echo "$rc" >"$LOGS/cores.rc"
  say "library comparisons under another kernel: done"
}

say "main tests: running ($LOGS/main.log)"
(
  rc=0
  "$PY" -m pytest -q -p no:cacheprovider -rs --junitxml="$LOGS/main.xml" tests "$@" \
    </dev/null >"$LOGS/main.log" 2>&1 || rc=$?
  say "main tests: done"
  cores_run "$@"
  exit "$rc"
) &
MAIN_PID=$!

AUTOML_RC=0
wait "$ENV_PID" || AUTOML_RC=$?
if [ "$AUTOML_RC" = 0 ]; then
  QUORVIA_WHEEL=$WHEEL bash scripts/automl_env.sh </dev/null >>"$LOGS/automl-env.log" 2>&1 \
    || AUTOML_RC=$?
fi
if [ "$AUTOML_RC" = 0 ]; then
  say "AutoML environment ready; AutoML tests: running ($LOGS/automl.log)"
  "$AUTOML_VENV/bin/python" -m pytest -q -p no:cacheprovider --junitxml="$LOGS/automl.xml" \
    "${AUTOML_TESTS[@]}" </dev/null >"$LOGS/automl.log" 2>&1 || AUTOML_RC=$?
  say "AutoML tests: done"
else
  say "AutoML environment: failed"
  cat "$LOGS/automl-env.log" > "$LOGS/automl.log"
fi
cores_run "$@" &
CORES_PID=$!

MAIN_RC=0
wait "$MAIN_PID" || MAIN_RC=$?
wait "$CORES_PID" || true
CORES_RC=$(cat "$LOGS/cores.rc" 2>/dev/null || echo 1)
[ -s "$LOGS/cores-summary.txt" ] || echo "other kernel: FAILED: no result" >"$LOGS/cores-summary.txt"

for run in main automl; do
  printf '\n==================== %s environment ====================\n' "$run"
  cat "$LOGS/$run.log"
done
printf '\n==================== main environment, another kernel ====================\n'
cat "$LOGS/cores.log" 2>/dev/null || true

# One line per run from its JUnit report (a run that left none counts as failed).
"$PY" - "$LOGS" "$MAIN_RC" "$AUTOML_RC" >"$LOGS/summary.txt" <<'EOF'
import os, re, sys
import xml.etree.ElementTree as ET
logs, codes = sys.argv[1], dict(main=int(sys.argv[2]), automl=int(sys.argv[3]))
total = [0, 0, 0]
for run in ("main", "automl"):
    path = os.path.join(logs, run + ".xml")
    if os.path.exists(path):
        suite = ET.parse(path).getroot()
        suite = suite if suite.tag == "testsuite" else suite.find("testsuite")
        tests, skipped = int(suite.get("tests")), int(suite.get("skipped"))
        failed = int(suite.get("failures")) + int(suite.get("errors"))
    else:
        tests, skipped, failed = 0, 0, 0
    if codes[run] and not failed:
        failed = 1  # the run itself failed (environment, collection, crash)
    passed = tests - skipped - failed if tests else 0
    status = "ok" if codes[run] == 0 else "FAILED (exit %d)" % codes[run]
    print("%-6s environment: %d passed, %d failed, %d skipped: %s"
          % (run, max(passed, 0), failed, skipped, status))
    total = [t + v for t, v in zip(total, (max(passed, 0), failed, skipped))]
# The library comparisons under another kernel: scripts/test_cores.sh's own line.
for line in open(os.path.join(logs, "cores-summary.txt")).read().splitlines():
    print("main environment, " + line)
    found = re.search(r"(\d+) passed, (\d+) failed, (\d+) skipped", line)
    found = [int(n) for n in found.groups()] if found else [0, int("FAILED" in line), 0]
    total = [t + v for t, v in zip(total, found)]
print("total: %d passed, %d failed, %d skipped" % tuple(total))
EOF
printf '\n'
say "all runs done"
cat "$LOGS/summary.txt"
[ "$MAIN_RC" = 0 ] && [ "$AUTOML_RC" = 0 ] && [ "$CORES_RC" = 0 ]
