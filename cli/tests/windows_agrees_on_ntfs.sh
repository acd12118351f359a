#!/usr/bin/env bash
# The Windows quillmoor-scan.exe, run by Wine, must read each NTFS image
# exactly as the Linux build does: the same tree (names, sizes, sizes on
# disk, hard-link records with the same volume serial and record numbers)
# and the same totals and --top. The images are those make_images.sh made.
#
#   windows_agrees_on_ntfs.sh RUNNER WINDOWS_SCAN LINUX_SCAN CACHE IMAGE...
#
# RUNNER starts a Windows program (scripts/wine-run.sh, inside a Wine
# session). Exits 77, a skip, without the Linux program to compare with or
# without the image set (make_images.sh says why it could not make it).
set -uo pipefail
runner="$1"
windows_scan="$2"
linux_scan="${3:-}"
cache="$4"
shift 4

if [ -z "$linux_scan" ]; then
  echo "skipped: no Linux quillmoor-scan to compare with (configure with -DQUILLMOOR_LINUX_SCAN=PATH)"
  exit 77
fi
if [ ! -f "$linux_scan" ] || [ ! -x "$linux_scan" ]; then
  echo "the Linux quillmoor-scan to compare with is not a program: $linux_scan"
  exit 1
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ntfs_tests="$here/../../core/scan/ntfs/tests"
if ! set_dir="$("$ntfs_tests/make_images.sh" --where "$cache" 2>&1)"; then
  echo "skipped: $set_dir"
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-ntfs-wine.XXXXXX")"
trap 'rm -rf "$work"' EXIT
ok=1
for name in "$@"; do
  image="$set_dir/$name.img"
  windows_image="Z:${image//\//\\}"
  if ! "$linux_scan" --ntfs "$image" --export - >"$work/$name.linux.json"; then
    echo "$name: the Linux read failed"; ok=0; continue
  fi
  if ! "$runner" "$windows_scan" --ntfs "$windows_image" --export - >"$work/$name.windows.json"; then
    echo "$name: the Windows read failed"; ok=0; continue
  fi
  if ! python3 "$ntfs_tests/compare_with_mount.py" --same "$work/$name.linux.json" "$work/$name.windows.json"; then
    echo "$name: the trees differ (Linux, then Windows)"; ok=0
  fi
  # The time a read took differs from run to run.
  a="$("$linux_scan" --ntfs "$image" --top 20 | grep -v '^ms ')" || { echo "$name: the Linux totals failed"; ok=0; }
  b="$("$runner" "$windows_scan" --ntfs "$windows_image" --top 20 | tr -d '\r' | grep -v '^ms ')" ||
    { echo "$name: the Windows totals failed"; ok=0; }
  if [ "$a" != "$b" ]; then
    ok=0
    echo "$name: totals differ (Linux, then Windows):"
    diff <(echo "$a") <(echo "$b")
  fi
  [ "$ok" = 1 ] && echo "$name: the same on Windows"
done

if [ "$ok" = 1 ]; then
  echo "quillmoor-scan.exe reads the NTFS images as the Linux build does"
else
  echo "quillmoor-scan.exe reads the NTFS images otherwise than the Linux build"
  exit 1
fi
