#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target over its seed corpus and
# then on new inputs for a short, bounded time, so a parser that starts to
# crash is caught. One pass or fail per target; the last line is
# "fuzz targets: P passed, F failed". Exits non-zero when any target failed
# (or the build did).
#   QUILLMOOR_FUZZ_SECONDS  time per target after its corpus (default 30)
# New inputs go to a temporary folder; the seed corpora are only read.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${QUILLMOOR_FUZZ_SECONDS:-30}"
passed=0
failed=0

if ! cmake --preset fuzz >build-fuzz.log 2>&1 || ! cmake --build --preset fuzz -j "$(nproc)" >>build-fuzz.log 2>&1; then
  tail -40 build-fuzz.log
  rm -f build-fuzz.log
  echo "fuzz targets: 0 passed, 1 failed"
  exit 1
fi
rm -f build-fuzz.log

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for seeds in fuzz/corpus/*/; do
  target="$(basename "$seeds")"
  program="build/fuzz/fuzz/$target"
  log="$scratch/$target.log"
  mkdir -p "$scratch/$target/corpus" "$scratch/$target/artifacts"
  options=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=30 -artifact_prefix="$scratch/$target/artifacts/")
  ok=1
  if [ ! -x "$program" ]; then
    echo "no program for the corpus $seeds" >"$log"; ok=0
  elif ! "$program" "${options[@]}" -runs=0 "$seeds" >"$log" 2>&1; then
    ok=0
  elif ! "$program" "${options[@]}" -max_total_time="$seconds" "$scratch/$target/corpus" "$seeds" >>"$log" 2>&1; then
    ok=0
  fi
  if [ "$ok" = 1 ]; then
    echo "=== fuzz: $target ok ($(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE '^#[0-9]+|cov: [0-9]+ ft: [0-9]+' | tr '\n' ' ' | sed 's/ $//'))"
    passed=$((passed + 1))
  else
    echo "=== fuzz: $target FAILED"
    tail -40 "$log"
    for input in "$scratch/$target/artifacts"/*; do
      [ -f "$input" ] && echo "input ($(basename "$input")): $(head -c 512 "$input" | base64 -w0)"
    done
    failed=$((failed + 1))
  fi
done

echo "fuzz targets: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
