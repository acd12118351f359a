#!/usr/bin/env python3
"""The NTFS reader's oracle: for one image, the scan read from the MFT
(`quillmoor-scan --ntfs IMG`) must give the tree the walker gives over the
same image mounted read-only with ntfs-3g (`quillmoor-scan MOUNT`): the same
names, files and folders, sizes, sizes on disk and hard-link records. What
ntfs-3g shows otherwise than NTFS stores it is named in EXPECTED below, with
the reason; every other difference fails the test.

Where a tree has no difference at all (the whole image, or the subfolders
listed for it in ROOTS), the scanner's other outputs must be equal too: the
totals and `--top`, the page's view of each of its folders, and a scan of
the subfolder alone (`--ntfs IMG --root SUB` against the walker on
MOUNT/SUB). On the whole volume, the reader must distrust no record of
these sound images, and its count of alternate streams must be what the
mount lists as extended attributes.

  compare_with_mount.py SCAN CACHE NAME            the oracle, on NAME.img of the
      set make_images.sh made in CACHE
  compare_with_mount.py SCAN CACHE NAME --walk     the harness itself: a
      second walk over a second mount stands in for the reader; no
      difference at all may show, and doctored copies of the walk must
      each show one
  compare_with_mount.py --same EXPORT_A EXPORT_B   two exports of the same
      image (Linux and Windows builds) must hold the same tree, device
      numbers (the volume's serial) included

Exit status 0 when they agree, 1 when not, 77 (a skip) when the image set
is not there because it could not be made (not root, no FUSE).
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile

# The subfolders each image is also scanned from (a scan with --root).
ROOTS = {
    "features": ["nested", "nested/d1/d2", "names/été", "names", "links", "sparse", "compressed", "streams",
                 "reparse", "sizes", "deleted"],
    "big-folder": ["many"],
    "fragmented": ["after", "fill"],
    "geometry": ["a/b"],
}


# Other spellings of a subfolder the reader must find as the folder itself:
# NTFS names match regardless of case (by the volume's upper-case table),
# and Windows separators are taken too.
ROOT_SPELLINGS = {
    "features": [("NESTED/D1/d2", "nested/d1/d2"), ("names\\ÉTÉ", "names/été"), ("/links/", "links")],
}


def round_up(value, unit):
    return (value + unit - 1) // unit * unit


def resident(walk, ntfs):
    # A resident stream lives inside the file's MFT record and takes no
    # cluster, so NTFS (and Windows) report no disk space for it; ntfs-3g
    # reports its length rounded to 8 bytes, then to 512-byte blocks.
    return (walk["kind"] == "file" and walk["asize"] < 1024 and ntfs["dsize"] in (0, round_up(walk["asize"], 8))
            and walk["dsize"] == round_up(round_up(walk["asize"], 8), 512))


# Each expected difference: the image (None: any), a pattern the entry's
# path matches (None: any), what differs, an optional test of the two
# entries, and why. Kinds: "only_ntfs" (the walker does not list it),
# "only_walk", "dsize" (size on disk).
EXPECTED = [
    ("features", r"reparse/interix-.*", "only_ntfs", None,
     "`ln -s` on ntfs-3g makes an Interix symlink: a system file holding 'IntxLNK' and the target. The mount "
     "shows it as a link, which the walker leaves out; on NTFS (and to Windows) it is an ordinary file"),
    ("features", r"reparse/(dedup\.bin|third-party\.bin|plain-folder)", "only_ntfs", None,
     "ntfs-3g shows every reparse point it has no plugin for as a symbolic link that cannot be read, so the "
     "walker leaves it out; a tag that is no name surrogate is an ordinary file or folder to Windows"),
    (None, None, "dsize", resident,
     "resident data: ntfs-3g counts a stream stored in the MFT record as 512-byte blocks; it takes no cluster "
     "(Interix FIFOs and devices are such files too)"),
    ("features", r"streams/.*|links/(one|two)/streamed\.bin", "dsize", lambda w, n: n["dsize"] > w["dsize"],
     "alternate data streams: ntfs-3g's st_blocks counts the unnamed stream only; the reader adds every "
     "stream's clusters"),
]

# ctest stops a test with SIGTERM: unmount on the way out all the same.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def fail(message):
    print(message)
    sys.exit(1)


def run(args, what):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        fail("%s failed (exit %d): %s\n%s" % (what, done.returncode, " ".join(args),
                                             done.stderr.decode("utf-8", "replace")))
    # Names that are not text (an unpaired surrogate's WTF-8) survive as
    # escapes, so they compare byte for byte.
    return done.stdout.decode("utf-8", "surrogateescape").replace("\r\n", "\n")


class Mount:
    """The image mounted read-only with ntfs-3g in a fresh folder; always
    unmounted on leaving."""

    def __init__(self, image):
        self.image = image
        self.path = None

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="quillmoor-ntfs-mount.")
        done = subprocess.run(["ntfs-3g", "-o", "ro,streams_interface=xattr", self.image, self.path],
                              stderr=subprocess.PIPE)
        if done.returncode != 0:
            os.rmdir(self.path)
            fail("ntfs-3g could not mount %s: %s" % (self.image, done.stderr.decode("utf-8", "replace")))
        return self.path

    def __exit__(self, *_):
        if subprocess.run(["umount", self.path], stderr=subprocess.DEVNULL).returncode != 0:
            subprocess.run(["umount", "-l", self.path], stderr=subprocess.DEVNULL)
        os.rmdir(self.path)


def parse_export(text, what):
    """The scan file as {relative path: entry}; an entry holds its kind and
    the fields compared."""
    try:
        doc = json.loads(text)
    except ValueError as error:
        fail("%s is not JSON: %s" % (what, error))
    if not (isinstance(doc, list) and len(doc) == 4 and isinstance(doc[3], list)):
        fail("%s is not a scan file" % what)
    entries = {}
    stack = [("", doc[3])]
    while stack:
        prefix, folder = stack.pop()
        info = folder[0]
        entries[prefix] = {"kind": "folder", "read_error": bool(info.get("read_error"))}
        for child in folder[1:]:
            node = child[0] if isinstance(child, list) else child
            path = node["name"] if prefix == "" else prefix + "/" + node["name"]
            if path in entries:
                fail("%s names %r twice" % (what, path))
            if isinstance(child, list):
                stack.append((path, child))
                continue
            entries[path] = {
                "kind": "file",
                "asize": node.get("asize", 0),
                "dsize": node.get("dsize", 0),
                "link": (node.get("ino"), node.get("nlink"), bool(node.get("hlnkc"))) if "ino" in node else None,
                "dev": node.get("dev"),
            }
    return entries


def under(path, root):
    return root == "" or path == root or path.startswith(root + "/")


def diff_trees(walk, ntfs, image, table, root="", labels=("walk", "ntfs")):
    """The differences, each (path, "explained" or "unexplained", text, why);
    paths are relative to `root`, the table's patterns to the volume."""
    found = []
    devices = {}
    for path in sorted(set(walk) | set(ntfs)):
        w, n = walk.get(path), ntfs.get(path)
        if w is None or n is None:
            kind = "only_" + labels[1 if w is None else 0]
            entry = n or w
            # Inside a folder already explained, the entries follow it.
            parent = path.rsplit("/", 1)[0] if "/" in path else ""
            if parent != "" and parent not in (walk if w is None else ntfs):
                continue
            found.append((path, kind, entry, None))
            continue
        if w["kind"] != n["kind"]:
            found.append((path, "kind", w, n))
            continue
        if w["kind"] == "folder":
            if w["read_error"] != n["read_error"]:
                found.append((path, "read_error", w, n))
            continue
        if w["asize"] != n["asize"]:
            found.append((path, "asize", w, n))
        if w["dsize"] != n["dsize"]:
            found.append((path, "dsize", w, n))
        if w["link"] != n["link"]:
            found.append((path, "link", w, n))
        if w["dev"] is not None and n["dev"] is not None:
            # One volume: one device number on each side, whatever it is.
            if devices.setdefault(w["dev"], n["dev"]) != n["dev"]:
                found.append((path, "dev", w, n))
    results = []
    for path, kind, w, n in found:
        why = None
        full = root + "/" + path if root else path
        for rule_image, pattern, rule_kind, test, reason in table:
            if rule_image not in (None, image) or rule_kind != kind:
                continue
            if pattern is not None and not re.fullmatch(pattern, full):
                continue
            if test is not None and (n is None or not test(w, n)):
                continue
            why = reason
            break
        shown = re.sub(r"[\x00-\x1f]", lambda m: "\\x%02x" % ord(m.group()), path)  # one line per difference
        text = "%s: %s (%s %s, %s %s)" % (shown, kind, labels[0], describe(w), labels[1], describe(n))
        results.append((path, "explained" if why else "unexplained", text, why))
    return results


