#!/usr/bin/env bash
# Round trip of a scan file on a 1,000,000-entry tree, every step timed in
# the same run so only ratios between them are read:
#   scan            quillmoor-scan DIR
#   scan + export   quillmoor-scan DIR --export FILE   (plain, .gz, .zst)
#   import          quillmoor-scan --import FILE       (plain, .gz, .zst)
# Prints the median wall time and peak RSS of each, the export's and the
# import's cost over the bare scan, and peak RSS per entry (the import, like
# the scan, is meant to stay near 48 bytes per entry).
#
# Usage: bench/exchange/run.sh [ROUNDS] [WORKDIR] [TREE]
#   ROUNDS   rounds, interleaved (default 3)
#   WORKDIR  where the tree and the files go (default /var/tmp/quillmoor-bench)
#   TREE     a make_tree kind: big (default), flat, huge
# Needs a release build (build/release/cli/quillmoor-scan, or QUILLMOOR_SCAN)
# and /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds="${1:-3}"
work="${2:-/var/tmp/quillmoor-bench}"
kind="${3:-big}"
scanner="${QUILLMOOR_SCAN:-$PWD/build/release/cli/quillmoor-scan}"
[ -x "$scanner" ] || { echo "no $scanner: build the release preset first" >&2; exit 1; }

mkdir -p "$work/bin" "$work/exchange"
tree="$work/$kind"
if [ ! -d "$tree" ]; then
  cc -O2 -o "$work/bin/make_tree" bench/make_tree.c
  "$work/bin/make_tree" "$kind" "$tree"
fi
entries="$(find "$tree" -xdev | wc -l)"

declare -A wall rss
# One measured run: appends "seconds KiB" to the step's list.
measure() {
  local step="$1"
  shift
  local out
  out="$(mktemp)"
  local start end
  start="$(date +%s.%N)"
  /usr/bin/time -o "$out" -f "%M" "$@" >/dev/null 2>&1
  end="$(date +%s.%N)"
  wall[$step]+="$(echo "$end - $start" | bc) "
  rss[$step]+="$(tail -1 "$out") "
  rm -f "$out"
}
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

steps=(scan)
for ext in json json.gz json.zst; do steps+=("export.$ext" "import.$ext"); done
for ((r = 1; r <= rounds; r++)); do
  "$scanner" "$tree" >/dev/null  # a warm cache for every step alike
  measure scan "$scanner" "$tree"
  for ext in json json.gz json.zst; do
    file="$work/exchange/scan.$ext"
    rm -f "$file"
    measure "export.$ext" "$scanner" "$tree" --export "$file"
    measure "import.$ext" "$scanner" --import "$file"
  done
done

scan_wall="$(echo "${wall[scan]}" | median)"
printf '%s: %s entries, load %s\n' "$kind" "$entries" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %9s %8s %10s %8s %10s\n' step wall_s x_scan peak_MiB B/entry file_MiB
for step in "${steps[@]}"; do
  w="$(echo "${wall[$step]}" | median)"
  m="$(echo "${rss[$step]}" | median)"
  size=""
  if [[ "$step" == export.* ]]; then size="$(du -m --apparent-size "$work/exchange/scan.${step#export.}" | cut -f1)"; fi
  printf '%-16s %9.3f %8.2f %10.1f %8.1f %10s\n' "$step" "$w" "$(echo "$w / $scan_wall" | bc -l)" \
    "$(echo "$m / 1024" | bc -l)" "$(echo "$m * 1024 / $entries" | bc -l)" "$size"
done
