#!/usr/bin/env python3
"""Load on quillmoor-serve: what a legitimate page gets while hostile
clients hold the server, and what those clients cost it.

    bench/serve/load.py --server PATH --tree DIR [--quick] [--phases NAME,...]
    bench/serve/load.py --self-check
    bench/serve/load.py --make-small-tree DIR

Starts the server (`--no-open --port P DIR` on a free loopback port), reads
the token from the address it prints, scans DIR the way the page does
(events channel first, then the scan's start, then its end event) and runs
each phase with a legitimate request every 100 ms throughout, whose longest
gap without an answer is reported beside every figure:

  idle      get_view latency of the scanned root, nobody else connected
  rps       get_view requests per second, a few keep-alive clients
  slow+ws   the latency again under 500 slow clients (one header line every
            3 s, never finishing the head, reconnecting when closed) and 200
            event channels that never read, held 35 s with the requests
            spread over it
  slow+wsr  the same with channels that read (and answer pings)
  body-cl   peak memory above idle during a 100 MB body (Content-Length)
  body-ch   the same body, chunked
  hdr-1     peak memory during a 10 MB header flood on one connection
  hdr-50    the same flood on 50 connections at once

Peak memory comes from the server's VmHWM, reset before each phase through
/proc/PID/clear_refs, and from VmRSS sampled every 50 ms. Each phase stops
after 60 s at most and the whole run after 10 minutes.

A server still on the old transport (it prints `/?token=`; cookie and
Server-Sent Events) is measured too: its event channels are event streams.

Standard library only. The names the page and the core share come from
contract/wire.json.
"""
import argparse
import asyncio
import base64
import hashlib
import http.client
import json
import os
import random
import re
import resource
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

with open(os.path.join(ROOT, "contract", "wire.json"), encoding="utf-8") as contract_file:
    WIRE = json.load(contract_file)


def command(name):
    if name not in WIRE["commands"]:
        raise SystemExit(f"load.py: the contract has no command {name}")
    return name


def record_key(record, key):
    if key not in WIRE["records"][record]:
        raise SystemExit(f"load.py: the contract's {record} record has no key {key}")
    return key


INVOKE = WIRE["envelope_kinds"][WIRE["envelope_kinds"].index("invoke")]
SCAN_DONE = WIRE["events"]["scan_done"]
VIEW_DEPTH = WIRE["limits"]["view_depth"]["value"]
GET_VIEW = command("get_view")
START_SCAN = command("start_scan")
INITIAL_PATH = command("initial_path")
DONE_PATH, DONE_FILES, DONE_DIRS, DONE_MS, DONE_SCAN = (record_key("scan_done", k) for k in ("path", "files", "dirs", "ms", "scan"))

MIB = 1024 * 1024
PHASE_CAP_S = 60.0
RUN_CAP_S = 600.0
# A legitimate request not answered within this long counts as unanswered.
REQUEST_TIMEOUT_S = 5.0
MONITOR_EVERY_S = 0.1
SAMPLE_EVERY_S = 0.05
GOAL_P99_MS = 50.0
GOAL_MEMORY_MIB = 64.0
# "Never stops answering": every monitor request answered, none later than this.
GOAL_GAP_MS = 1000.0

# ---------------------------------------------------------------------------
# WebSocket handshake and framing (RFC 6455), client side.

WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
OP_CONT, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0x0, 0x1, 0x2, 0x8, 0x9, 0xA


def ws_accept(key):
    return base64.b64encode(hashlib.sha1(key.encode("ascii") + WS_GUID).digest()).decode("ascii")


def ws_frame(opcode, payload, mask=None, fin=True):
    """One frame. A client's frames are always masked (mask: 4 bytes, random
    when None); `mask=b""` makes an unmasked frame, as a server sends."""
    if mask is None:
        mask = os.urandom(4)
    head = bytearray([(0x80 if fin else 0) | opcode])
    flag = 0x80 if mask else 0
    n = len(payload)
    if n < 126:
        head.append(flag | n)
    elif n < 1 << 16:
        head.append(flag | 126)
        head += struct.pack("!H", n)
    else:
        head.append(flag | 127)
        head += struct.pack("!Q", n)
    if not mask:
        return bytes(head) + payload
    return bytes(head) + mask + bytes(b ^ mask[i & 3] for i, b in enumerate(payload))


def ws_parse(data):
    """(fin, opcode, payload, bytes used) of the first frame in `data`, or None
    while it is incomplete."""
    if len(data) < 2:
        return None
    fin, opcode = bool(data[0] & 0x80), data[0] & 0x0F
    masked, n = bool(data[1] & 0x80), data[1] & 0x7F
    at = 2
    if n == 126:
        if len(data) < 4:
            return None
        n, at = struct.unpack("!H", data[2:4])[0], 4
    elif n == 127:
        if len(data) < 10:
            return None
        n, at = struct.unpack("!Q", data[2:10])[0], 10
    mask = b""
    if masked:
        if len(data) < at + 4:
            return None
        mask, at = data[at:at + 4], at + 4
    if len(data) < at + n:
        return None
    payload = data[at:at + n]
    if masked:
        payload = bytes(b ^ mask[i & 3] for i, b in enumerate(payload))
    return fin, opcode, payload, at + n