def describe(entry):
    if entry is None:
        return "-"
    if entry["kind"] == "folder":
        return "folder"
    text = "size %d, disk %d" % (entry["asize"], entry["dsize"])
    if entry["link"]:
        text += ", ino %s nlink %s" % (entry["link"][0], entry["link"][1])
    return text


# What only a read of the MFT prints, after the totals both print.
NTFS_ONLY = ("records", "bad_records", "unlinked_names", "streams", "stream_bytes")


def without_time(text):
    """The scanner's output without the time it took and without the lines
    only a read of the MFT prints."""
    return "\n".join(line for line in text.split("\n")
                     if not line.startswith("ms ") and line.split(" ")[0] not in NTFS_ONLY)


def read_stats(text):
    stats = {}
    for line in text.split("\n"):
        key, _, value = line.partition(" ")
        if key in NTFS_ONLY and value.isdigit():
            stats[key] = int(value)
    return stats


def relative_view(view, root_path):
    """A view's JSON with its paths made relative to the scan's root."""
    def strip(node):
        node = dict(node)
        path = node.get("path")
        if path:
            if not path.startswith(root_path):
                fail("a view's path outside its scan: %r (root %r)" % (path, root_path))
            node["path"] = path[len(root_path):].lstrip("/\\").replace("\\", "/")
        if "children" in node:
            node["children"] = [strip(c) for c in node["children"]]
        return node
    return strip(json.loads(view))


