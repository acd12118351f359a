#!/usr/bin/env python3
"""The checker must fail a run for each fault it exists to catch, and pass
a clean one: one table row per fault, each a small log."""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standin_check.py")
ORIGIN = "https://quillmoor.localhost/"
PAGE = b"<!doctype html><script src=/m.js></script>"
SCRIPT = b"console.log(1)"
POLICY = "default-src 'self'; script-src 'self'"


def response(uri, body, media, extra=None, status=200):
    headers = {"Content-Type": media, "Cache-Control": "no-store", "X-Content-Type-Options": "nosniff"}
    headers.update(extra or {})
    return {"response": uri, "status": status, "reason": "OK", "headers": headers, "body_len": len(body),
            "body_sha256": hashlib.sha256(body).hexdigest()}


def call(name, **args):
    return {"call": name, "args": args, "tid_ui": True}


CLEAN = [
    call("CreateCoreWebView2EnvironmentWithOptions"),
    call("ICoreWebView2::Navigate", uri=ORIGIN),
    response(ORIGIN, PAGE, "text/html", {"Content-Security-Policy": POLICY}),
    response(ORIGIN + "index.html", PAGE, "text/html", {"Content-Security-Policy": POLICY}),
    response(ORIGIN + "m.js", SCRIPT, "text/javascript"),
    response(ORIGIN + "nope", b"Not Found", "text/plain", status=404),
    call("ICoreWebView2::ExecuteScript", script='window.__quillmoorHost.answer(1,{"ok":[]});'),
    call("ICoreWebView2::ExecuteScript", script='deliver("scan:progress",{})'),
    call("ICoreWebView2::ExecuteScript", script='deliver("scan:done",{})'),
    {"steps_done": 3},
    call("ICoreWebView2Controller::Close"),
    {"outstanding": []},
]
EXPECT = [
    {"calls_in_order": ["CreateCoreWebView2EnvironmentWithOptions", {"call": "ICoreWebView2::Navigate",
                                                                      "args": {"uri": ORIGIN}},
                        "ICoreWebView2Controller::Close"]},
    {"absent": "ICoreWebView2::Reload"},
    {"script": ["answer(1,", '"ok"']},
    {"assets": True},
    {"none_after": {"first": 'deliver("scan:done"', "none": 'deliver("scan:progress"'}},
    {"outstanding_empty": True},
    {"status": 0},
]


def without(lines, index):
    return lines[:index] + lines[index + 1:]


def replaced(lines, index, line):
    return lines[:index] + [line] + lines[index + 1:]


# (what is wrong, log lines, exit status, a piece of the failure expected or None for a pass)
CASES = [
    ("nothing", CLEAN, 0, None),
    ("an unexpected method", CLEAN + [{"unexpected": "ICoreWebView2::GoBack"}], 0, "unexpected"),
    ("a failed step", CLEAN + [{"step_failed": 2, "why": "timed out"}], 0, "step_failed"),
    ("a call from another thread", CLEAN[:1] + [dict(CLEAN[1], tid_ui=False)] + CLEAN[2:], 0, "another thread"),
    ("objects kept", replaced(CLEAN, 11, {"outstanding": ["ICoreWebView2"]}), 0, "kept runtime objects"),
    ("never let go", without(CLEAN, 11), 0, "never let the runtime go"),
    ("steps not all run", without(CLEAN, 9), 0, "did not run to its end"),
    ("calls out of order", [CLEAN[1], CLEAN[0]] + CLEAN[2:], 0, "not called in order"),
    ("a call that must not be", CLEAN + [call("ICoreWebView2::Reload")], 0, "must not be"),
    ("no answer", without(CLEAN, 6), 0, "no script holds"),
    ("wrong bytes", replaced(CLEAN, 4, response(ORIGIN + "m.js", b"other", "text/javascript")), 0,
     "not the page's bytes"),
    ("wrong type", replaced(CLEAN, 4, response(ORIGIN + "m.js", SCRIPT, "text/plain")), 0, "Content-Type"),
    ("no nosniff", replaced(CLEAN, 4, dict(response(ORIGIN + "m.js", SCRIPT, "text/javascript"),
                                           headers={"Content-Type": "text/javascript",
                                                    "Cache-Control": "no-store"})), 0, "nosniff"),
    ("no policy on the document", replaced(CLEAN, 2, response(ORIGIN, PAGE, "text/html")), 0,
     "Content-Security-Policy"),
    ("an asset not asked for", without(CLEAN, 4), 0, "was not asked for"),
    ("a 200 for a name not in the page", replaced(CLEAN, 5, response(ORIGIN + "nope", PAGE, "text/html")), 0,
     "not a plain 404"),
    ("the wrong status", CLEAN, 1, "exit status 1"),
    ("progress after the end", CLEAN + [call("ICoreWebView2::ExecuteScript", script='deliver("scan:progress",{})')],
     0, "after"),
]


# Two copies and a ready event: what the harness leaves beside the log.
FIRST = "C:\\users\\q\\AppData\\Local\\Quillmoor\\Elevated"
SECOND = FIRST + "\\Instance-2"