async def ws_read_frame(reader):
    head = await reader.readexactly(2)
    n = head[1] & 0x7F
    extra = b""
    if n == 126:
        extra = await reader.readexactly(2)
    elif n == 127:
        extra = await reader.readexactly(8)
    if n >= 126:
        n = int.from_bytes(extra, "big")
    mask = await reader.readexactly(4) if head[1] & 0x80 else b""
    payload = await reader.readexactly(n)
    fin, opcode, payload, _ = ws_parse(head + extra + mask + payload)
    return fin, opcode, payload


async def ws_next_message(reader, writer):
    """The next text or binary message; answers pings on the way. None once
    the server closes."""
    parts = []
    while True:
        fin, opcode, payload = await ws_read_frame(reader)
        if opcode == OP_PING:
            writer.write(ws_frame(OP_PONG, payload))
            continue
        if opcode == OP_PONG:
            continue
        if opcode == OP_CLOSE:
            writer.write(ws_frame(OP_CLOSE, payload[:2]))
            return None
        parts.append(payload)
        if fin:
            return b"".join(parts)


def self_check():
    """The framing and the handshake against the worked examples of RFC 6455
    (sections 1.3 and 5.7), and a round trip of every length class."""
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got!r}, want {want!r}")

    expect("accept key", ws_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")
    expect("unmasked Hello", ws_frame(OP_TEXT, b"Hello", mask=b""), bytes.fromhex("810548656c6c6f"))
    expect("masked Hello", ws_frame(OP_TEXT, b"Hello", mask=bytes.fromhex("37fa213d")),
           bytes.fromhex("818537fa213d7f9f4d5158"))
    expect("fragment Hel", ws_frame(OP_TEXT, b"Hel", mask=b"", fin=False), bytes.fromhex("010348656c"))
    expect("continuation lo", ws_frame(OP_CONT, b"lo", mask=b""), bytes.fromhex("80026c6f"))
    expect("ping", ws_frame(OP_PING, b"Hello", mask=b""), bytes.fromhex("890548656c6c6f"))
    expect("256-byte head", ws_frame(OP_BINARY, bytes(256), mask=b"")[:4], bytes.fromhex("827e0100"))
    expect("64 KiB head", ws_frame(OP_BINARY, bytes(65536), mask=b"")[:10], bytes.fromhex("827f0000000000010000"))
    expect("masked Hello parsed", ws_parse(bytes.fromhex("818537fa213d7f9f4d5158")), (True, OP_TEXT, b"Hello", 11))
    for n in (0, 1, 125, 126, 65535, 65536, 70000):
        payload = os.urandom(n)
        for mask in (b"", None):
            frame = ws_frame(OP_BINARY, payload, mask=mask)
            expect(f"round trip of {n} bytes, masked={mask != b''}", ws_parse(frame), (True, OP_BINARY, payload, len(frame)))
            expect(f"{n} bytes cut short", ws_parse(frame[:-1]), None)

    async def through_a_stream():
        reader = asyncio.StreamReader()
        reader.feed_data(ws_frame(OP_TEXT, b"Hel", mask=b"", fin=False) + ws_frame(OP_PING, b"p", mask=b"")
                         + ws_frame(OP_CONT, b"lo", mask=b"") + ws_frame(OP_CLOSE, b"\x03\xe8", mask=b""))
        sent = []

        class Writer:
            def write(self, data):
                sent.append(data)

        first = await ws_next_message(reader, Writer())
        second = await ws_next_message(reader, Writer())
        return first, second, [ws_parse(frame)[1:3] for frame in sent]

    expect("stream: message around a ping, then close", asyncio.run(through_a_stream()),
           (b"Hello", None, [(OP_PONG, b"p"), (OP_CLOSE, b"\x03\xe8")]))
    for failure in failures:
        print("FAIL", failure)
    print("self-check:", "failed" if failures else "passed")
    return 1 if failures else 0


# ---------------------------------------------------------------------------
# The server under measurement.

def end_with_parent():
    """In the server's child before exec: the server ends when this script
    does, however it ends (a killed benchmark leaves no server behind)."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL
    except (OSError, AttributeError):
        pass


ADDRESS_LINE = re.compile(r"Open (http://127\.0\.0\.1:(\d+)/)(?:#token=([0-9a-f]+)&paths=(\w+)|\?token=([0-9a-f]+))")


class Server:
    def __init__(self, exe, tree, port, log_dir):
        self.exe, self.tree, self.port = exe, tree, port
        self.log_path = os.path.join(log_dir, "server.log")
        self.proc = None
        self.token = None
        self.legacy = False

    def start(self, wait_s=20.0):
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([self.exe, "--no-open", "--port", str(self.port), self.tree],
                                     stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL,
                                     preexec_fn=end_with_parent)
        lines = []
        found = threading.Event()

        def drain():
            for raw in self.proc.stdout:
                line = raw.decode("utf-8", "replace")
                lines.append(line)
                log.write(raw)
                log.flush()
                if ADDRESS_LINE.search(line):
                    found.set()
            found.set()

        threading.Thread(target=drain, daemon=True).start()
        if not found.wait(wait_s):
            raise SystemExit(f"load.py: the server printed no address within {wait_s:.0f} s; see {self.log_path}")
        match = next((m for m in map(ADDRESS_LINE.search, lines) if m), None)
        if match is None:
            raise SystemExit(f"load.py: the server ended without printing its address; see {self.log_path}")
        if int(match.group(2)) != self.port:
            raise SystemExit(f"load.py: the server printed port {match.group(2)}, asked for {self.port}")
        self.legacy = match.group(5) is not None
        self.token = match.group(5) if self.legacy else match.group(3)

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if not self.alive():
            return
        self.proc.send_signal(2)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    @property
    def host(self):
        return f"127.0.0.1:{self.port}"

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.port}"

    def auth(self):
        if self.legacy:
            return {"Cookie": f"quillmoor-{self.port}={self.token}"}
        return {"X-Quillmoor-Token": self.token}

    def headers(self, post=False):
        headers = {"Host": self.host, **self.auth()}
        if post:
            headers["Origin"] = self.origin
            headers["Content-Type"] = "application/json"
        return headers

    def memory(self):
        """(VmRSS, VmHWM) in bytes."""
        values = {}
        with open(f"/proc/{self.proc.pid}/status", encoding="ascii") as status:
            for line in status:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(rest.split()[0]) * 1024
        return values.get("VmRSS", 0), values.get("VmHWM", 0)

    def reset_peak(self):
        try:
            with open(f"/proc/{self.proc.pid}/clear_refs", "w", encoding="ascii") as clear:
                clear.write("5")
            return True
        except OSError:
            return False


class Connection(http.client.HTTPConnection):
    """A client connection as a browser's: Nagle off, so a request's head and
    body, written apart, are not held for the delayed ACK of a kept-alive
    connection (which would cap each client at ~25 requests a second)."""

    def connect(self):
        super().connect()
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


def connection(server, timeout=REQUEST_TIMEOUT_S):
    return Connection("127.0.0.1", server.port, timeout=timeout)


class BridgeError(Exception):
    pass


def invoke(server, name, args, conn=None, timeout=REQUEST_TIMEOUT_S, raw=False):
    """One command through POST /bridge; on `conn` (kept alive) or a fresh
    connection closed afterwards."""
    body = json.dumps({"kind": INVOKE, "command": name, "args": args}).encode()
    own = conn is None
    if own:
        conn = connection(server, timeout)
    try:
        conn.request("POST", "/bridge", body, server.headers(post=True))
        response = conn.getresponse()
        data = response.read()
        if response.status != 200:
            raise BridgeError(f"{response.status} {data[:200]!r}")
        if raw:
            if not data.startswith(b'{"ok"'):
                raise BridgeError(f"not an answer: {data[:200]!r}")
            return data
        answer = json.loads(data)
        if "err" in answer:
            raise BridgeError(str(answer["err"]))
        return answer.get("ok")
    finally:
        if own:
            conn.close()


# ---------------------------------------------------------------------------
# Event channels: a WebSocket on the new transport, an event stream on the old.


async def open_events(server, rcvbuf=None, timeout=10.0):
    """(reader, writer) of an open events channel, its head already read."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.setblocking(False)
    try:
        await asyncio.wait_for(asyncio.get_running_loop().sock_connect(sock, ("127.0.0.1", server.port)), timeout)
        reader, writer = await asyncio.open_connection(sock=sock)
    except BaseException:
        sock.close()
        raise
    try:
        if server.legacy:
            head = f"GET /events HTTP/1.1\r\nHost: {server.host}\r\nCookie: {server.auth()['Cookie']}\r\nAccept: text/event-stream\r\n\r\n"
            writer.write(head.encode())
            answer = (await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout)).decode("latin-1")
            if not answer.startswith("HTTP/1.1 200"):
                raise ConnectionError("event stream refused: " + answer.splitlines()[0])
            return reader, writer
        key = base64.b64encode(os.urandom(16)).decode()
        head = (f"GET /events HTTP/1.1\r\nHost: {server.host}\r\nOrigin: {server.origin}\r\nUpgrade: websocket\r\n"
                f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                f"Sec-WebSocket-Protocol: quillmoor, quillmoor-token.{server.token}\r\n\r\n")
        writer.write(head.encode())
        answer = (await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout)).decode("latin-1")
        lines = answer.split("\r\n")
        fields = {k.strip().lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:] if line)}
        if not lines[0].startswith("HTTP/1.1 101"):
            raise ConnectionError("upgrade refused: " + lines[0])
        if fields.get("sec-websocket-accept") != ws_accept(key):
            raise ConnectionError("upgrade answered with a wrong Sec-WebSocket-Accept")
        if fields.get("sec-websocket-protocol") != "quillmoor":
            raise ConnectionError(f"upgrade selected subprotocol {fields.get('sec-websocket-protocol')!r}")
        return reader, writer
    except BaseException:
        writer.close()
        raise


