"""The sanitizers' reports of a scripts/sanitize.sh run.

As a pytest plugin (`-p sanitizer_reports`, with scripts/ on PYTHONPATH):
- ties each report to the test during which it was written: after each phase of each
  test (setup, call, teardown) it reads what the sanitizers added to the folder
  $QUORVIA_SANITIZE_REPORTS (their log_path) since the last phase; a phase during
  which a report appeared fails with the report as its failure text (the sanitizers
  recover, so the test itself may well have passed);
- stops the run when a quorvia module is imported from anywhere but the sanitized
  package $QUORVIA_SANITIZE_TREE.

As a program, after the run:
    python scripts/sanitizer_reports.py PYTEST_XML REPORTS PYTEST_STATUS BUILD_SECONDS RUN_SECONDS
prints the summary: the test counts, the reports by kind, and each distinct report with
its top frames; exits 1 when a test failed, the run failed, or any report was written.
"""
import collections
import os
import re
import sys
from pathlib import Path

import pytest

# The first line of a report: ASan's (a fault, a deadly signal, or the runtime's own
# failure, such as "ERROR: Failed to mmap" when the address space is capped) ...
ERROR = re.compile(r"(?:^|==\d+==)ERROR: (?:(\w+Sanitizer): )?(.*)")
CHECK_FAILED = re.compile(r"(\w+Sanitizer) CHECK failed")
# ... and UBSan's, one line per finding: "file:line:col: runtime error: message".
RUNTIME_ERROR = re.compile(r"runtime error: (.*)")
FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+ (?:in )?(.*)$")
TOP_FRAMES = 5
# Frames of the standard library's plumbing (std::function, std::invoke, containers),
# left out of the top frames shown.
PLUMBING = re.compile(r"/usr/include/c\+\+/|^std::_Function_handler")


def kind_of(line):
    """The kind of the report that starts on `line`, or None."""
    found = ERROR.search(line)
    if found:
        # "heap-buffer-overflow on address 0x...", "SEGV on unknown address ...",
        # "attempting double-free on 0x...", "requested allocation size 0x... exceeds ...",
        # "Failed to mmap"
        return re.split(r" on | \(|: | 0x|$", found.group(2), maxsplit=1)[0].strip() or found.group(1)
    found = CHECK_FAILED.search(line)
    if found:
        return found.group(0)
    found = RUNTIME_ERROR.search(line)
    if found:
        message = found.group(1).split(": ")[0]
        message = re.sub(r"0x[0-9a-fA-F]+", "ADDRESS", message)
        message = re.sub(r"(?<![\w'])-?\d+(\.\d+)?(e[+-]?\d+)?(?![\w'])", "N", message)
        return "runtime error: " + message
    return None


def reports_in(text):
    """Each report in a sanitizer's output: (kind, first line, top frames, and for ASan
    the line that says where the address lies, such as "... is located 8 bytes to the
    left of 16-byte region")."""
    found = []
    lines = text.splitlines()
    starts = [i for i, line in enumerate(lines) if kind_of(line) is not None] + [len(lines)]
    for i, end in zip(starts, starts[1:]):
        frames = []
        for following in lines[i + 1:end]:
            frame = FRAME.match(following)
            if frame:
                if int(frame.group(1)) < len(frames):
                    break  # the next stack (where the block was allocated, freed, ...)
                frames.append(f"#{frame.group(1)} {frame.group(2).strip()}")
            elif frames:
                break
        top = [frame for frame in frames if not PLUMBING.search(frame.split(" ", 1)[1])][:TOP_FRAMES]
        located = next((line.strip() for line in lines[i + 1:end] if " is located " in line), "")
        found.append((kind_of(lines[i]), lines[i].strip(), top, located))
    return found


# ---------------------------------------------------------------- the pytest plugin

_read = {}  # report file -> bytes already read


def _new_output():
    folder = Path(os.environ["QUORVIA_SANITIZE_REPORTS"])
    parts = []
    for path in sorted(folder.iterdir()):
        size = path.stat().st_size
        start = _read.get(path.name, 0)
        if size > start:
            with open(path, "rb") as handle:
                handle.seek(start)
                data = handle.read(size - start)
            _read[path.name] = start + len(data)
            parts.append(f"----- {path.name}\n" + data.decode(errors="replace"))
    return "\n".join(parts)