def totals_of(entries, root):
    """The totals lines a scan of `root` prints, added up from its tree: a
    file with several names counts its disk space once."""
    files = folders = size = disk = 0
    seen = set()
    for path, entry in entries.items():
        if not under(path, root):
            continue
        if entry["kind"] == "folder":
            folders += 1
            continue
        files += 1
        size += entry["asize"]
        if entry["link"] is None or (entry["dev"], entry["link"][0]) not in seen:
            disk += entry["dsize"]
        if entry["link"] is not None:
            seen.add((entry["dev"], entry["link"][0]))
    return "files %d\nfolders %d\nbytes %d\ndisk_bytes %d" % (files, folders, size, disk)


def streams_on_mount(mount, ntfs):
    """The alternate data streams of the files and folders the reader
    shows, as the mount lists them (extended attributes user.NAME): how
    many and their bytes, a file with several names counted once. A
    folder's streams count too: the tree gives a folder no size of its own
    to hold them, so the counts are the only place they show. The scan's
    root is the volume's, whose record is the file system's own."""
    count = size = 0
    seen = set()
    for path, entry in ntfs.items():
        if entry["kind"] not in ("file", "folder") or path == "":
            continue
        full = os.path.join(mount, path.encode("utf-8", "surrogateescape").decode("utf-8", "surrogateescape"))
        try:
            st = os.lstat(full)
            if st.st_ino in seen:
                continue
            seen.add(st.st_ino)
            for name in os.listxattr(full, follow_symlinks=False):
                if name.startswith("user."):
                    count += 1
                    size += len(os.getxattr(full, name, follow_symlinks=False))
        except OSError:
            continue  # what the mount does not show as a file (see EXPECTED)
    return count, size


def folders_of(entries, root):
    """The root's own subfolders (their views reach three levels down)."""
    prefix = "" if root == "" else root + "/"
    return sorted(p[len(prefix):] for p, e in entries.items()
                  if e["kind"] == "folder" and p.startswith(prefix) and p != root and "/" not in p[len(prefix):])


