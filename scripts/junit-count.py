#!/usr/bin/env python3
"""Counts one CTest run from its JUnit report (ctest --output-junit FILE).

    scripts/junit-count.py FILE

Prints "PASSED FAILED SKIPPED" on one line, and names every test that failed
or was skipped, with the reason CTest gave, on the error stream. Exits 2 when
the report cannot be read, so the caller counts the stage as failed rather
than as empty.

CTest files a test it could not start (its program missing, a required file
absent) as "notrun" with a <skipped> element, the same way as a test that
asked to be skipped: only a skip the test asked for (SKIP_RETURN_CODE,
SKIP_REGULAR_EXPRESSION) or a disabled test counts as skipped here; any other
"notrun" is a failure, as CTest's own summary says.
"""
import sys
import xml.etree.ElementTree as ET

ASKED = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION")


def last_line(text):
    lines = [line.strip() for line in (text or "").splitlines() if line.strip()]
    return lines[-1] if lines else ""


def main(argv):
    if len(argv) != 2:
        print("usage: junit-count.py CTEST_JUNIT_FILE", file=sys.stderr)
        return 2
    passed = failed = skipped = 0
    notes = []
    try:
        # One test case at a time: a report carries every test's output.
        for _, case in ET.iterparse(argv[1]):
            if case.tag != "testcase":
                continue
            name = case.get("name", "?")
            status = case.get("status")
            skip = case.find("skipped")
            reason = skip.get("message", "") if skip is not None else ""
            if status == "run":
                passed += 1
            elif status == "disabled":
                skipped += 1
                notes.append(f"  skipped  {name}: disabled")
            elif status == "notrun" and reason.startswith(ASKED):
                skipped += 1
                notes.append(f"  skipped  {name}: {last_line(case.findtext('system-out')) or reason}")
            else:
                failed += 1
                why = reason or last_line(case.findtext("system-out"))
                notes.append(f"  FAILED   {name}" + (f": {why}" if why and status != "fail" else ""))
            case.clear()
    except (OSError, ET.ParseError) as error:
        print(f"junit-count: cannot read {argv[1]}: {error}", file=sys.stderr)
        return 2
    for note in notes:
        print(note, file=sys.stderr)
    print(passed, failed, skipped)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
