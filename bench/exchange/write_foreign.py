#!/usr/bin/env python3
"""Writes a folder as a scan file the way terminal disk-usage tools do, to
check that our import agrees with our own scan on a file we did not write.

    bench/exchange/write_foreign.py DIR OUT

Independent of our exporter on purpose: a plain os.scandir walk written in
the shape those tools produce (major 1, minor 2, a metadata object, the top
name the full path; folders carry their own asize/dsize, dev where it
changes, and every file with several links its ino, nlink and hlnkc). Names
are written as the raw bytes of the file system. Symbolic links are left out
and other mounts marked excluded, as our walker leaves them out.
"""
import json
import os
import sys
import time


def name_bytes(raw: bytes) -> bytes:
    # json.dumps would escape every byte above 0x7f; the tools write names
    # as they are, escaping only quotes, backslashes and control characters.
    out = bytearray(b'"')
    for b in raw:
        if b == 0x22:
            out += b'\\"'
        elif b == 0x5C:
            out += b'\\\\'
        elif b < 0x20:
            out += b'\\u%04x' % b
        else:
            out.append(b)
    out += b'"'
    return bytes(out)


def info(name: bytes, st, extra: str = "") -> bytes:
    fields = b'{"name":' + name_bytes(name)
    fields += b',"asize":%d,"dsize":%d' % (st.st_size, st.st_blocks * 512)
    return fields + extra.encode() + b"}"


def walk(path: bytes, name: bytes, st, root_dev: int, out) -> None:
    extra = ',"dev":%d' % st.st_dev if st.st_dev != root_dev or name == path else ""
    try:
        entries = list(os.scandir(path))
    except OSError:
        out.write(b"[" + info(name, st, extra + ',"read_error":true') + b"]")
        return
    out.write(b"[" + info(name, st, extra))
    for e in entries:
        try:
            est = e.stat(follow_symlinks=False)
        except OSError:
            continue
        if e.is_symlink():
            continue
        if e.is_dir(follow_symlinks=False):
            if est.st_dev != st.st_dev:
                out.write(b',{"name":' + name_bytes(e.name) + b',"excluded":"otherfs"}')
                continue
            out.write(b",")
            walk(e.path, e.name, est, st.st_dev, out)
        else:
            links = ',"ino":%d,"nlink":%d,"hlnkc":true' % (est.st_ino, est.st_nlink) if est.st_nlink > 1 else ""
            out.write(b"," + info(e.name, est, links))
    out.write(b"]")


def main() -> None:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    top = os.fsencode(os.path.abspath(sys.argv[1]))
    st = os.stat(top)
    sys.setrecursionlimit(100000)
    with open(sys.argv[2], "wb", buffering=1 << 20) as out:
        out.write(b'[1,2,{"progname":"foreign-writer","progver":"1","timestamp":%d},\n' % int(time.time()))
        walk(top, top, st, st.st_dev, out)
        out.write(b"]\n")


if __name__ == "__main__":
    main()
