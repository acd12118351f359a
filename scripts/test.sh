#!/usr/bin/env bash
# Builds and runs every test: the release build (core, page, application),
# then the core's tests again under AddressSanitizer+UBSan and under
# ThreadSanitizer, then the Windows build of every program and its packages,
# cross-built and tested under Wine. Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

jobs="$(nproc)"
passed=0
failed=0
status=0

run_preset() {
  local preset="$1"
  if [ "$preset" = tsan ] && ! scripts/build-tsan-tbb.sh build/deps/tbb-tsan; then
    echo "could not build oneTBB with ThreadSanitizer"; status=1; failed=$((failed + 1)); return
  fi
  if [ "$preset" = windows ] && ! scripts/build-mingw-deps.sh build/deps/mingw; then
    echo "could not cross-build oneTBB and brotli for Windows"; status=1; failed=$((failed + 1)); return
  fi
  if [ "$preset" = windows ] && ! scripts/fetch-webview2.sh build/deps/webview2; then
    echo "could not fetch the WebView2 SDK"; status=1; failed=$((failed + 1)); return
  fi
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >"build-$preset.log" 2>&1; then
    cat "build-$preset.log"; status=1; failed=$((failed + 1)); return
  fi
  if ! cmake --build --preset "$preset" -j "$jobs"; then
    status=1; failed=$((failed + 1)); return
  fi
  echo "=== $preset: tests"
  local out
  out="$(mktemp)"
  if [ "$preset" = windows ]; then
    # The test programs run under Wine, in a prefix and home of their own.
    if ! wine_session_start; then
      echo "could not start Wine"; wine_session_stop; status=1; failed=$((failed + 1)); return
    fi
  fi
  ctest --preset "$preset" -j "$jobs" --timeout 600 2>&1 | tee "$out"
  local rc=${PIPESTATUS[0]}
  if [ "$preset" = windows ]; then
    check_windows_scanner
    wine_session_stop
  fi
  local line
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -1)"
  if [ -n "$line" ]; then
    local total fail
    total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
    fail="$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")"
    passed=$((passed + total - fail))
    failed=$((failed + fail))
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
  fi
  [ "$rc" -eq 0 ] || status=1
  rm -f "$out"
}

# The Windows scanner must see a fixture as the Linux one does: the same
# totals and the same view, its paths in Windows form (Z: is Wine's drive for
# the Linux root). One check in the count.
check_windows_scanner() {
  local linux_scan=build/release/cli/quillmoor-scan windows_scan=build/windows/cli/quillmoor-scan.exe
  if [ ! -x "$linux_scan" ]; then
    echo "=== windows: no Linux quillmoor-scan to compare with"; failed=$((failed + 1)); status=1; return
  fi
  local fixture
  fixture="$(mktemp -d)"
  mkdir -p "$fixture/photos/2024/été" "$fixture/docs/日本語" "$fixture/empty"
  head -c 1000 /dev/zero >"$fixture/photos/2024/été/plage.jpg"
  head -c 300 /dev/zero >"$fixture/docs/日本語/メモ.txt"
  head -c 20 /dev/zero >"$fixture/docs/naïve.txt"
  truncate -s 3G "$fixture/photos/disk.img"  # sparse: its length counts, not its blocks
  local windows_root="Z:${fixture//\//\\}"
  local ok=1 a b
  a="$("$linux_scan" "$fixture" --top 10 | grep -v '^ms ')"
  b="$(scripts/wine-run.sh "$windows_scan" "$windows_root" --top 10 | tr -d '\r' | grep -v '^ms ')"
  if [ "$a" != "$b" ]; then
    ok=0; echo "totals differ:"; diff <(echo "$a") <(echo "$b")
  fi
  a="$("$linux_scan" "$fixture" --view photos --depth 6)"
  b="$(scripts/wine-run.sh "$windows_scan" "$windows_root" --view photos --depth 6 | tr -d '\r')"
  if ! python3 - "$fixture" "$windows_root" "$a" "$b" <<'PY'
import json, sys
linux_root, windows_root, linux_view, windows_view = sys.argv[1:]
def posix(path):
    if path == "":  # the entry that gathers the smaller items names no path
        return path
    assert path.startswith(windows_root), path
    return linux_root + path[len(windows_root):].replace("\\", "/")
def mapped(node):
    node = dict(node)
    if "path" in node: node["path"] = posix(node["path"])
    if "children" in node: node["children"] = [mapped(c) for c in node["children"]]
    return node
want, got = json.loads(linux_view), mapped(json.loads(windows_view))
if want != got:
    print("views differ:\n linux:   %s\n windows: %s" % (json.dumps(want), json.dumps(got)))
    sys.exit(1)
PY
  then ok=0; fi
  rm -rf "$fixture"
  if [ "$ok" = 1 ]; then
    echo "=== windows: quillmoor-scan.exe agrees with the Linux build"; passed=$((passed + 1))
  else
    echo "=== windows: quillmoor-scan.exe disagrees with the Linux build"; failed=$((failed + 1)); status=1
  fi
}

# The fuzz targets (scripts/fuzz-smoke.sh): each over its seed corpus, then
# briefly on new inputs. One pass or fail per target.
run_fuzz_smoke() {
  echo "=== fuzz: configure, build and run every target"
  local out
  out="$(mktemp)"
  scripts/fuzz-smoke.sh 2>&1 | tee "$out"
  local rc=${PIPESTATUS[0]}
  local line
  line="$(grep -E '^fuzz targets: [0-9]+ passed, [0-9]+ failed$' "$out" | tail -1)"
  if [ -n "$line" ]; then
    passed=$((passed + $(sed -E 's/^fuzz targets: ([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$line")))
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
  fi
  [ "$rc" -eq 0 ] || status=1
  rm -f "$out"
}

. scripts/wine-session.sh

mkdir -p build
run_preset release
. scripts/package-check.sh build/release
run_preset asan
run_preset tsan
run_fuzz_smoke
run_preset windows
rm -f build-*.log

echo "quillmoor tests: $passed passed, $failed failed"
exit "$status"