async def sse_next_message(reader, state):
    """The next `data:` payload of a chunked event stream; None at its end."""
    while True:
        while b"\n\n" in state["text"]:
            block, state["text"] = state["text"].split(b"\n\n", 1)
            data = [line[5:].lstrip() for line in block.split(b"\n") if line.startswith(b"data:")]
            if data:
                return b"\n".join(data)
        size_line = await reader.readline()
        if not size_line:
            return None
        size = int(size_line.split(b";")[0].strip() or b"0", 16)
        if size == 0:
            return None
        state["text"] += await reader.readexactly(size)
        await reader.readexactly(2)


async def next_event(server, reader, writer, state):
    if server.legacy:
        return await sse_next_message(reader, state)
    return await ws_next_message(reader, writer)


async def scan(server, deadline):
    """Scans the server's folder as the page does; the scan's end event."""
    try:
        reader, writer = await open_events(server)
    except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError) as error:
        raise SystemExit(f"load.py: no events channel: {error!r}")
    state = {"text": b""}
    try:
        number = 1
        try:
            root = await asyncio.to_thread(invoke, server, INITIAL_PATH, {})
            if not root:
                raise SystemExit("load.py: the server names no folder to scan")
            await asyncio.to_thread(invoke, server, START_SCAN, {"path": root, "scan": number})
        except (OSError, http.client.HTTPException, BridgeError, ValueError) as error:
            raise SystemExit(f"load.py: the server does not answer commands: {error!r}")
        while True:
            message = await asyncio.wait_for(next_event(server, reader, writer, state), max(1.0, deadline - time.monotonic()))
            if message is None:
                raise SystemExit("load.py: the events channel closed during the scan")
            event = json.loads(message)
            if event.get("event") == SCAN_DONE and event["payload"].get(DONE_SCAN, number) == number:
                return event["payload"]
    finally:
        writer.close()


