#!/usr/bin/env bash
# Build every extension module with AddressSanitizer and UndefinedBehaviorSanitizer and
# run the pytest suite on that build, to show that no input makes our code read or
# write outside a buffer (or reach undefined behaviour). Run by hand, not in CI: the
# build takes about 5 minutes (-j $JOBS, default 4), the run 15 to 30.
#   PYTHON=/path/to/venv/bin/python scripts/sanitize.sh [PYTEST_ARGS...]
# $PYTHON: a Python 3.11 venv with the project's dependencies and pybind11, cmake, ninja,
# pytest and hypothesis. $CXX: the compiler (default g++); its own sanitizer runtimes
# are preloaded. PYTEST_ARGS default to `tests`.
#
# Everything goes under $SANITIZE_DIR (default build/sanitize), never into src/ (the
# in-place build there stays as it is):
#   cmake/     the build, -O1 -g with the sanitizers on every target of ours
#   tree/      an importable package: the sanitized modules at their dotted paths with
#              the package's __init__.py, .pyi and py.typed files; the tests import it
#              (PYTHONPATH), and the script stops if quorvia comes from anywhere else
#   reports/   the sanitizers' reports, files named after the process that wrote them:
#              asan.PID (asan-late.PID once UBSan has reported in that process, see
#              scripts/sanitizer_logs.cpp) and ubsan.PID
#   pytest.log, pytest.xml, summary.txt
# Both sanitizers recover: a report does not end the process (a crash that follows one
# does), every report of the run is written, and the test during which a report
# appeared fails with the report as its failure text (scripts/sanitizer_reports.py, a
# pytest plugin; the test's own subprocesses, such as the kernels' C++ programs and
# other interpreters, write into the same folder).
# The kernels' C++ test programs and the toolkit's probe module, which the tests
# compile, get the same flags ($QUORVIA_SANITIZE_FLAGS, read by tests/conftest.py
# and tests/probe_build.py), and the tests marked `memory` are skipped: they cap or
# measure the process's memory, which the sanitizer's shadow memory and quarantine
# of freed blocks inflate.
#
# The summary at the end (also in summary.txt):
#   build: Ns, run: Ns
#   tests: N passed, N failed, N skipped
#   sanitizer reports: N            (0 when the sanitizers found nothing)
#     N heap-buffer-overflow        (ASan's kinds: heap-buffer-overflow, stack-buffer-
#     N runtime error: ...          overflow, use-after-free, ...; UBSan's messages)
# followed by each distinct report (its kind, the file it is in, its top frames).
# Exit status: 0 only when every test that ran passed and no report was written.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PYTHON=${PYTHON:-python3}
CXX=${CXX:-g++}
OUT=${SANITIZE_DIR:-build/sanitize}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
BUILD=$OUT/cmake
TREE=$OUT/tree
REPORTS=$OUT/reports
JOBS=${JOBS:-4}
[ $# -gt 0 ] || set -- tests

fail() { echo "sanitize.sh: $*" >&2; exit 2; }
say() { printf '==> %s\n' "$*"; }

# ---------------------------------------------------------------- the tools
PY=$(command -v "$PYTHON") || fail "no interpreter '$PYTHON': set PYTHON to a Python 3.11 venv's python"
"$PY" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 11))' \
  || fail "$PY is Python $("$PY" -c 'import platform; print(platform.python_version())'); quorvia's pinned dependencies need 3.11"
for module in cmake pybind11 pytest hypothesis; do
  "$PY" -c "import $module" 2>/dev/null || fail "$PY lacks $module (pip install $module)"
