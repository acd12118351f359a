#!/usr/bin/env python3
"""The real quillmoor-serve, asked to stop (SIGTERM) just after a command that
could be stuck in the system (reading a scan file that is a FIFO nobody
writes, where an open() would never return), has answered that command (503
when it was still waiting, or the command's own refusal of the FIFO) and is
gone within a few seconds with the code of a requested stop.

Usage: stop_with_stuck_command.py PROGRAM CONTRACT_JSON
"""
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile

# Generous bounds for "it happened"; nothing here measures speed.
START_BOUND = 30
END_BOUND = 10
STOPPED_EXIT = 0


def fail(text):
    print("stop_with_stuck_command: " + text, file=sys.stderr)
    sys.exit(1)


def main():
    program, contract = sys.argv[1], sys.argv[2]
    with open(contract, encoding="utf-8") as f:
        commands = json.load(f)["commands"]
    command = "open_scan_file"
    if command not in commands:
        fail(command + " is no longer a command of the contract")

    with tempfile.TemporaryDirectory() as work:
        fifo = os.path.join(work, "never-written.fifo")
        os.mkfifo(fifo)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        server = subprocess.Popen([program, "--no-open", work], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=env, text=True)
        try:
            ready, _, _ = select.select([server.stdout], [], [], START_BOUND)
            line = server.stdout.readline() if ready else ""
            found = re.match(r"Open http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32,})&paths=posix$", line.strip())
            if not found:
                fail("no address printed: %r" % line)
            port, token = int(found.group(1)), found.group(2)

            body = json.dumps({"kind": "invoke", "command": command, "args": {"path": fifo}}).encode()
            head = ("POST /bridge HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\n"
                    "X-Quillmoor-Token: %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" %
                    (port, port, token, len(body))).encode()
            client = socket.create_connection(("127.0.0.1", port), timeout=END_BOUND)
            client.sendall(head + body)
            # Give the command time to reach open(); the outcome is the same if it has not.
            select.select([client], [], [], 0.5)

            server.send_signal(signal.SIGTERM)
            try:
                code = server.wait(timeout=END_BOUND)
            except subprocess.TimeoutExpired:
                fail("still running %d s after SIGTERM" % END_BOUND)
            if code != STOPPED_EXIT:
                fail("ended with %d, not %d; stderr: %s" % (code, STOPPED_EXIT, server.stderr.read()))
            answer = b""
            try:
                while chunk := client.recv(4096):
                    answer += chunk
            except OSError:
                pass
            if not answer.startswith(b"HTTP/1.1 503") and not answer.startswith(b"HTTP/1.1 200"):
                fail("the waiting command was answered %r" % answer[:200])
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
    print("stop_with_stuck_command: ended with %d; the command was answered %r" % (STOPPED_EXIT, answer[:12]))


main()