# ---------------------------------------------------------------------------
# Legitimate clients: plain threads with blocking sockets, apart from the
# event loop that drives the attackers, so their figures do not include its
# scheduling.


class Monitor:
    """A legitimate request every 100 ms until stopped; the longest time the
    server went without answering one."""

    def __init__(self, server):
        self.server = server
        self.stop_flag = threading.Event()
        self.answers = []
        self.missed = 0
        self.why = {}
        self.thread = threading.Thread(target=self.run, daemon=True)

    def __enter__(self):
        self.started = time.monotonic()
        self.thread.start()
        return self

    def run(self):
        tick = time.monotonic()
        while not self.stop_flag.is_set():
            try:
                invoke(self.server, INITIAL_PATH, {}, timeout=REQUEST_TIMEOUT_S)
                self.answers.append(time.monotonic())
            except (OSError, http.client.HTTPException, BridgeError, ValueError) as error:
                self.missed += 1
                self.why[type(error).__name__ + (f" {error}"[:40] if isinstance(error, BridgeError) else "")] = True
            tick += MONITOR_EVERY_S
            self.stop_flag.wait(max(0.0, tick - time.monotonic()))
            tick = max(tick, time.monotonic() - MONITOR_EVERY_S)

    def __exit__(self, *exc):
        self.stop_flag.set()
        self.thread.join(REQUEST_TIMEOUT_S + 1)
        self.ended = time.monotonic()
        marks = [self.started] + self.answers + [self.ended]
        self.longest_gap_ms = max(b - a for a, b in zip(marks, marks[1:])) * 1000


class MemorySampler:
    """VmRSS every 50 ms; the phase's peak above the idle RSS measured just
    before it, taking the kernel's own peak too when it could be reset."""

    def __init__(self, server):
        self.server = server
        self.stop_flag = threading.Event()
        self.peak_rss = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def __enter__(self):
        samples = []
        for _ in range(5):
            samples.append(self.server.memory()[0])
            time.sleep(SAMPLE_EVERY_S)
        self.idle = statistics.median(samples)
        self.hwm_reset = self.server.reset_peak()
        self.thread.start()
        return self

    def run(self):
        while not self.stop_flag.is_set() and self.server.alive():
            try:
                self.peak_rss = max(self.peak_rss, self.server.memory()[0])
            except OSError:
                break
            self.stop_flag.wait(SAMPLE_EVERY_S)

    def __exit__(self, *exc):
        self.stop_flag.set()
        self.thread.join()
        peak = self.peak_rss
        if self.hwm_reset and self.server.alive():
            peak = max(peak, self.server.memory()[1])
        self.above_idle_mib = max(0, peak - self.idle) / MIB


def latencies(server, count, deadline, args, spread_s=0.0):
    """`count` get_view requests one after another, each on a new connection
    (a page's request after its keep-alive lapsed), spread evenly over
    `spread_s`: their times in ms and how many went unanswered."""
    times, failed = [], 0
    start_at = time.monotonic()
    for i in range(count):
        wait = start_at + spread_s * i / count - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        if time.monotonic() + REQUEST_TIMEOUT_S > deadline:
            break
        start = time.perf_counter()
        try:
            invoke(server, GET_VIEW, args, raw=True)
            times.append((time.perf_counter() - start) * 1000)
        except (OSError, http.client.HTTPException, BridgeError):
            failed += 1
    return times, failed


