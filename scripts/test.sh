#!/usr/bin/env bash
# Builds and runs every test: the release build (core, page, application),
# then the core's tests again under AddressSanitizer+UBSan and under
# ThreadSanitizer, then the Windows build of every program and its packages,
# cross-built and tested under Wine. Each stage's results are counted from
# ctest's JUnit report (kept in build/test-results/) or, for the fuzz targets
# and the package checks, from their own count; the tally names every failed
# and skipped test, gives a line per stage and the totals, and the script
# exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

jobs="$(nproc)"
. scripts/tally.sh

# Each stage's JUnit report stays here after the run, for a closer look.
results="$PWD/build/test-results"

run_preset() {
  local preset="$1"
  if [ "$preset" = tsan ] && ! scripts/build-tsan-tbb.sh build/deps/tbb-tsan; then
    echo "could not build oneTBB with ThreadSanitizer"; tally_add "$preset: set-up" 0 1; return
  fi
  if [ "$preset" = windows ] && ! scripts/build-mingw-deps.sh build/deps/mingw; then
    echo "could not cross-build oneTBB and brotli for Windows"; tally_add "$preset: set-up" 0 1; return
  fi
  if [ "$preset" = windows ] && ! scripts/fetch-webview2.sh build/deps/webview2; then
    echo "could not fetch the WebView2 SDK"; tally_add "$preset: set-up" 0 1; return
  fi
  local configure_args=()
  if [ "$preset" = windows ]; then
    # The Windows scanner is compared with the Linux build's (a ctest test of
    # the Windows build; it is skipped when given no Linux program).
    configure_args+=("-DQUILLMOOR_LINUX_SCAN=$PWD/build/release/cli/quillmoor-scan")
  fi
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" "${configure_args[@]}" >"build-$preset.log" 2>&1; then
    cat "build-$preset.log"; tally_add "$preset: configure" 0 1; return
  fi
  if ! cmake --build --preset "$preset" -j "$jobs"; then
    tally_add "$preset: build" 0 1; return
  fi
  echo "=== $preset: tests"
  if [ "$preset" = windows ]; then
    # The test programs run under Wine, in a prefix and home of their own.
    if ! wine_session_start; then
      echo "could not start Wine"; wine_session_stop; tally_add "$preset: Wine" 0 1; return
    fi
  fi
  mkdir -p "$results"
  rm -f "$results/$preset.xml"
  ctest --preset "$preset" -j "$jobs" --timeout 600 --output-junit "$results/$preset.xml"
  local rc=$?
  [ "$preset" != windows ] || wine_session_stop
  tally_ctest "$preset" "$results/$preset.xml" "$rc"
}

# The fuzz targets (scripts/fuzz-smoke.sh): each over its seed corpus, then
# briefly on new inputs. One pass or fail per target.
run_fuzz_smoke() {
  echo "=== fuzz: configure, build and run every target"
  local out
  out="$(mktemp)"
  scripts/fuzz-smoke.sh 2>&1 | tee "$out"
  local rc=${PIPESTATUS[0]}
  local line p=0 f=0
  line="$(grep -E '^fuzz targets: [0-9]+ passed, [0-9]+ failed$' "$out" | tail -1)"
  if [ -n "$line" ]; then
    p="$(sed -E 's/^fuzz targets: ([0-9]+) passed.*/\1/' <<<"$line")"
    f="$(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$line")"
  fi
  # A failed run that named no failing target still counts once.
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  tally_add fuzz "$p" "$f"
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

tally_report