def copy_log(folder):
    return [call("CreateCoreWebView2EnvironmentWithOptions", user_data_folder=folder),
            call("ICoreWebView2::Navigate", uri=ORIGIN), {"navigated": ORIGIN}, {"steps_done": 1}, {"outstanding": []}]


TWO_COPIES = {
    "log.jsonl": copy_log(FIRST),
    "log.jsonl.at-ready": copy_log(FIRST)[:3],
    "stdout": "ready\nexited 0\n",
    "marker": "",
    "second/log.jsonl": copy_log(SECOND),
    "second/status": "0",
    "second/script.json": {"steps": [], "expect": [
        {"user_data_folder": {"ends_with": "\\Elevated\\Instance-2"}}, {"status": 0}]},
}
TWO_COPIES_EXPECT = [
    {"probe": ["ready", "exited 0"]},
    {"logged_before_ready": [{"call": "ICoreWebView2::Navigate"}, {"navigated": ORIGIN}]},
    {"user_data_folder": {"ends_with": "\\Elevated"}},
    {"marker_kept": True},
    {"second": True},
]


def changed(**files):
    return {**TWO_COPIES, **{name.replace("__", "/").replace("_at_ready", ".at-ready").replace("_jsonl", ".jsonl"):
                             value for name, value in files.items()}}


TWO_COPIES_CASES = [
    ("nothing", TWO_COPIES, None),
    ("signalled before the page loaded", changed(log_jsonl_at_ready=copy_log(FIRST)[:2]), "not logged in order"),
    ("signalled before anything", changed(log_jsonl_at_ready=None), "no copy of the log"),
    ("never signalled", changed(stdout="exited 0\n"), "the probe printed"),
    ("the probe gave up", changed(stdout="timeout\n"), "the probe printed"),
    ("the second copy shares the first's folder", changed(second__log_jsonl=copy_log(FIRST)), "does not end with"),
    ("the first copy took the second's folder", changed(log_jsonl=copy_log(SECOND)), "does not end with"),
    ("the first copy's cache cleared", changed(marker=None), "is gone"),
    ("the second copy failed", changed(second__status="1"), "second copy: exit status 1"),
    ("the second copy never ran", changed(second__status=None), "never ran"),
]


def run_two_copies(folder, files):
    os.makedirs(os.path.join(folder, "second"), exist_ok=True)
    for name, content in files.items():
        path = os.path.join(folder, *name.split("/"))
        if content is None:
            if os.path.exists(path):
                os.remove(path)
            continue
        with open(path, "w", encoding="utf-8") as out:
            if isinstance(content, list):
                out.writelines(json.dumps(line) + "\n" for line in content)
            elif isinstance(content, dict):
                json.dump(content, out)
            else:
                out.write(content)
    with open(os.path.join(folder, "marker_path"), "w", encoding="utf-8") as out:
        out.write(os.path.join(folder, "marker"))
    with open(os.path.join(folder, "script.json"), "w", encoding="utf-8") as scenario:
        json.dump({"steps": [], "expect": TWO_COPIES_EXPECT}, scenario)
    return subprocess.run([sys.executable, CHECKER, "check", "case.json", folder, "0", folder,
                           os.path.join(folder, "opened.txt")], capture_output=True, text=True)


def run(lines, status, folder, box_missing=False):
    mark = os.path.join(folder, "box_missing")
    if box_missing:
        open(mark, "w").close()
    elif os.path.exists(mark):
        os.remove(mark)
    with open(os.path.join(folder, "log.jsonl"), "w", encoding="utf-8") as log:
        for line in lines:
            log.write(json.dumps(line) + "\n")
    return subprocess.run([sys.executable, CHECKER, "check", "case.json", folder, str(status), folder,
                           os.path.join(folder, "opened.txt")], capture_output=True, text=True)


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "index.html"), "wb") as page:
            page.write(PAGE)
        with open(os.path.join(folder, "m.js"), "wb") as script:
            script.write(SCRIPT)
        with open(os.path.join(folder, "assets.txt"), "w", encoding="utf-8") as listing:
            listing.write("index.html\nm.js\n")
        with open(os.path.join(folder, "script.json"), "w", encoding="utf-8") as scenario:
            json.dump({"steps": [], "expect": EXPECT}, scenario)
        cases = CASES + [("no message box", CLEAN, 0, "did not appear")]
        for wrong, lines, status, wanted in cases:
            result = run(lines, status, folder, box_missing=wrong == "no message box")
            if wanted is None:
                ok = result.returncode == 0
            else:
                ok = result.returncode != 0 and wanted in result.stdout
            if not ok:
                failures += 1
                print(f"FAILED: {wrong}: exit {result.returncode}\n{result.stdout}{result.stderr}")
        for wrong, files, wanted in TWO_COPIES_CASES:
            with tempfile.TemporaryDirectory() as copies:
                result = run_two_copies(copies, files)
            ok = result.returncode == 0 if wanted is None else result.returncode != 0 and wanted in result.stdout
            if not ok:
                failures += 1
                print(f"FAILED: {wrong}: exit {result.returncode}\n{result.stdout}{result.stderr}")
    print(f"{len(CASES) + 1 + len(TWO_COPIES_CASES)} cases, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
