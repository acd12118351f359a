#!/usr/bin/env python3
"""Each __CRT_UUID_DECL line of the shared identifier header must name an
interface the SDK's WebView2.h declares, with the same identifier: a
mistyped digit would make QueryInterface fail only at run time.

  iids_check.py webview2_iids_win.hpp WebView2.h
"""
import re
import sys


def declared(header_text):
    """name -> GUID (lower case) from the header's MIDL_INTERFACE lines."""
    found = {}
    for match in re.finditer(r'MIDL_INTERFACE\("([0-9A-Fa-f-]{36})"\)\s*\n\s*(\w+)\s*:', header_text):
        found[match.group(2)] = match.group(1).lower()
    return found


def ours(text):
    """[(name, GUID)] from __CRT_UUID_DECL(name, 0x..., ...) entries."""
    pairs = []
    for match in re.finditer(r"__CRT_UUID_DECL\(\s*(\w+)\s*,([^)]*)\)", text):
        parts = [p.strip() for p in match.group(2).split(",")]
        if len(parts) != 11:
            pairs.append((match.group(1), None))
            continue
        try:
            values = [int(p, 16) for p in parts]
        except ValueError:
            pairs.append((match.group(1), None))
            continue
        guid = "%08x-%04x-%04x-%02x%02x-%s" % (values[0], values[1], values[2], values[3], values[4],
                                                "".join("%02x" % v for v in values[5:]))
        pairs.append((match.group(1), guid))
    return pairs


def main():
    with open(sys.argv[1], encoding="utf-8") as ours_file:
        pairs = ours(ours_file.read())
    with open(sys.argv[2], encoding="utf-8", errors="replace") as sdk_file:
        sdk = declared(sdk_file.read())
    failures = []
    if not pairs:
        failures.append("no __CRT_UUID_DECL lines found")
    for name, guid in pairs:
        if guid is None:
            failures.append(f"{name}: not eleven hexadecimal numbers")
        elif name not in sdk:
            failures.append(f"{name}: not an interface of the SDK's header")
        elif sdk[name] != guid:
            failures.append(f"{name}: {guid} here, {sdk[name]} in the SDK")
    for failure in failures:
        print(failure)
    print(f"{len(pairs)} identifiers checked, {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
