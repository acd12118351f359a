#!/usr/bin/env bash
# The Windows quillmoor-scan.exe, run by Wine, must see a fixture as the Linux
# build does: the same totals and the same view, its paths in Windows form
# (Z: is Wine's drive for the Linux root). The fixture holds names that are
# not ASCII and a sparse file, whose length counts, not its blocks.
#
#   windows_agrees_with_linux.sh RUNNER WINDOWS_SCAN LINUX_SCAN
#
# RUNNER starts a Windows program (scripts/wine-run.sh, inside a Wine
# session). Exits 77, which the test registers as a skip, when LINUX_SCAN is
# empty: a Windows build configured without the Linux program to compare with.
set -uo pipefail
runner="$1"
windows_scan="$2"
linux_scan="${3:-}"

if [ -z "$linux_scan" ]; then
  echo "skipped: no Linux quillmoor-scan to compare with (configure with -DQUILLMOOR_LINUX_SCAN=PATH)"
  exit 77
fi
if [ ! -f "$linux_scan" ] || [ ! -x "$linux_scan" ]; then
  echo "the Linux quillmoor-scan to compare with is not a program: $linux_scan"
  exit 1
fi

fixture="$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-scan-compare.XXXXXX")"
trap 'rm -rf "$fixture"' EXIT
mkdir -p "$fixture/photos/2024/été" "$fixture/docs/日本語" "$fixture/empty"
head -c 1000 /dev/zero >"$fixture/photos/2024/été/plage.jpg"
head -c 300 /dev/zero >"$fixture/docs/日本語/メモ.txt"
head -c 20 /dev/zero >"$fixture/docs/naïve.txt"
truncate -s 3G "$fixture/photos/disk.img"
windows_root="Z:${fixture//\//\\}"

ok=1
# The time a scan took differs from run to run.
a="$("$linux_scan" "$fixture" --top 10 | grep -v '^ms ')" || { echo "the Linux scan failed"; ok=0; }
b="$("$runner" "$windows_scan" "$windows_root" --top 10 | tr -d '\r' | grep -v '^ms ')" ||
  { echo "the Windows scan failed"; ok=0; }
if [ "$a" != "$b" ]; then
  ok=0
  echo "totals differ (Linux, then Windows):"
  diff <(echo "$a") <(echo "$b")
fi

a="$("$linux_scan" "$fixture" --view photos --depth 6)" || { echo "the Linux view failed"; ok=0; }
b="$("$runner" "$windows_scan" "$windows_root" --view photos --depth 6 | tr -d '\r')" ||
  { echo "the Windows view failed"; ok=0; }
python3 - "$fixture" "$windows_root" "$a" "$b" <<'PY' || ok=0
import json, sys
linux_root, windows_root, linux_view, windows_view = sys.argv[1:]
def posix(path):
    if path == "":  # the entry that gathers the smaller items names no path
        return path
    if not path.startswith(windows_root):
        raise SystemExit("a Windows path outside the fixture: %r" % path)
    return linux_root + path[len(windows_root):].replace("\\", "/")
def mapped(node):
    node = dict(node)
    if "path" in node: node["path"] = posix(node["path"])
    if "children" in node: node["children"] = [mapped(c) for c in node["children"]]
    return node
try:
    want, got = json.loads(linux_view), mapped(json.loads(windows_view))
except ValueError as error:
    raise SystemExit("a view is not JSON: %s" % error)
if want != got:
    print("views differ:\n linux:   %s\n windows: %s" % (json.dumps(want), json.dumps(got)))
    sys.exit(1)
PY

if [ "$ok" = 1 ]; then
  echo "quillmoor-scan.exe agrees with the Linux build"
else
  echo "quillmoor-scan.exe disagrees with the Linux build"
  exit 1
fi
