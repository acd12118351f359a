#!/usr/bin/env bash
# Runs one fuzz target for long, on a corpus kept outside the repository so
# it grows from run to run:
#   scripts/fuzz-campaign.sh TARGET LENGTH
# LENGTH is a time (600s, 90m, 2h) or a number of executions (10000000).
# The corpus is $QUILLMOOR_FUZZ_HOME/TARGET (default
# /var/tmp/quillmoor-fuzz), seeded from fuzz/corpus/TARGET, which is only
# read; crashing inputs land in its artifacts/ folder. Builds the fuzz preset
# first. Prints the executions, coverage and corpus size at the end; exits 1
# when the target crashed, ran out of memory or time on an input, or a
# property failed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$#" -ne 2 ]; then
  echo "usage: $0 TARGET SECONDS(s|m|h)|RUNS" >&2
  exit 2
fi
target="$1"
length="$2"
if [ ! -d "fuzz/corpus/$target" ]; then
  echo "no fuzz target $target (targets: $(ls fuzz/corpus | tr '\n' ' '))" >&2
  exit 2
fi
case "$length" in
  *[0-9]s) limit=(-max_total_time="${length%s}") ;;
  *[0-9]m) limit=(-max_total_time="$((${length%m} * 60))") ;;
  *[0-9]h) limit=(-max_total_time="$((${length%h} * 3600))") ;;
  *[!0-9]* | "") echo "LENGTH must be a number of runs or a time such as 600s, 90m, 2h" >&2; exit 2 ;;
  *) limit=(-runs="$length") ;;
esac

# Campaigns of several targets may start at once: one configures and builds
# while the others wait, or they would rewrite the same build folder together.
mkdir -p build
(
  flock 9
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz --target "$target" >/dev/null
) 9>build/.fuzz-build.lock

home="${QUILLMOOR_FUZZ_HOME:-/var/tmp/quillmoor-fuzz}/$target"
mkdir -p "$home/corpus" "$home/artifacts"
log="$home/last-run.log"
# A decompression bomb or a runaway tree must end as a finding, not take the
# machine's memory: one input may use 2 GiB in all and 1 GiB in one block.
status=0
"build/fuzz/fuzz/$target" "${limit[@]}" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=60 \
  -print_final_stats=1 -artifact_prefix="$home/artifacts/" \
  "$home/corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?

last="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
executed="$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -1)"
seconds="$(sed -nE 's/^Done [0-9]+ runs in ([0-9]+) second.*/\1/p' "$log" | tail -1)"
echo "target:     $target"
echo "executions: ${executed:-unknown}${seconds:+ in $seconds s}"
echo "last line:  ${last:-none}"
echo "coverage:   $(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$last" || echo unknown)"
echo "corpus:     $(find "$home/corpus" -type f | wc -l) inputs, $(du -sh "$home/corpus" | cut -f1) in $home/corpus"
if [ "$status" -ne 0 ]; then
  echo "finding:    libFuzzer stopped with status $status; the input is in $home/artifacts, the log in $log"
  grep -E 'ERROR|property failed|runtime error|SUMMARY' "$log" | head -5 || true
  exit 1
fi
echo "finding:    none"