def _foreign_modules():
    """The quorvia modules imported from outside the sanitized package."""
    tree = Path(os.environ["QUORVIA_SANITIZE_TREE"]).resolve()
    foreign = []
    for name, module in list(sys.modules.items()):
        if name == "quorvia" or name.startswith("quorvia."):
            where = getattr(module, "__file__", None)
            if where is None or tree not in Path(where).resolve().parents:
                foreign.append(f"{name}: {where}")
    return foreign


def pytest_report_header(config):
    import quorvia
    import quorvia.validations.stats.measures as measures

    return [f"sanitized package: {quorvia.__file__}", f"  {measures.__name__}: {measures.__file__}"]


def pytest_collection_finish(session):
    foreign = _foreign_modules()
    if foreign:
        pytest.exit("quorvia imported from outside the sanitized package:\n" + "\n".join(foreign), returncode=3)


def pytest_sessionfinish(session, exitstatus):
    foreign = _foreign_modules()
    if foreign:
        print("\nquorvia imported from outside the sanitized package:\n" + "\n".join(foreign), file=sys.stderr)
        session.exitstatus = 3


@pytest.hookimpl(wrapper=True)
def pytest_runtest_makereport(item, call):
    report = yield
    output = _new_output()
    if output:
        if reports_in(output) and not report.failed:
            report.outcome = "failed"
            report.longrepr = f"sanitizer reports written during this test's {call.when}:\n{output}"
        else:
            report.sections.append((f"sanitizer output during {call.when}", output))
    return report


# ---------------------------------------------------------------- the summary


def junit_counts(junit_xml):
    """(passed, failed, skipped) of a JUnit report, a test failed when any of its phases
    failed; None when pytest wrote none."""
    import xml.etree.ElementTree as ET

    if not os.path.exists(junit_xml):
        return None
    outcomes = {}
    for case in ET.parse(junit_xml).getroot().iter("testcase"):
        name = (case.get("classname"), case.get("name"))
        tags = {child.tag for child in case}
        outcome = "failed" if tags & {"failure", "error"} else "skipped" if "skipped" in tags else "passed"
        if outcomes.get(name) != "failed":
            outcomes[name] = outcome
    counted = collections.Counter(outcomes.values())
    return counted["passed"], counted["failed"], counted["skipped"]


def summary(junit_xml, folder, pytest_status, build_seconds, run_seconds):
    """Prints the summary; returns the exit status."""
    print(f"build: {build_seconds}s, run: {run_seconds}s")
    counts = junit_counts(junit_xml)
    status = 0
    if counts is None:
        print(f"tests: no result (pytest exited {pytest_status} without its JUnit report)")
        status = 1
    else:
        print("tests: %d passed, %d failed, %d skipped" % counts)
        status = int(counts[1] > 0 or pytest_status != 0)
        if pytest_status != 0 and counts[1] == 0:
            print(f"pytest exited {pytest_status}")
    found, other = [], []
    for path in sorted(Path(folder).iterdir()):
        text = path.read_text(errors="replace")
        in_file = reports_in(text)
        found += [(path.name, *report) for report in in_file]
        if not in_file and text.strip():
            other.append((path.name, text.strip().splitlines()[0]))
    by_kind = collections.Counter(kind for _, kind, *_ in found)
    print(f"sanitizer reports: {len(found)}")
    for kind, count in by_kind.most_common():
        print(f"  {count:4d} {kind}")
    distinct = collections.OrderedDict()
    for name, kind, first, frames, located in found:
        key = (kind, tuple(frames))
        if key not in distinct:
            distinct[key] = (name, first, frames, located, [])
        distinct[key][4].append(name)
    for (kind, _), (name, first, frames, located, files) in distinct.items():
        more = f" and {len(files) - 1} more" if len(files) > 1 else ""
        print(f"\n{kind} (in {name}{more} under {folder})\n  {first}")
        if located:
            print(f"  {located}")
        for frame in frames:
            print(f"    {frame}")
    for name, line in other:
        print(f"\nother sanitizer output (not a report) in {name}: {line}")
    return 1 if found else status


if __name__ == "__main__":
    xml, folder, pytest_status, build_seconds, run_seconds = sys.argv[1:6]
    sys.exit(summary(xml, folder, int(pytest_status), build_seconds, run_seconds))
