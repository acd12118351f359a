#!/usr/bin/env bash
# Makes the NTFS images the reader is proven on, with Debian's mkntfs and
# ntfs-3g, once per machine: the set lands in CACHE/<hash of this script and
# of the ntfs-3g version>/ and is reused by every build tree (release,
# Windows, sanitizers) until this script changes.
#
#   make_images.sh CACHE          build the set unless it is there; print its folder
#   make_images.sh --where CACHE  print the set's folder, exit 1 if it is not built
#
# CACHE is a folder for image sets; /var/cache/quillmoor/ntfs-images is
# used instead when it is writable, so build trees share one set. The
# QUILLMOOR_NTFS_IMAGES environment variable overrides both.
#
# The images (each a sparse file; what each holds is in its make_* function):
#   features.img   names, hard links, sparse, compressed, streams, reparse
#                  points, Interix special files, deleted files, deep nesting
#   big-folder.img 100,000 files in one folder (a large index allocation)
#   fragmented.img an MFT in hundreds of runs, spread over extension records
#                  named by record 0's attribute list
#   geometry.img   4096-byte sectors and 64 KiB clusters
#
# Needs root, /dev/fuse, mkntfs, ntfs-3g and setfattr; exits 77 (a skip for
# the tests) saying why when one is missing. Every mount is unmounted on the
# way out, failure or not; a set is published only once complete.
set -euo pipefail
# A failed step inside $(...) stops the maker too, and says where it was.
shopt -s inherit_errexit
set -E
trap 'echo "make_images.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR

where_only=0
if [ "${1:-}" = "--where" ]; then
  where_only=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: make_images.sh [--where] CACHE" >&2
  exit 2
fi

skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "making NTFS images needs root (mounting with ntfs-3g)"
[ -c /dev/fuse ] || skip "no /dev/fuse: ntfs-3g cannot mount"
for tool in mkntfs ntfs-3g ntfsinfo setfattr flock; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (Debian packages ntfs-3g and attr)"
done

cache="$1"
# Folders made here are writable by us only, whatever the caller's umask.
umask 022
if [ -n "${QUILLMOOR_NTFS_IMAGES:-}" ]; then
  cache="$QUILLMOOR_NTFS_IMAGES"
elif mkdir -p /var/cache/quillmoor/ntfs-images 2>/dev/null && [ -w /var/cache/quillmoor/ntfs-images ]; then
  cache=/var/cache/quillmoor/ntfs-images
fi
version="$(ntfs-3g --version 2>&1 | sed -n 1p)"  # sed reads it all: no broken pipe
hash="$( (cat "${BASH_SOURCE[0]}"; echo "$version") | sha256sum | cut -c1-16)"
set_dir="$cache/$hash"

if [ "$where_only" = 1 ]; then
  [ -O "$cache" ] && [ -f "$set_dir/complete" ] || { echo "no image set at $set_dir: run make_images.sh first" >&2; exit 1; }
  touch "$set_dir/complete"  # in use: see the pruning below
  echo "$set_dir"
  exit 0
fi

mkdir -p "$cache"
# Images from a folder others could write to might be anything.
if [ ! -O "$cache" ] || [ -n "$(find "$cache" -maxdepth 0 -perm /022)" ]; then
  echo "the image cache $cache must be ours and writable by us only" >&2
  exit 1
