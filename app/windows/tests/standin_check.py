#!/usr/bin/env python3
"""Prepares a stand-in scenario and judges its run.

  standin_check.py prepare SCENARIO RUN_DIR TREE_WINDOWS_PATH PAGE_DIR
      writes RUN_DIR/script.json (the scenario with {{TREE}} and
      {{TREE_JSON}} filled in and `request_assets` spelled out) and makes the
      fixture's files under RUN_DIR/tree; prints the program's arguments,
      one a line.
  standin_check.py check SCENARIO RUN_DIR STATUS PAGE_DIR OPENED_FILE
      evaluates the scenario's `expect` list against RUN_DIR/log.jsonl.

Every run must also be clean: no call the stand-in did not expect, no step
that failed, no call from another thread, nothing the host kept when it
let the runtime go, and every step done (unless the scenario ends the
program on purpose: "steps_done": false).
"""
import hashlib
import json
import os
import sys
import time

ORIGIN = "https://quillmoor.localhost/"
MEDIA_TYPES = {".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
               ".svg": "image/svg+xml", ".png": "image/png", ".ico": "image/x-icon", ".woff2": "font/woff2",
               ".json": "application/json"}


def page_assets(page_dir):
    with open(os.path.join(page_dir, "assets.txt"), encoding="utf-8") as listing:
        return [line.strip() for line in listing if line.strip()]


def fill(value, tree):
    if isinstance(value, str):
        return value.replace("{{TREE_JSON}}", json.dumps(tree)[1:-1]).replace("{{TREE}}", tree)
    if isinstance(value, list):
        return [fill(item, tree) for item in value]
    if isinstance(value, dict):
        return {key: fill(item, tree) for key, item in value.items()}
    return value


