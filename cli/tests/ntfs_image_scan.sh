#!/usr/bin/env bash
# quillmoor-scan --ntfs on a small image made here with mkntfs and ntfscp (no
# mount needed): the totals, the read's own lines, --top, --view, --export
# and --root; then what must be refused with exit status 1 and nothing on
# stdout, never a hang or a crash: a folder, a FIFO, a device, a file that is
# not NTFS, a truncated image, a missing file, a root that is not on it.
#
#   ntfs_image_scan.sh SCAN [RUNNER]
#
# RUNNER starts a Windows program (scripts/wine-run.sh, inside a Wine
# session): paths are then given in Windows form (Z: is Wine's drive for the
# Linux root) and the cases only Linux has (FIFOs, devices) are left out.
# Exits 77, which the test registers as a skip, without mkntfs and ntfscp.
set -uo pipefail
scan="$1"
runner="${2:-}"

export PATH="$PATH:/usr/sbin:/sbin"
for tool in mkntfs ntfscp; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: no $tool (Debian's ntfs-3g)"
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-ntfs-scan.XXXXXX")"
trap 'rm -rf "$work"' EXIT
image="$work/volume.img"
truncate -s 2M "$image"
mkntfs -q -F -f "$image" >/dev/null 2>&1 || { echo "mkntfs failed"; exit 1; }
head -c 5000 /dev/zero | tr '\0' 'q' >"$work/big"
printf 'abc' >"$work/small"
printf 'comment' >"$work/note"
# A file whose data needs clusters, one small enough to stay in its record
# (with a name that is not ASCII), and an alternate data stream on the first.
ntfscp -q "$image" "$work/big" big.bin &&
  ntfscp -q "$image" "$work/small" 'été.txt' &&
  ntfscp -q -N notes "$image" "$work/note" big.bin || { echo "ntfscp failed"; exit 1; }

native() {
  if [ -n "$runner" ]; then
    local p="${1//\//\\}"
    printf 'Z:%s' "$p"
  else
    printf '%s' "$1"
  fi
}
# Each run is bounded: a read that waits on a FIFO or loops fails the test.
run() {
  if [ -n "$runner" ]; then
    timeout 120 "$runner" "$scan" "$@" 2>"$work/stderr" | tr -d '\r'
  else
    timeout 120 "$scan" "$@" 2>"$work/stderr"
  fi
}
if [ -n "$runner" ]; then sep='\\'; else sep='/'; fi

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The totals, then the read's own lines (the time differs run to run).
got="$(run --ntfs "$(native "$image")" | grep -v '^ms ')"
want="files 2
folders 1
bytes 5003
unreadable 0
records"
filtered="$(printf '%s\n' "$got" | grep -E '^(files|folders|bytes|unreadable) ')
$(printf '%s\n' "$got" | grep -oE '^records')"
[ "$filtered" = "$want" ] || fail "totals: got
$got"
printf '%s\n' "$got" | grep -qE '^disk_bytes [0-9]+$' || fail "no disk_bytes line"
printf '%s\n' "$got" | grep -qE '^records (1[6-9]|[2-9][0-9]|[0-9]{3,})$' || fail "fewer records than a volume's own files"
printf '%s\n' "$got" | grep -qx 'bad_records 0' || fail "bad records on a clean image"
printf '%s\n' "$got" | grep -qx 'unlinked_names 0' || fail "unlinked names on a clean image"
printf '%s\n' "$got" | grep -qx 'streams 1' || fail "the alternate stream not counted"
printf '%s\n' "$got" | grep -qx 'stream_bytes 7' || fail "the alternate stream's length"

# --top: the largest first, after the same totals; by disk size too.
got="$(run --ntfs "$(native "$image")" --top 5 | tail -n 2)"
[ "$got" = "$(printf '5000\tbig.bin\n3\tété.txt')" ] || fail "--top: got
$got"
got="$(run --ntfs "$(native "$image")" --top 1 --measure disk | tail -n 1)"
printf '%s\n' "$got" | grep -qE $'^[0-9]+\tbig.bin$' || fail "--top --measure disk: got $got"

# --view: a path relative to the root, and the same path in full.
for target in big.bin "${sep}big.bin"; do
  got="$(run --ntfs "$(native "$image")" --view "$target" --depth 0)"
  case "$got" in
    '{"name":"big.bin","path":"'*'big.bin","size":5000,'*) ;;
    *) fail "--view $target: got $got $(cat "$work/stderr")" ;;
  esac
done
got="$(run --ntfs "$(native "$image")" --view missing.bin)"
[ $? -eq 1 ] && [ "$(tr -d '\r' <"$work/stderr")" = "NO_NODE" ] || fail "--view of a missing item: $got $(cat "$work/stderr")"

# --export: a scan file whose top folder is the volume's root, readable back.
run --ntfs "$(native "$image")" --export "$(native "$work/scan.json")" >/dev/null || fail "--export failed"
got="$(run --import "$(native "$work/scan.json")" | grep -E '^(files|bytes) ')"
[ "$got" = "$(printf 'files 2\nbytes 5003')" ] || fail "the export read back: $got"

# --root: the volume's root in any spelling; a file or a missing name is no folder.
for root in / "$sep" '//'; do
  got="$(run --ntfs "$(native "$image")" --root "$root" | grep -E '^(files|bytes) ')"
  [ "$got" = "$(printf 'files 2\nbytes 5003')" ] || fail "--root $root: got $got $(cat "$work/stderr")"
done
for root in /nowhere /big.bin; do
  got="$(run --ntfs "$(native "$image")" --root "$root")"
  status=$?
  [ $status -eq 1 ] && [ -z "$got" ] && grep -q NOT_FOUND "$work/stderr" ||
    fail "--root $root: status $status, stdout '$got', stderr $(cat "$work/stderr")"
done

# Refusals: status 1, nothing on stdout, a reason on stderr.
refused() {
  local what="$1"
  shift
  local got status
  got="$("$@")"
  status=$?
  [ $status -eq 1 ] && [ -z "$got" ] && [ -s "$work/stderr" ] ||
    fail "$what: status $status, stdout '$got', stderr $(cat "$work/stderr")"
}
head -c 2097152 /dev/zero >"$work/zeros.img"
head -c 8192 "$image" >"$work/truncated.img"
mkdir "$work/folder"
refused "a file that is not NTFS" run --ntfs "$(native "$work/zeros.img")"
refused "a truncated image" run --ntfs "$(native "$work/truncated.img")"
refused "a folder" run --ntfs "$(native "$work/folder")"
refused "a missing file" run --ntfs "$(native "$work/missing.img")"
if [ -z "$runner" ]; then
  mkfifo "$work/fifo"
  refused "a FIFO" run --ntfs "$work/fifo"
  refused "a character device" run --ntfs /dev/null
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the NTFS image scans as expected"
