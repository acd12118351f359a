#!/usr/bin/env python3
"""Writes, for each WebView2 interface named, a class that overrides every
method of it and of its bases (IUnknown aside) with a call that logs the
method as unexpected and answers E_NOTIMPL. The stand-in's objects derive
from these and override only what the host is meant to call, so a method
the host starts calling unannounced shows in the log instead of crashing.

  make_stubs.py WebView2.h OUT.hpp INTERFACE...
"""
import re
import sys

COMMENT = re.compile(r"/\*.*?\*/", re.S)


def interfaces(header):
    """name -> (base, [(method, [param types...])]) from the C++ part."""
    found = {}
    pattern = re.compile(r'MIDL_INTERFACE\("[0-9A-Fa-f-]+"\)\s*\n\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};',
                         re.S)
    for match in pattern.finditer(header):
        name, base, body = match.group(1), match.group(2), COMMENT.sub("", match.group(3))
        methods = []
        for method in re.finditer(r"virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0\s*;", body, re.S):
            params = [p.strip() for p in method.group(2).split(",") if p.strip() and p.strip() != "void"]
            types = []
            for param in params:
                cut = re.match(r"(.*?)\b\w+\s*$", param, re.S)
                if not cut or not cut.group(1).strip():
                    sys.exit(f"make_stubs.py: cannot split the parameter '{param}' of {name}::{method.group(1)}")
                types.append(" ".join(cut.group(1).split()))
            methods.append((method.group(1), types))
        found[name] = (base, methods)
    return found


def main():
    header_path, out_path, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(header_path, encoding="utf-8", errors="replace") as source:
        table = interfaces(source.read())
    lines = ["// Made by make_stubs.py from the SDK's WebView2.h; not edited by hand.",
             "#pragma once", "", '#include "app/windows/tests/webview2_standin/log.hpp"', "",
             "namespace standin {", "",
             "#pragma GCC diagnostic push",
             '#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"']
    for name in wanted:
        if name not in table:
            sys.exit(f"make_stubs.py: {name} is not in {header_path}")
        lines.append(f"class Unexpected{name} : public {name} {{")
        lines.append(" public:")
        chain, current = [], name
        while current in table:
            chain.append(current)
            current = table[current][0]
        for owner in chain:
            for method, types in table[owner][1]:
                lines.append(f"  HRESULT STDMETHODCALLTYPE {method}({', '.join(types)}) override {{")
                lines.append(f'    return unexpected_call("{owner}::{method}");')
                lines.append("  }")
        lines.append("};")
        lines.append("")
    lines += ["#pragma GCC diagnostic pop", "", "}  // namespace standin", ""]
    with open(out_path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