done
# and the project's dependencies, before minutes of build
MISSING=$("$PY" - <<'EOF'
import importlib.metadata, re, tomllib
with open("pyproject.toml", "rb") as f:
    requirements = tomllib.load(f)["project"]["dependencies"]
for requirement in requirements:
    name = re.match(r"[A-Za-z0-9_.-]+", requirement).group(0)
    try:
        importlib.metadata.version(name)
    except importlib.metadata.PackageNotFoundError:
        print(name, end=" ")
EOF
)
[ -z "$MISSING" ] || fail "$PY lacks quorvia's dependencies: $MISSING(pip install them, see pyproject.toml)"
NINJA=$(dirname "$PY")/ninja
[ -x "$NINJA" ] || NINJA=$(command -v ninja) || fail "no ninja beside $PY or on PATH (pip install ninja)"
command -v "$CXX" >/dev/null || fail "no C++ compiler '$CXX' (set CXX)"
# The runtimes of the compiler that builds the modules, preloaded into the interpreter,
# which is not built with them: ASan must be the first library of the process.
ASAN_RT=$("$CXX" -print-file-name=libasan.so)
UBSAN_RT=$("$CXX" -print-file-name=libubsan.so)
[ -e "$ASAN_RT" ] && [ -e "$UBSAN_RT" ] \
  || fail "$CXX has no libasan.so/libubsan.so (this script uses GCC's runtimes: set CXX to a g++)"

# Flags of every target of ours, the modules' static libraries included. Recovering
# sanitizers: the run goes on after a report, so that one run finds every fault.
SANITIZE_FLAGS="-fsanitize=address,undefined -fsanitize-recover=address,undefined -fno-omit-frame-pointer -g"
export CXX QUORVIA_SANITIZE_FLAGS=$SANITIZE_FLAGS

# ---------------------------------------------------------------- the build
START=$SECONDS
say "building the sanitized modules in $BUILD (-j $JOBS)"
# RelWithDebInfo: no stripping (pybind11 strips release builds), and no LTO.
"$PY" -m cmake -S . -B "$BUILD" -G Ninja -DCMAKE_MAKE_PROGRAM="$NINJA" \
  -DCMAKE_CXX_COMPILER="$(command -v "$CXX")" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 \
  -DCMAKE_CXX_FLAGS="$SANITIZE_FLAGS" -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF \
  -DPython_EXECUTABLE="$PY" -Dpybind11_DIR="$("$PY" -m pybind11 --cmakedir)" >/dev/null
"$PY" -m cmake --build "$BUILD" -j "$JOBS"

# The package as the wheel lays it out: the compiled modules where CMake installs them,
# and every file of src/quorvia but the sources and an in-place build's modules.
rm -rf "$TREE"
"$PY" -m cmake --install "$BUILD" --prefix "$TREE" >/dev/null
(cd src && find quorvia -type f ! -name '*.cpp' ! -name '*.hpp' ! -name '*.so' ! -path '*/__pycache__/*' \
   -exec cp --parents {} "$TREE" \;)
BUILD_SECONDS=$((SECONDS - START))

# ---------------------------------------------------------------- the run
# GCC's two runtimes are preloaded, then scripts/sanitizer_logs.cpp, which sends UBSan's
# reports to $QUORVIA_UBSAN_LOG_PATH: the log_path of UBSAN_OPTIONS reaches ASan's
# runtime instead (when UBSan first reports in a process), so it names where ASan's
# later reports go.
"$CXX" -std=c++17 -O1 -Wall -Wextra -Werror -shared -fPIC -fsanitize=undefined \
  -DUBSAN_RUNTIME="\"$UBSAN_RT\"" scripts/sanitizer_logs.cpp -o "$OUT/sanitizer_logs.so"
# A program with a fault of each kind, run as the tests' processes run: every report
# must reach the log folder (one that goes to a test's captured stderr is lost), ASan's
# before and after UBSan's first.
CHECK=$OUT/check
rm -rf "$CHECK" && mkdir -p "$CHECK"
cat >"$CHECK/faults.cpp" <<'EOF'
#include <climits>
#include <cstdio>
#include <vector>
int main(int argc, char**) {
    std::vector<int> v(3);
    const int before = v[2 + argc];  // heap-buffer-overflow
    int sum = INT_MAX - 1 + argc;
    sum += argc;                     // signed integer overflow
    const int after = v[3 + argc];   // heap-buffer-overflow
    std::printf("%d %d %d\n", before, sum, after);
}
EOF
"$CXX" $SANITIZE_FLAGS "$CHECK/faults.cpp" -o "$CHECK/faults"