fi
# One maker per cache at a time: parallel test runs wait for the first.
exec 9>"$cache/.lock"
flock 9
# Sets of other versions of this script, unused for a week, go (each is
# about 170 MB on disk).
for old in "$cache"/*/complete; do
  [ -f "$old" ] && [ "${old%/complete}" != "$set_dir" ] && [ -n "$(find "$old" -mtime +7)" ] &&
    rm -rf "${old%/complete}"
done
if [ -f "$set_dir/complete" ]; then
  touch "$set_dir/complete"
  echo "$set_dir"
  exit 0
fi

work="$(mktemp -d "$cache/.making.XXXXXX")"
pids=()
# The makers run in subshells: find their mounts by name, after stopping them.
cleanup() {
  local m pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for m in "$work"/mnt-*; do
    if mountpoint -q "$m"; then umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# new_image NAME SIZE [mkntfs options]: an empty formatted image, mounted
# with alternate streams as extended attributes; prints the mount point.
new_image() {
  local name="$1" size="$2"
  shift 2
  truncate -s "$size" "$work/$name.img"
  mkntfs -q -F -f -L "$name" "$@" "$work/$name.img" >/dev/null 2>&1 ||
    { echo "mkntfs failed for $name" >&2; return 1; }
  mkdir -p "$work/mnt-$name"
  ntfs-3g -o streams_interface=xattr,compression "$work/$name.img" "$work/mnt-$name"
  echo "$work/mnt-$name"
}

finish_image() {
  local m="$1"
  sync
  umount "$m"
}

# repeat TEXT BYTES: TEXT again and again, BYTES in all (`yes | head`
# would end in a broken pipe, a failure under pipefail).
repeat() {
  python3 -c 'import sys; t = sys.argv[1].encode().decode("unicode_escape").encode(); n = int(sys.argv[2]); sys.stdout.buffer.write((t * (n // len(t) + 1))[:n])' "$1" "$2"
}

# reparse FILE TAG HEX_DATA [GUID_HEX]: sets a raw reparse point through
# ntfs-3g's system.ntfs_reparse_data (a third-party tag needs its GUID).
reparse() {
  python3 - "$@" <<'PY'
import os, struct, sys
path, tag, data = sys.argv[1], int(sys.argv[2], 16), bytes.fromhex(sys.argv[3])
guid = bytes.fromhex(sys.argv[4]) if len(sys.argv) > 4 else b""
buf = struct.pack("<IHH", tag, len(data), 0) + guid + data
os.setxattr(path, "system.ntfs_reparse_data", buf)
PY
}

# A symbolic link or junction body: substitute name then print name, UTF-16.
link_body() {
  python3 - "$@" <<'PY'
import struct, sys
kind, target = sys.argv[1], sys.argv[2]
sub = ("\\??\\" + target if kind == "junction" else target).encode("utf-16-le")
prt = target.encode("utf-16-le")
if kind == "junction":
    body = struct.pack("<HHHH", 0, len(sub), len(sub) + 2, len(prt)) + sub + b"\0\0" + prt + b"\0\0"
else:  # a relative symbolic link (flag 1)
    body = struct.pack("<HHHHI", 0, len(sub), len(sub), len(prt), 1) + sub + prt
print(body.hex())
PY
}

make_features() {
  local m
  m="$(new_image features 96M)"
  # Deep nesting, a file at the bottom.
  local deep="$m/nested"
  for i in $(seq 1 60); do deep="$deep/d$i"; done
  mkdir -p "$deep" "$m/nested/wide/a" "$m/nested/wide/b" "$m/nested/empty"
  head -c 1234 /dev/zero >"$deep/bottom.bin"
  head -c 5000 /dev/zero >"$m/nested/wide/a/x.bin"

  # Names: non-Latin, long (255 UTF-16 units is 255 ASCII bytes; Linux caps
  # a name at 255 bytes, so longer scripts stop sooner), NTFS's POSIX
  # namespace (case pairs, characters Windows refuses), and an unpaired
  # surrogate (ntfs-3g takes its 3-byte UTF-8 form as given).
  mkdir -p "$m/names/été/日本語" "$m/names/Ελληνικά"
  head -c 300 /dev/zero >"$m/names/日本語.txt"
  head -c 20 /dev/zero >"$m/names/été/naïve.txt"
  head -c 2000 /dev/zero >"$m/names/Ελληνικά/αρχείο.bin"
  head -c 1 /dev/zero >"$m/names/$(printf 'a%.0s' $(seq 1 255))"
  head -c 2 /dev/zero >"$m/names/$(printf 'é%.0s' $(seq 1 127))"
  head -c 3 /dev/zero >"$m/names/$(printf '😀%.0s' $(seq 1 63))"
  head -c 4 /dev/zero >"$m/names/CaSe"
  head -c 5 /dev/zero >"$m/names/case"
  head -c 6 /dev/zero >"$m/names/a:b"
  head -c 7 /dev/zero >"$m/names/q?*<>|\"\\"
  head -c 8 /dev/zero >"$m/names/trailing dot."
  head -c 9 /dev/zero >"$m/names/$(printf 'lone\xed\xa0\x80surrogate')"
  head -c 10 /dev/zero >"$m/names/$(printf 'tab\there')"
  head -c 11 /dev/zero >"$m/names/new"$'\n'"line"

  # Hard links: across folders, three names, a small (resident) file with
  # two names, and a linked file with a stream.
  mkdir -p "$m/links/one" "$m/links/two" "$m/links/three"
  head -c 100000 /dev/urandom >"$m/links/one/orig.bin"
  ln "$m/links/one/orig.bin" "$m/links/two/alias.bin"
  ln "$m/links/one/orig.bin" "$m/links/three/third.bin"
  head -c 50 /dev/zero >"$m/links/one/small.txt"
  ln "$m/links/one/small.txt" "$m/links/two/small-too.txt"
  head -c 9000 /dev/urandom >"$m/links/one/streamed.bin"
  setfattr -n user.note -v "$(head -c 2000 /dev/zero | tr '\0' n)" "$m/links/one/streamed.bin"
  ln "$m/links/one/streamed.bin" "$m/links/two/streamed.bin"
  # More names than one record holds (their FILE_NAMEs spill into extension
  # records).
  mkdir -p "$m/links/many-names"
  head -c 5000 /dev/urandom >"$m/links/many-names/orig"
  for i in $(seq 1 40); do ln "$m/links/many-names/orig" "$m/links/many-names/a-rather-long-name-for-link-$i"; done

  # Sparse files: a hole with one byte inside, all hole, data at both ends.
  mkdir -p "$m/sparse"
  truncate -s 10M "$m/sparse/one-byte.bin"
  printf x | dd of="$m/sparse/one-byte.bin" bs=1 seek=5000000 conv=notrunc status=none
  truncate -s 1G "$m/sparse/hole.bin"
  head -c 70000 /dev/urandom >"$m/sparse/ends.bin"
  truncate -s 20M "$m/sparse/ends.bin"
  printf 'end' >>"$m/sparse/ends.bin"

  # Compressed: the folder's compressed attribute (0x800) makes its new
  # files compressed (ntfs-3g's `compression` option, clusters <= 4 KiB).
  mkdir -p "$m/compressed"
  setfattr -n system.ntfs_attrib_be -v 0x00000810 "$m/compressed"
  repeat 'abcdefgh\n' 200000 >"$m/compressed/text.txt"
  head -c 50000 /dev/urandom >"$m/compressed/random.bin"
  repeat 'mixed line\n' 65536 >"$m/compressed/mixed.bin"
  head -c 70000 /dev/urandom >>"$m/compressed/mixed.bin"
  head -c 100 /dev/zero >"$m/compressed/small.txt"
  : >"$m/compressed/empty.txt"
  truncate -s 5M "$m/compressed/sparse-too.bin"

  # Alternate data streams: resident and not, several, on a folder, on an
  # empty file.
  mkdir -p "$m/streams/folder"
  head -c 6 /dev/zero >"$m/streams/resident.txt"
  setfattr -n user.tiny -v 0123456789 "$m/streams/resident.txt"
  head -c 6 /dev/zero >"$m/streams/big-stream.txt"
  setfattr -n user.big -v "$(head -c 3000 /dev/zero | tr '\0' y)" "$m/streams/big-stream.txt"
  head -c 5000 /dev/urandom >"$m/streams/two.bin"
  setfattr -n user.first -v "$(head -c 1500 /dev/zero | tr '\0' a)" "$m/streams/two.bin"
  setfattr -n user.second -v "$(head -c 9000 /dev/zero | tr '\0' b)" "$m/streams/two.bin"
  : >"$m/streams/empty-with-stream"
  setfattr -n user.only -v "$(head -c 5000 /dev/zero | tr '\0' c)" "$m/streams/empty-with-stream"
  setfattr -n user.onfolder -v "$(head -c 4500 /dev/zero | tr '\0' d)" "$m/streams/folder"
  # More streams than one record holds: ntfs-3g moves each to an extension
  # record and lists them in a non-resident attribute list.
  head -c 3000 /dev/urandom >"$m/streams/many-streams.bin"
  for i in $(seq 1 30); do
    setfattr -n "user.stream$i" -v "$(head -c 200 /dev/zero | tr '\0' z)" "$m/streams/many-streams.bin"
  done

  # Links and reparse points. `ln -s` makes an Interix symlink (a system
  # file holding "IntxLNK\1" and the target), not a reparse point. Raw
  # reparse points: a symbolic link and a junction (name surrogates, left
  # out), a Microsoft tag that is no surrogate on a file and on an empty
  # folder, and a third-party tag (with its GUID) on a file.
  mkdir -p "$m/reparse/target/inside" "$m/reparse/junction" "$m/reparse/plain-folder"
  head -c 4000 /dev/zero >"$m/reparse/target/inside/file.bin"
  ln -s target/inside/file.bin "$m/reparse/interix-link"
  ln -s target "$m/reparse/interix-folder-link"
  ln -s /nowhere "$m/reparse/interix-dangling"
  : >"$m/reparse/symlink"
  reparse "$m/reparse/symlink" A000000C "$(link_body symlink 'target\inside\file.bin')"
  reparse "$m/reparse/junction" A0000003 "$(link_body junction 'C:\reparse\target')"
  head -c 5000 /dev/zero >"$m/reparse/dedup.bin"
  reparse "$m/reparse/dedup.bin" 80000013 0011223344556677
  reparse "$m/reparse/plain-folder" 80000013 0011223344556677
  head -c 700 /dev/zero >"$m/reparse/third-party.bin"
  reparse "$m/reparse/third-party.bin" 00000077 68656c6c6f313233 000102030405060708090a0b0c0d0e0f

  # Interix special files: ntfs-3g stores a FIFO as an empty system file and
  # a device as a small one; the walker counts both as files.
  mkdir -p "$m/special"
  mkfifo "$m/special/fifo"
  mknod "$m/special/chardev" c 1 3
  mknod "$m/special/blockdev" b 7 0

  # Sizes about the resident limit and cluster edges.
  mkdir -p "$m/sizes"
  : >"$m/sizes/empty"
  for n in 1 500 700 800 1000 4095 4096 4097 1048576; do
    head -c "$n" /dev/urandom >"$m/sizes/$n.bin"
  done

  # Deleted before the read: most of a folder's files, a whole folder, a
  # renamed file (its old name), a file shrunk to nothing.
  mkdir -p "$m/deleted/gone" "$m/deleted/kept"
  for i in $(seq 1 200); do head -c $((i * 37)) /dev/zero >"$m/deleted/kept/f$i"; done
  for i in $(seq 1 200); do [ $((i % 4)) = 0 ] || rm "$m/deleted/kept/f$i"; done
  head -c 3000 /dev/zero >"$m/deleted/gone/x"
  rm -r "$m/deleted/gone"
  head -c 3000 /dev/zero >"$m/deleted/old-name"
  mv "$m/deleted/old-name" "$m/deleted/new-name"
  head -c 30000 /dev/urandom >"$m/deleted/shrunk"
  : >"$m/deleted/shrunk"
  finish_image "$m"
}

make_big_folder() {
  local m
  m="$(new_image big-folder 400M)"
  mkdir "$m/many" "$m/beside"
  python3 - "$m/many" <<'PY'
import os, sys
folder = sys.argv[1]
chunk = b"\0" * 3000
for i in range(100000):
    fd = os.open("%s/file-%06d" % (folder, i), os.O_CREAT | os.O_WRONLY, 0o644)
    if i % 1000 == 0:  # a few with clusters of their own
        os.write(fd, chunk)
    os.close(fd)
PY
  head -c 2000 /dev/zero >"$m/beside/one.txt"  # not resident: the volume compares clean
  finish_image "$m"
}

make_fragmented() {
  local m
  m="$(new_image fragmented 40M -c 4096)"
  # Fill the volume with one-cluster files, free every other one, then
  # create files until the MFT has grown through the holes: each growth
  # takes many one-cluster runs, so record 0 runs out of room and its data
  # continues in extension records named by its attribute list.
  mkdir "$m/fill" "$m/after"
  python3 - "$m" <<'PY'
import errno, os, sys
root = sys.argv[1]
block = b"x" * 4096
n = 0
while True:
    try:
        with open("%s/fill/%05d" % (root, n), "wb") as f:
            f.write(block)
    except OSError as e:
        if e.errno != errno.ENOSPC:
            raise
        os.unlink("%s/fill/%05d" % (root, n))
        break
    n += 1
for i in range(0, n, 2):
    os.unlink("%s/fill/%05d" % (root, i))
# Until the volume is full again (about 15,000 here), then room for a few.
made = 0
try:
    while made < 40000:
        open("%s/after/%05d" % (root, made), "w").close()
        made += 1
except OSError as e:
    if e.errno != errno.ENOSPC:
        raise
for i in range(1, n, 50):
    os.unlink("%s/fill/%05d" % (root, i))
PY
  finish_image "$m"
  local record0
  record0="$(ntfsinfo -i 0 "$work/fragmented.img")"
  grep -q 'ATTRIBUTE_LIST' <<<"$record0" ||
    { echo "the fragmented image's MFT has no attribute list" >&2; return 1; }
}

make_geometry() {
  local m
  m="$(new_image geometry 256M -s 4096 -c 65536)"
  mkdir -p "$m/a/b"
  head -c 100 /dev/zero >"$m/a/small.txt"
  head -c 70000 /dev/urandom >"$m/a/b/two-clusters.bin"
  truncate -s 1M "$m/a/sparse.bin"
  ln "$m/a/b/two-clusters.bin" "$m/a/linked.bin"
  finish_image "$m"
}

# Two at a time (the machines have two cores; ntfs-3g is one thread each).
make_big_folder >"$work/big-folder.log" 2>&1 &
pids+=($!)
# Separate statements, not an && list: inside a list bash would ignore a
# failed step within the makers.
{
  make_features
  make_fragmented
  make_geometry
} >"$work/small.log" 2>&1 &
pids+=($!)
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
pids=()
if [ "$failed" = 1 ]; then
  echo "making the NTFS images failed:" >&2
  cat "$work"/*.log >&2
  exit 1
fi

mkdir -p "$set_dir"
for img in "$work"/*.img; do mv "$img" "$set_dir/"; done
echo "$version" >"$set_dir/complete"
echo "$set_dir"