def requests_per_second(server, clients, per_client, deadline, args):
    done, failed = [0] * clients, [0] * clients

    def client(i):
        conn = None
        while done[i] < per_client and time.monotonic() < deadline:
            if conn is None:
                conn = connection(server)
            try:
                invoke(server, GET_VIEW, args, conn=conn, raw=True)
                done[i] += 1
            except (OSError, http.client.HTTPException, BridgeError):
                failed[i] += 1
                conn.close()
                conn = None
        if conn is not None:
            conn.close()

    start = time.perf_counter()
    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(done) / (time.perf_counter() - start), sum(done), sum(failed)


# ---------------------------------------------------------------------------
# Attackers, on the event loop.


class Tally(dict):
    def add(self, key, n=1):
        self[key] = self.get(key, 0) + n


async def until(stop, seconds):
    """Waits `seconds` or until `stop` is set; True when stopped."""
    try:
        await asyncio.wait_for(stop.wait(), seconds)
        return True
    except asyncio.TimeoutError:
        return False


async def slow_client(server, stop, tally, index):
    """Sends a request head one line every 3 s and never ends it; comes back
    when the server closes the connection."""
    first = True
    while not stop.is_set():
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", server.port), 5)
        except (OSError, asyncio.TimeoutError):
            tally.add("slow: connect failed")
            if await until(stop, 1.0):
                return
            continue
        tally.add("slow: connections")
        tally.add("slow: live")
        closed = asyncio.ensure_future(reader.read())
        stopped = asyncio.ensure_future(stop.wait())
        try:
            writer.write(f"GET /index.html HTTP/1.1\r\nHost: {server.host}\r\n".encode())
            delay = random.uniform(0, 3) if first else 3.0
            first = False
            line = 0
            while True:
                done, _ = await asyncio.wait({closed, stopped}, timeout=delay)
                if done:
                    break
                line += 1
                writer.write(f"X-Slow-{index}-{line}: {line}\r\n".encode())
                await asyncio.wait_for(writer.drain(), 5)
                delay = 3.0
            if closed.done() and not stopped.done():
                tally.add("slow: closed by server")
        except (OSError, asyncio.TimeoutError):
            tally.add("slow: closed by server")
        finally:
            tally.add("slow: live", -1)
            closed.cancel()
            stopped.cancel()
            writer.close()
        if not stop.is_set() and await until(stop, 0.1):
            return


TCP_CLOSE_WAIT = 8


def peer_closed(writer):
    """Whether the server has closed its side, read from the kernel's TCP state
    (the first byte of struct tcp_info) without reading the stream."""
    sock = writer.get_extra_info("socket")
    if sock is None:
        return True
    try:
        info = sock.getsockopt(socket.IPPROTO_TCP, getattr(socket, "TCP_INFO", 11), 8)
    except OSError:
        return True
    return info[0] == TCP_CLOSE_WAIT or info[0] == 7  # CLOSE_WAIT, or CLOSE after a reset


async def event_channel(server, stop, tally, reads):
    """An open events channel; reads (and answers pings) or never reads a
    byte after the handshake. Reconnects 1 s after it closes, as the page."""
    while not stop.is_set():
        try:
            reader, writer = await open_events(server, rcvbuf=None if reads else 4096)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError) as error:
            tally.add("channels: refused" if isinstance(error, ConnectionError) else "channels: failed")
            if await until(stop, 1.0):
                return
            continue
        tally.add("channels: opened")
        tally.add("channels: live")
        stopped = asyncio.ensure_future(stop.wait())
        try:
            if not reads:
                writer.transport.pause_reading()
                # Reading nothing, it sees a close only in the socket's state.
                while not await until(stop, 1.0):
                    if peer_closed(writer):
                        tally.add("channels: closed by server")
                        break
                continue
            state = {"text": b""}
            while True:
                message = asyncio.ensure_future(next_event(server, reader, writer, state))
                done, _ = await asyncio.wait({message, stopped}, return_when=asyncio.FIRST_COMPLETED)
                if message not in done:
                    message.cancel()
                    break
                if message.exception() is not None or message.result() is None:
                    tally.add("channels: closed by server")
                    break
                tally.add("channels: messages")
        finally:
            tally.add("channels: live", -1)
            stopped.cancel()
            writer.close()
        if await until(stop, 1.0):
            return