rm -rf "$REPORTS"
mkdir -p "$REPORTS"
export PYTHONPATH=$TREE:$ROOT/scripts   # the package, and the plugin
export PYTHONMALLOC=malloc              # Python's own objects in blocks ASan watches too
export MPLBACKEND=Agg
export QUORVIA_SANITIZE_TREE=$TREE QUORVIA_SANITIZE_REPORTS=$REPORTS
export LD_PRELOAD=$ASAN_RT:$UBSAN_RT:$OUT/sanitizer_logs.so
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:halt_on_error=0:log_path=$REPORTS/asan
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=0:log_path=$REPORTS/asan-late
export QUORVIA_UBSAN_LOG_PATH=$REPORTS/ubsan

say "checking that the sanitizers' reports reach their logs"
ASAN_OPTIONS=${ASAN_OPTIONS//$REPORTS/$CHECK} UBSAN_OPTIONS=${UBSAN_OPTIONS//$REPORTS/$CHECK} \
  QUORVIA_UBSAN_LOG_PATH=$CHECK/ubsan "$CHECK/faults" >/dev/null 2>"$CHECK/stderr" || true
[ "$(cat "$CHECK"/asan*.* 2>/dev/null | grep -c 'ERROR: AddressSanitizer: heap-buffer-overflow')" = 2 ] \
  && [ "$(cat "$CHECK"/ubsan.* 2>/dev/null | grep -c 'runtime error: signed integer overflow')" = 1 ] \
  || fail "not every report of $CHECK/faults reached $CHECK (its stderr: $CHECK/stderr)"

# The tests must import the modules just built: their own files, built with ASan.
say "the package the tests import"
"$PY" - "$TREE" <<'EOF' || fail "the sanitized package is not the one imported (PYTHONPATH=$PYTHONPATH)"
import sys
from pathlib import Path
tree = Path(sys.argv[1]).resolve()
import quorvia
import quorvia.validations.stats.measures as measures
for module in (quorvia, measures):
    print(f"  {module.__name__}: {module.__file__}")
    if tree not in Path(module.__file__).resolve().parents:
        sys.exit(f"{module.__name__} is not from {tree}")
if b"__asan_init" not in Path(measures.__file__).read_bytes():
    sys.exit(f"{measures.__file__} is not built with AddressSanitizer")
EOF

say "running pytest on the sanitized build ($OUT/pytest.log)"
rm -f "$OUT/pytest.xml" "$OUT/pytest.log"   # a run that crashes leaves none
RUN_START=$SECONDS
set +e
"$PY" -m pytest -q -p no:cacheprovider -p sanitizer_reports -rs --basetemp="$OUT/tmp" \
  --junitxml="$OUT/pytest.xml" "$@" \
  </dev/null 2>&1 | tee "$OUT/pytest.log"
PYTEST_RC=${PIPESTATUS[0]}
set -e
RUN_SECONDS=$((SECONDS - RUN_START))

# ---------------------------------------------------------------- the summary
unset LD_PRELOAD ASAN_OPTIONS UBSAN_OPTIONS PYTHONMALLOC
SUMMARY_RC=0
"$PY" "$ROOT/scripts/sanitizer_reports.py" "$OUT/pytest.xml" "$REPORTS" "$PYTEST_RC" \
  "$BUILD_SECONDS" "$RUN_SECONDS" >"$OUT/summary.txt" || SUMMARY_RC=$?
printf '\n'
cat "$OUT/summary.txt"
exit "$SUMMARY_RC"
