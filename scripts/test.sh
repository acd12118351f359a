#!/usr/bin/env bash
# Builds and runs every test: the release build (core, page, application),
# then the core's tests again under AddressSanitizer+UBSan and under
# ThreadSanitizer. Exits non-zero when anything fails.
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
  ctest --preset "$preset" -j "$jobs" --timeout 600 2>&1 | tee "$out"
  local rc=${PIPESTATUS[0]}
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

mkdir -p build
run_preset release
. scripts/package-check.sh build/release
run_preset asan
run_preset tsan
rm -f build-*.log

echo "quillmoor tests: $passed passed, $failed failed"
exit "$status"