def proves_itself(walk, name):
    """The harness must see what it is for: each doctored copy of a walk
    must show as an unexplained difference against the walk."""
    files = sorted(p for p, e in walk.items() if e["kind"] == "file")
    linked = [p for p in files if walk[p]["link"]]
    if not files:
        return ["the image has no file to doctor"]
    victim = files[len(files) // 2]
    cases = {
        "a missing file": lambda t: t.pop(victim),
        "an extra file": lambda t: t.__setitem__(victim + ".extra", dict(t[victim])),
        "a size": lambda t: t[victim].__setitem__("asize", t[victim]["asize"] + 1),
        "a size on disk": lambda t: t[victim].__setitem__("dsize", t[victim]["dsize"] + 4096),
        "a file become a folder": lambda t: t.__setitem__(victim, {"kind": "folder", "read_error": False}),
    }
    if linked:
        cases["a link count"] = lambda t: t[linked[0]].__setitem__(
            "link", (t[linked[0]]["link"][0], t[linked[0]]["link"][1] + 1, True))
        cases["a link record lost"] = lambda t: t[linked[0]].__setitem__("link", None)
    missed = []
    for what, doctor in cases.items():
        copy = {p: dict(e) for p, e in walk.items()}
        doctor(copy)
        if not any(state == "unexplained" for _, state, _, _ in diff_trees(walk, copy, name, EXPECTED)):
            missed.append("the harness missed %s" % what)
    return missed


class Reader:
    """The scan under test: the MFT reader, or a second walk (--walk)."""

    def __init__(self, scan, image, mount):
        self.scan, self.image, self.mount = scan, image, mount

    def args(self, root):
        if self.mount is not None:
            return [self.scan, os.path.join(self.mount, root) if root else self.mount]
        return [self.scan, "--ntfs", self.image] + (["--root", root] if root else [])


def compare_image(scan, image_set, name, walk_only):
    image = os.path.join(image_set, name + ".img")
    if not os.path.isfile(image):
        fail("no image %s" % image)
    table = [] if walk_only else EXPECTED
    problems = []
    with Mount(image) as mount:
        second = Mount(image) if walk_only else None
        mount2 = second.__enter__() if second else None
        try:
            reader = Reader(scan, image, mount2)
            walker = Reader(scan, image, mount)
            walk_text = run(walker.args("") + ["--export", "-"], "the walk")
            ntfs_text = run(reader.args("") + ["--export", "-"], "the reader")
            walk = parse_export(walk_text, "the walk's export")
            ntfs = parse_export(ntfs_text, "the reader's export")
            diffs = diff_trees(walk, ntfs, name, table)
            explained = [d for d in diffs if d[1] == "explained"]
            for path, _, text, why in explained:
                print("expected  %s\n          because %s" % (text, why))
            problems += ["differs   " + text for _, state, text, _ in diffs if state == "unexplained"]
            # A row made for this image that nothing matches no longer says
            # how ntfs-3g differs (or the image lost its case): the table is wrong.
            seen = {why for *_, why in explained}
            problems += ["no difference is seen where the table expects one: %s" % reason
                         for image, _, _, _, reason in table if image == name and reason not in seen]
            print("%s: %d entries walked, %d read, %d expected differences" % (name, len(walk), len(ntfs),
                                                                                len(explained)))
            if walk_only:
                problems += proves_itself(walk, name)
            dirty = {path for path, *_ in diffs}

            def clean(root):
                return not any(under(p, root) for p in dirty)

            for root in [""] + ROOTS.get(name, []):
                if walk.get(root, {}).get("kind") != "folder":
                    problems.append("the image has no folder %r to scan from" % root)
                    continue
                label = root or "the volume"
                if root:
                    # The reader from a subfolder builds that subfolder's tree.
                    sub_walk = parse_export(run(walker.args(root) + ["--export", "-"], "the walk of " + root),
                                            "the walk of " + root)
                    sub_text = run(reader.args(root) + ["--export", "-"], "the reader from " + root)
                    sub_ntfs = parse_export(sub_text, "the reader's export from " + root)
                    for _, state, text, _ in diff_trees(sub_walk, sub_ntfs, name, table, root):
                        if state == "unexplained":
                            problems.append("from %s: differs %s" % (root, text))
                for spelling, folder in ([] if walk_only else ROOT_SPELLINGS.get(name, [])):
                    if folder != root:
                        continue
                    other = parse_export(run(reader.args(spelling) + ["--export", "-"], "the reader from " + spelling),
                                         "the reader's export from " + spelling)
                    for _, _, text, _ in diff_trees(sub_ntfs, other, name, [], root, ("as named", "as spelt")):
                        problems.append("from %r: differs %s" % (spelling, text))
                if not walk_only and root == "":
                    # An image ntfs-3g wrote cleanly has no record to distrust.
                    stats = read_stats(run(reader.args(root), "the reader's totals"))
                    for key in NTFS_ONLY:
                        if key not in stats:
                            problems.append("the reader printed no %s line" % key)
                    if stats.get("bad_records") or stats.get("unlinked_names"):
                        problems.append("the reader distrusted records of a sound image: %r" % stats)
                    want = streams_on_mount(mount, ntfs) if len(ntfs) < 5000 else None
                    if want and (stats.get("streams"), stats.get("stream_bytes")) != want:
                        problems.append("the reader counts %s streams of %s bytes; the mount shows %d of %d" %
                                        (stats.get("streams"), stats.get("stream_bytes"), want[0], want[1]))
                if not clean(root):
                    # Each side's totals are at least those of its own tree.
                    for who, args, tree in (("walk", walker.args(root), walk), ("ntfs", reader.args(root), ntfs)):
                        printed = "\n".join(run(args, "the totals").split("\n")[:4])
                        if printed != totals_of(tree, root):
                            problems.append("the %s's totals from %s are not its tree's: %r, tree %r" %
                                            (who, label, printed, totals_of(tree, root)))
                    print("%s: differs as explained; totals checked against each tree, views not compared" % label)
                    continue
                a = without_time(run(walker.args(root) + ["--top", "20"], "the walk's totals"))
                b = run(reader.args(root) + ["--top", "20"], "the reader's totals")
                b = without_time(b)
                if a != b:
                    problems.append("totals and --top from %s differ:\n  walk: %r\n  ntfs: %r" % (label, a, b))
                # Views carry full paths: compared relative to each scan's root,
                # which the root's own view (the first) names.
                bases = None
                measures = ["size", "disk"]
                for folder in [""] + folders_of(walk, root)[:2]:
                    for measure in measures:
                        view = ["--view", folder, "--depth", "3", "--measure", measure]
                        ta, tb = run(walker.args(root) + view, "the walk's view"), run(reader.args(root) + view,
                                                                                        "the reader's view")
                        bases = bases or (json.loads(ta)["path"], json.loads(tb)["path"])
                        va, vb = relative_view(ta, bases[0]), relative_view(tb, bases[1])
                        if folder == "":  # the root's own name: the mount's folder, or the path inside
                            va["name"] = vb["name"] = None
                        if va != vb:
                            problems.append("the view of %r (%s) from %s differs:\n  walk: %s\n  ntfs: %s" %
                                            (folder, measure, label, json.dumps(va)[:400], json.dumps(vb)[:400]))
                    measures = ["size"]  # sizes on disk once per root is enough
                print("%s: totals, --top and views agree" % label)
        finally:
            if second:
                second.__exit__()
    for problem in problems[:40]:
        print(problem)
    if len(problems) > 40:
        print("... and %d more" % (len(problems) - 40))
    if problems:
        print("%s: the reader and the walker disagree (%d problems)" % (name, len(problems)))
        return 1
    print("%s: the reader agrees with the walker" % name)
    return 0


def compare_same(file_a, file_b):
    a = parse_export(open(file_a, encoding="utf-8", errors="surrogateescape").read(), file_a)
    b = parse_export(open(file_b, encoding="utf-8", errors="surrogateescape").read(), file_b)
    # Device numbers are the volume's serial on both sides and must match.
    problems = [text for _, _, text, _ in diff_trees(a, b, None, [], labels=("first", "second"))]
    problems += ["%s: dev %s and %s" % (p, a[p]["dev"], b[p]["dev"]) for p in a
                 if p in b and a[p]["kind"] == "file" and a[p]["dev"] != b[p]["dev"]]
    for problem in problems[:40]:
        print("differs   " + problem)
    if len(problems) > 40:
        print("... and %d more" % (len(problems) - 40))
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 3 and argv[0] == "--same":
        return compare_same(argv[1], argv[2])
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--walk"):
        print(__doc__)
        return 2
    scan, cache, name = argv[:3]
    maker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_images.sh")
    where = subprocess.run([maker, "--where", cache], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if where.returncode != 0:
        # The set is made by the fixture test, which says why it could not.
        print("skipped: no NTFS image set (%s)" % (where.stdout + where.stderr).decode("utf-8", "replace").strip())
        return 77
    image_set = where.stdout.decode().strip()
    return compare_image(scan, image_set, name, len(argv) == 4)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