def prepare(scenario_path, run_dir, tree, page_dir):
    with open(scenario_path, encoding="utf-8") as source:
        scenario = fill(json.load(source), tree)
    if "second" in scenario:
        # The copy started while this one runs: its own folder, script and
        # arguments, beside the first copy's fixture.
        second_dir = os.path.join(run_dir, "second")
        os.makedirs(second_dir, exist_ok=True)
        write_script(scenario["second"], second_dir, page_dir)
        with open(os.path.join(second_dir, "args"), "w", encoding="utf-8") as out:
            out.writelines(argument + "\n" for argument in scenario["second"].get("args", []))
    for name, size in scenario.get("fixture", {}).items():
        path = os.path.join(run_dir, "tree", *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(b"q" * size)
    os.makedirs(os.path.join(run_dir, "tree"), exist_ok=True)
    write_script(scenario, run_dir, page_dir)
    for argument in scenario.get("args", []):
        print(argument)


def write_script(scenario, run_dir, page_dir):
    steps = []
    for step in scenario.get("steps", []):
        if step.get("op") == "request_assets":
            steps += [{"op": "request", "uri": ORIGIN + name} for name in page_assets(page_dir)]
        else:
            steps.append(step)
    scenario["steps"] = steps
    with open(os.path.join(run_dir, "script.json"), "w", encoding="utf-8") as out:
        json.dump(scenario, out)


def subset(line, wanted):
    for key, value in wanted.items():
        if key not in line:
            return False
        if isinstance(value, dict):
            if not isinstance(line[key], dict) or not subset(line[key], value):
                return False
        elif line[key] != value:
            return False
    return True


class Judge:
    def __init__(self, scenario, lines, status, run_dir, page_dir, opened_file):
        self.scenario, self.lines, self.status = scenario, lines, status
        self.run_dir, self.page_dir, self.opened_file = run_dir, page_dir, opened_file
        self.calls = [line for line in lines if "call" in line]
        self.failures = []

    def fail(self, text):
        self.failures.append(text)

    def clean(self):
        for line in self.lines:
            for key in ("unexpected", "step_failed", "script_error", "post_failed", "no_view"):
                if key in line:
                    self.fail(f"{key}: {json.dumps(line)}")
            if line.get("tid_ui") is False:
                self.fail(f"called from another thread: {json.dumps(line)}")
            if line.get("outstanding"):
                self.fail(f"the host kept runtime objects: {line['outstanding']}")
        if os.path.exists(os.path.join(self.run_dir, "box_missing")):
            self.fail("a message box the scenario expects did not appear")
        if self.scenario.get("steps_done", True) and not any("steps_done" in line for line in self.lines):
            self.fail("the script did not run to its end")

    def calls_in_order(self, wanted):
        at = 0
        for item in wanted:
            item = {"call": item} if isinstance(item, str) else item
            while at < len(self.calls) and not (self.calls[at]["call"] == item["call"] and
                                                subset(self.calls[at].get("args", {}), item.get("args", {}))):
                at += 1
            if at == len(self.calls):
                self.fail(f"not called in order: {json.dumps(item)}")
                return
            at += 1

    def count(self, wanted):
        found = sum(1 for call in self.calls if call["call"] == wanted["call"])
        if found != wanted["times"]:
            self.fail(f"{wanted['call']} called {found} times, not {wanted['times']}")

    def logged_in_order(self, wanted):
        at = 0
        for item in wanted:
            while at < len(self.lines) and not subset(self.lines[at], item):
                at += 1
            if at == len(self.lines):
                self.fail(f"not logged in order: {json.dumps(item)}")
                return
            at += 1

    def script(self, pieces):
        for call in self.calls:
            if call["call"] == "ICoreWebView2::ExecuteScript":
                text = call["args"].get("script", "")
                if all(piece in text for piece in pieces):
                    return
        self.fail(f"no script holds all of {pieces}")

    def none_after(self, wanted):
        """No script holding `none` once a script holding `first` ran
        (events of a scan after its end would reach a page that moved on)."""
        scripts = [call["args"].get("script", "") for call in self.calls
                   if call["call"] == "ICoreWebView2::ExecuteScript"]
        firsts = [i for i, text in enumerate(scripts) if wanted["first"] in text]
        if not firsts:
            self.fail(f"no script holds {wanted['first']}")
        elif any(wanted["none"] in text for text in scripts[firsts[0] + 1:]):
            self.fail(f"{wanted['none']} after {wanted['first']}")

    def outstanding_empty(self, _):
        created = [i for i, line in enumerate(self.lines)
                   if line.get("call") == "CreateCoreWebView2EnvironmentWithOptions"]
        after = created[-1] if created else -1
        if not any("outstanding" in line for line in self.lines[after + 1:]):
            self.fail("the host never let the runtime go (no outstanding line)")

    def opened(self, wanted):
        # Each link is written by a cmd started for it, which a loaded machine
        # may start late: the file is read until it holds as many lines as
        # wanted (or 30 s pass). The order of two such starts is not the
        # host's to keep.
        deadline = time.monotonic() + 30
        while True:
            try:
                with open(self.opened_file, encoding="utf-8", errors="replace") as opened:
                    got = [line.strip() for line in opened if line.strip()]
            except FileNotFoundError:
                got = []
            if len(got) >= len(wanted) or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        if sorted(got) != sorted(wanted):
            self.fail(f"links opened: {got}, not {wanted}")

    def file_exists(self, name):
        if not os.path.isfile(os.path.join(self.run_dir, "tree", *name.split("/"))):
            self.fail(f"the fixture's {name} is gone")

    def user_data_folder(self, wanted):
        """The folder the host gave the runtime ends with `ends_with` (the
        path's separators as Windows writes them)."""
        folders = [call.get("args", {}).get("user_data_folder") for call in self.calls
                   if call["call"] == "CreateCoreWebView2EnvironmentWithOptions"]
        if not folders:
            self.fail("no environment was created")
        for folder in folders:
            if not isinstance(folder, str) or not folder.endswith(wanted["ends_with"]):
                self.fail(f"user data folder {folder!r} does not end with {wanted['ends_with']!r}")

    def probe(self, wanted):
        """What ready_probe printed, line by line."""
        try:
            with open(os.path.join(self.run_dir, "stdout"), encoding="utf-8", errors="replace") as printed:
                got = [line.strip() for line in printed if line.strip()]
        except FileNotFoundError:
            got = []
        if got != wanted:
            self.fail(f"the probe printed {got}, not {wanted}")

    def logged_before_ready(self, wanted):
        """The log as it was when the ready event was seen holds `wanted`
        in order: the signal came after them, not before."""
        lines = read_log(os.path.join(self.run_dir, "log.jsonl.at-ready"))
        if lines is None:
            self.fail("no copy of the log from the moment the event was set")
            return
        whole = self.lines
        self.lines = lines
        try:
            self.logged_in_order(wanted)
        finally:
            self.lines = whole

    def marker_kept(self, _):
        """The file the harness put in the first copy's cache folder
        outlived the second copy's start."""
        try:
            with open(os.path.join(self.run_dir, "marker_path"), encoding="utf-8") as named:
                marker = named.read().strip()
        except FileNotFoundError:
            self.fail("the harness placed no marker")
            return
        if not os.path.isfile(marker):
            self.fail(f"the first copy's {marker} is gone")

    def second(self, _):
        """The second copy's own run, judged by its own `expect`."""
        second_dir = os.path.join(self.run_dir, "second")
        try:
            with open(os.path.join(second_dir, "status"), encoding="utf-8") as status:
                code = int(status.read().strip())
        except (FileNotFoundError, ValueError):
            self.fail("the second copy never ran")
            return
        with open(os.path.join(second_dir, "script.json"), encoding="utf-8") as source:
            scenario = json.load(source)
        lines = read_log(os.path.join(second_dir, "log.jsonl"))
        if lines is None:
            lines = [{"unexpected": "no log: the stand-in never ran"}]
        judge = Judge(scenario, lines, code, second_dir, self.page_dir, self.opened_file)
        for failure in judge.run():
            self.fail(f"second copy: {failure}")

    def assets(self, _):
        responses = {line["response"]: line for line in self.lines if "response" in line}
        names = page_assets(self.page_dir)
        for name in names + [""]:
            uri = ORIGIN + name
            if uri not in responses:
                self.fail(f"{uri} was not asked for")
                continue
            self.asset(uri, responses[uri], name or "index.html")
        for uri, line in responses.items():
            path = uri[len(ORIGIN):].split("?")[0].split("#")[0] if uri.startswith(ORIGIN) else None
            if path is None or (path not in names and path != ""):
                if line.get("status") != 404 or line.get("headers", {}).get("Content-Type") != "text/plain":
                    self.fail(f"{uri}: {line.get('status')} {line.get('headers')}, not a plain 404")

    def asset(self, uri, line, name):
        with open(os.path.join(self.page_dir, name), "rb") as source:
            body = source.read()
        headers = line.get("headers", {})
        media = MEDIA_TYPES.get(os.path.splitext(name)[1])
        problems = []
        if line.get("status") != 200:
            problems.append(f"status {line.get('status')}")
        if line.get("body_sha256") != hashlib.sha256(body).hexdigest() or line.get("body_len") != len(body):
            problems.append("not the page's bytes")
        if headers.get("Content-Type") != media:
            problems.append(f"Content-Type {headers.get('Content-Type')}, not {media}")
        if headers.get("X-Content-Type-Options") != "nosniff":
            problems.append("no X-Content-Type-Options: nosniff")
        if headers.get("Cache-Control") != "no-store":
            problems.append("no Cache-Control: no-store")
        policy = headers.get("Content-Security-Policy")
        if media == "text/html":
            if not policy or "script-src" not in policy and "default-src" not in policy:
                problems.append(f"the document's Content-Security-Policy is {policy!r}")
        elif policy is not None:
            problems.append("a policy on a non-document")
        if problems:
            self.fail(f"{uri}: " + "; ".join(problems))

    def run(self):
        self.clean()
        for item in self.scenario.get("expect", []):
            for key, value in item.items():
                if key == "status":
                    if self.status != value:
                        self.fail(f"exit status {self.status}, not {value}")
                elif key == "absent":
                    if any(call["call"] == value for call in self.calls):
                        self.fail(f"called, but must not be: {value}")
                else:
                    getattr(self, key)(value)
        return self.failures


def read_log(path):
    """The log's lines, or None when there is no log."""
    lines = []
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            for number, text in enumerate(log, 1):
                try:
                    lines.append(json.loads(text))
                except ValueError:
                    lines.append({"unexpected": f"log line {number} is not JSON"})
    except FileNotFoundError:
        return None
    return lines


def check(scenario_path, run_dir, status, page_dir, opened_file):
    with open(os.path.join(run_dir, "script.json"), encoding="utf-8") as source:
        scenario = json.load(source)
    lines = read_log(os.path.join(run_dir, "log.jsonl"))
    if lines is None:
        lines = [{"unexpected": "no log: the stand-in never ran"}]
    failures = Judge(scenario, lines, int(status), run_dir, page_dir, opened_file).run()
    name = os.path.basename(scenario_path)
    for failure in failures:
        print(f"{name}: {failure}")
    print(f"{name}: {'passed' if not failures else 'FAILED'}")
    return 1 if failures else 0


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "prepare":
        prepare(*sys.argv[2:])
        return 0
    if len(sys.argv) == 7 and sys.argv[1] == "check":
        return check(*sys.argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