async def settle(tally, want, seconds):
    """Waits until the attackers are connected (or `seconds` passed)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end and any(tally.get(k, 0) < n for k, n in want.items()):
        await asyncio.sleep(0.2)


async def stop_all(stop, tasks):
    stop.set()
    _, pending = await asyncio.wait(tasks, timeout=5)
    for task in pending:
        task.cancel()
    if pending:
        await asyncio.wait(pending, timeout=2)


def read_answer_head(chunks):
    text = b"".join(chunks)
    return text.split(b"\r\n", 1)[0].decode("latin-1") if text else ""


async def push(server, head, body_parts, deadline, tally):
    """Sends `head` then each of `body_parts` as fast as the server takes
    them, until it answers, closes or the deadline; reads its answer."""
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", server.port), 5)
    except (OSError, asyncio.TimeoutError):
        tally.add("connect failed")
        return
    answer = []

    async def read_all():
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    return
                if sum(map(len, answer)) < 4096:
                    answer.append(data)
        except OSError:
            return

    reading = asyncio.ensure_future(read_all())
    sent = 0
    try:
        writer.write(head)
        for part in body_parts:
            if reading.done() or time.monotonic() > deadline:
                break
            writer.write(part)
            await asyncio.wait_for(writer.drain(), max(0.1, deadline - time.monotonic()))
            sent += len(part)
            if answer:
                break
        else:
            await asyncio.wait({reading}, timeout=min(5, max(0.1, deadline - time.monotonic())))
    except (OSError, asyncio.TimeoutError):
        pass
    finally:
        if not answer:
            await asyncio.wait({reading}, timeout=min(1, max(0.1, deadline - time.monotonic())))
        reading.cancel()
        writer.close()
    tally.add("bytes written", sent)
    status = read_answer_head(answer) or "closed without an answer"
    tally.add(f"answer: {status[9:] if status.startswith('HTTP/') else status}")


def body_attack(server, size, chunked, deadline, tally):
    block = b"a" * 65536
    framing = "Transfer-Encoding: chunked" if chunked else f"Content-Length: {size}"
    head = (f"POST /bridge HTTP/1.1\r\nHost: {server.host}\r\nOrigin: {server.origin}\r\n"
            f"Content-Type: application/json\r\n{framing}\r\n"
            + "".join(f"{k}: {v}\r\n" for k, v in server.auth().items()) + "\r\n").encode()

    def parts():
        left = size
        while left > 0:
            n = min(left, len(block))
            left -= n
            yield (b"%x\r\n" % n + block[:n] + b"\r\n") if chunked else block[:n]
        if chunked:
            yield b"0\r\n\r\n"

    return push(server, head, parts(), deadline, tally)


def header_flood(server, size, deadline, tally, index):
    head = f"GET /index.html HTTP/1.1\r\nHost: {server.host}\r\n".encode()
    line = b"a" * 1000

    def parts():
        sent, n = 0, 0
        while sent < size:
            batch = b"".join(b"X-Flood-%d-%d: " % (index, n + i) + line + b"\r\n" for i in range(60))
            n += 60
            sent += len(batch)
            yield batch
        yield b"\r\n"

    return push(server, head, parts(), deadline, tally)


# ---------------------------------------------------------------------------
# Phases and the table.


def pct(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(q / 100 * (len(ordered) - 1))))]


class Run:
    def __init__(self, server, args, run_deadline):
        self.server, self.args = server, args
        self.rows = []
        self.quick = args.quick
        self.view_args = None
        self.idle_p99 = None
        self.run_deadline = run_deadline

    def phase_deadline(self):
        return min(time.monotonic() + PHASE_CAP_S, self.run_deadline)

    def row(self, phase, figure, goal, met, monitor, note=""):
        gap = f"{monitor.longest_gap_ms:.0f} ms, {monitor.missed} missed" if monitor else "-"
        if monitor and monitor.why:
            gap += " (" + "; ".join(monitor.why) + ")"
        answered = monitor is not None and monitor.missed == 0 and monitor.longest_gap_ms <= GOAL_GAP_MS
        self.rows.append((phase, figure, goal, met, gap, "yes" if answered else "NO", note))
        print(f"  {phase}: {figure}  (longest gap {gap}) {note}", flush=True)

    def counts(self):
        n = self.args
        if self.quick:
            return dict(requests=60, slow=100, channels=40, rps_clients=2, rps_each=100, flood_conns=10, hold_s=12)
        return dict(requests=n.requests, slow=n.slow, channels=n.channels, rps_clients=n.rps_clients,
                    rps_each=n.rps_each, flood_conns=50, hold_s=n.hold)

    async def idle(self):
        c = self.counts()
        with Monitor(self.server) as monitor:
            times, failed = await asyncio.to_thread(latencies, self.server, c["requests"], self.phase_deadline(), self.view_args)
        if times:
            self.idle_p99 = pct(times, 99)
        self.row("get_view, no load", self.latency_figure(times, failed, c["requests"]), "-", "-", monitor)

    def latency_figure(self, times, failed, wanted):
        if not times:
            return f"no answer ({failed} failed)"
        text = f"p50 {pct(times, 50):.1f} ms, p99 {pct(times, 99):.1f} ms ({len(times)}/{wanted} answered"
        return text + (f", {failed} failed)" if failed else ")")

    async def rps(self):
        c = self.counts()
        with Monitor(self.server) as monitor:
            rate, done, failed = await asyncio.to_thread(requests_per_second, self.server, c["rps_clients"], c["rps_each"],
                                                         self.phase_deadline(), self.view_args)
        self.row(f"get_view/s, {c['rps_clients']} keep-alive clients", f"{rate:.0f}/s ({done} answered, {failed} failed)",
                 "-", "-", monitor)

    async def under_load(self, reads):
        c = self.counts()
        deadline = self.phase_deadline()
        stop, tally = asyncio.Event(), Tally()
        kind = "event streams" if self.server.legacy else "WebSockets"
        label = f"{c['slow']} slow + {c['channels']} {kind} {'reading' if reads else 'never reading'}"
        with Monitor(self.server) as monitor:
            tasks = [asyncio.ensure_future(slow_client(self.server, stop, tally, i)) for i in range(c["slow"])]
            tasks += [asyncio.ensure_future(event_channel(self.server, stop, tally, reads)) for _ in range(c["channels"])]
            await settle(tally, {"slow: live": c["slow"], "channels: live": c["channels"]}, 15)
            connected = f"{tally.get('slow: live', 0)} slow and {tally.get('channels: live', 0)} channels connected"
            # The load is held long enough for the server's own timeouts on
            # unfinished heads to close slow clients, which then come back.
            spread = max(0.0, min(c["hold_s"], deadline - 7 - REQUEST_TIMEOUT_S - time.monotonic()))
            times, failed = await asyncio.to_thread(latencies, self.server, c["requests"], deadline - 7, self.view_args,
                                                    spread)
            await stop_all(stop, tasks)
        met = "NO"
        figure = self.latency_figure(times, failed, c["requests"])
        if times and self.idle_p99:
            figure += f", p99 x{pct(times, 99) / self.idle_p99:.1f} of no load"
        if times:
            met = "yes" if pct(times, 99) < GOAL_P99_MS and not failed else "NO"
        note = connected + "; " + ", ".join(f"{k} {v}" for k, v in sorted(tally.items()) if not k.endswith("live"))
        self.row(f"get_view under {label}", figure, f"p99 < {GOAL_P99_MS:.0f} ms", met, monitor, note)

    async def memory(self, label, make_attacks):
        deadline = self.phase_deadline()
        tally = Tally()
        with Monitor(self.server) as monitor:
            with MemorySampler(self.server) as memory:
                await asyncio.gather(*make_attacks(deadline - 3, tally))
        alive = self.server.alive()
        figure = f"{memory.above_idle_mib:.1f} MiB above idle ({memory.idle / MIB:.0f} MiB)"
        met = "yes" if memory.above_idle_mib < GOAL_MEMORY_MIB and alive else "NO"
        note = ("" if alive else "SERVER DIED; ") + ", ".join(
            f"{k} {v / MIB:.1f} MiB" if k == "bytes written" else f"{k} x{v}" for k, v in sorted(tally.items()))
        self.row(label, figure, f"< {GOAL_MEMORY_MIB:.0f} MiB above idle", met, monitor, note)

    async def body(self, chunked):
        size = 100 * 1000 * 1000
        await self.memory(f"100 MB body, {'chunked' if chunked else 'Content-Length'}",
                          lambda d, t: [body_attack(self.server, size, chunked, d, t)])

    async def flood(self, connections):
        size = 10 * 1000 * 1000
        await self.memory(f"10 MB header flood x{connections} connection{'s' if connections > 1 else ''}",
                          lambda d, t: [header_flood(self.server, size, d, t, i) for i in range(connections)])

    def phases(self):
        c = self.counts()
        return {
            "idle": self.idle,
            "rps": self.rps,
            "slow+ws": lambda: self.under_load(False),
            "slow+wsr": lambda: self.under_load(True),
            "body-cl": lambda: self.body(False),
            "body-ch": lambda: self.body(True),
            "hdr-1": lambda: self.flood(1),
            "hdr-50": lambda: self.flood(c["flood_conns"]),
        }

    async def run(self, wanted):
        phases = self.phases()
        for name in wanted:
            if not self.server.alive():
                self.rows.append((name, "not run: the server is gone", "-", "-", "-", "NO", ""))
                continue
            if self.run_deadline - time.monotonic() < 10:
                self.rows.append((name, "not run: the run's 10 minutes are spent", "-", "-", "-", "-", ""))
                continue
            print(f"phase {name} ...", flush=True)
            try:
                await asyncio.wait_for(phases[name](), PHASE_CAP_S + 15)
            except asyncio.TimeoutError:
                self.rows.append((name, "stopped at the phase's cap", "-", "NO", "-", "-", ""))
            # Lets the server drop what the phase left before the next idle
            # sample, and waits for it to answer again, so a phase is not
            # charged with the one before it.
            await asyncio.sleep(1.0)
            recovered = await asyncio.to_thread(self.recover, 20.0)
            if recovered is None:
                self.rows.append((name + " (after)", "no answer for 20 s after the phase", "-", "NO", "-", "NO", ""))
            elif recovered > 1.0:
                self.rows.append((name + " (after)", f"answered again {recovered:.1f} s after the phase", "-", "-", "-", "-", ""))

    def recover(self, seconds):
        """Seconds until the server answers a legitimate request; None if it
        does not within `seconds`."""
        start = time.monotonic()
        while time.monotonic() - start < seconds and self.server.alive():
            try:
                invoke(self.server, INITIAL_PATH, {}, timeout=max(0.5, seconds - (time.monotonic() - start)))
                return time.monotonic() - start
            except (OSError, http.client.HTTPException, BridgeError, ValueError):
                time.sleep(MONITOR_EVERY_S)
        return None

    def table(self, machine, scan_line):
        print()
        print(f"## quillmoor-serve under load: {machine}")
        print(scan_line)
        print()
        print("| phase | figure | goal | met | longest gap between answers (missed) | kept answering | notes |")
        print("|---|---|---|---|---|---|---|")
        for row in self.rows:
            print("| " + " | ".join(row) + " |")
        print()
        print(f"Kept answering: a legitimate request every {MONITOR_EVERY_S * 1000:.0f} ms throughout the phase, every one "
              f"answered within {REQUEST_TIMEOUT_S:.0f} s and no gap over {GOAL_GAP_MS:.0f} ms.")


def machine_line():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            model = next(line.split(":", 1)[1].strip() for line in info if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return f"{os.cpu_count()} CPUs ({model})"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def raise_descriptor_limit(need):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    target = hard if hard == resource.RLIM_INFINITY else min(hard, max(soft, need))
    if soft < target:
        resource.setrlimit(resource.RLIMIT_NOFILE, (target, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def make_small_tree(path):
    """About 10,000 entries: 400 folders of 24 sparse files, two levels."""
    if os.path.exists(path):
        return
    work = path + ".partial"
    shutil.rmtree(work, ignore_errors=True)
    rng = random.Random(7)
    for top in range(20):
        for sub in range(20):
            folder = os.path.join(work, f"dir_{top}", f"sub_{sub}")
            os.makedirs(folder)
            for i in range(24):
                with open(os.path.join(folder, f"file_{i}.bin"), "wb") as f:
                    f.truncate(rng.randrange(1 << 20) << rng.randrange(8))
    os.rename(work, path)


async def main_async(args):
    run_deadline = time.monotonic() + RUN_CAP_S
    raise_descriptor_limit(args.slow + args.channels + 200)
    log_dir = tempfile.mkdtemp(prefix="quillmoor-serve-bench.")
    server = Server(args.server, args.tree, args.port or free_port(), log_dir)
    server.start()
    try:
        print(f"server: {args.server} on port {server.port}, "
              f"{'old transport (cookie, event streams)' if server.legacy else 'token header, WebSocket events'}", flush=True)
        print(f"scanning {args.tree} ...", flush=True)
        done = await scan(server, min(time.monotonic() + 180, run_deadline))
        scan_line = (f"Tree: {args.tree}, {done[DONE_FILES] + done[DONE_DIRS]:,} entries, scanned in {done[DONE_MS]} ms; "
                     f"get_view of its root, depth {VIEW_DEPTH}.")
        run = Run(server, args, run_deadline)
        run.view_args = {"path": done[DONE_PATH], "depth": VIEW_DEPTH}
        answer = await asyncio.to_thread(invoke, server, GET_VIEW, run.view_args, None, REQUEST_TIMEOUT_S, True)
        scan_line += f" Its answer is {len(answer):,} bytes."
        wanted = args.phases.split(",") if args.phases else list(run.phases())
        unknown = set(wanted) - set(run.phases())
        if unknown:
            raise SystemExit(f"load.py: unknown phases: {', '.join(sorted(unknown))}")
        await run.run(wanted)
        run.table(machine_line(), scan_line)
        if not server.alive():
            print(f"The server ended during the run (exit {server.proc.returncode}); see {server.log_path}")
    finally:
        server.stop()
    shutil.rmtree(log_dir, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--server", default=os.path.join(ROOT, "build/release/app/serve/quillmoor-serve"))
    ap.add_argument("--tree", help="the folder to scan and view")
    ap.add_argument("--port", type=int, default=0, help="default: a free one")
    ap.add_argument("--quick", action="store_true", help="fewer clients and requests (give a small tree)")
    ap.add_argument("--phases", help="comma-separated subset: idle,rps,slow+ws,slow+wsr,body-cl,body-ch,hdr-1,hdr-50")
    ap.add_argument("--requests", type=int, default=300, help="legitimate get_view requests per latency phase")
    ap.add_argument("--slow", type=int, default=500, help="slow clients")
    ap.add_argument("--channels", type=int, default=200, help="event channels")
    ap.add_argument("--hold", type=float, default=35.0,
                    help="seconds the latency phases under load last (their requests spread over it)")
    ap.add_argument("--rps-clients", type=int, default=4)
    ap.add_argument("--rps-each", type=int, default=500, help="requests per keep-alive client")
    ap.add_argument("--self-check", action="store_true", help="check the WebSocket framing and exit")
    ap.add_argument("--make-small-tree", metavar="DIR", help="make the small tree for --quick and exit")
    args = ap.parse_args()
    if args.self_check:
        sys.exit(self_check())
    if args.make_small_tree:
        make_small_tree(args.make_small_tree)
        return
    if not args.tree:
        ap.error("--tree is needed")
    if not os.access(args.server, os.X_OK):
        sys.exit(f"load.py: no server at {args.server}; build it (cmake --build build/release --target quillmoor-serve)")
    if "idle" not in (args.phases or "idle"):
        print("note: without the idle phase there is no no-load p99 to compare with", flush=True)
    asyncio.run(main_async(args))


if __name__ == "__main__":
    main()
