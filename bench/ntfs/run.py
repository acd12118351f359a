#!/usr/bin/env python3
"""Times reading an NTFS volume's master file table (quillmoor-scan --ntfs)
on an image of over 1,000,000 records, warm cache, against reading the
MFT's bytes alone and against the Linux walker over the image mounted with
ntfs-3g.

    bench/ntfs/run.py [--rounds N] [--scanner PATH] [--cache DIR]
                      [--folders N] [--files N] [--image-only] [--skip-walk]

The image (FOLDERS folders of FILES files each, default 1,000 x 1,000: some
files with data, resident and not, some hard links across folders) is made
once with mkntfs and ntfs-3g and kept under DIR (default
/var/cache/quillmoor/bench-ntfs) in a folder named by a hash of how it is
made, so every later run reuses it. Making it needs root and /dev/fuse and
takes a few minutes.

Figures, median of N rounds (default 3), everything read from the page
cache (a first untimed pass warms it):
  - the reader: wall time, records per second, peak memory per entry;
  - the MFT's bytes: its extents (from ntfsinfo) read with dd, and the
    reader's time as a ratio to that;
  - the walker over the ntfs-3g mount, for scale only.
Goals: 3,000,000 records/s or more, at most 1.5x the MFT's read, at most
48 bytes of peak memory per entry. Needs a release build and the Debian
packages time and ntfs-3g.
"""
import argparse
import concurrent.futures
import hashlib
import inspect
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
IMAGE_BYTES = 8 << 30  # sparse: only what ntfs-3g writes takes space


def fill_folders(mount, first, last, files):
    """Creates folders [first, last) with `files` files each. Every 50th file
    holds data (small ones stay resident in their record, larger ones take
    clusters); every 500th gets a second name in the next folder."""
    for d in range(first, last):
        folder = os.path.join(mount, "d%04d" % d)
        os.mkdir(folder)
        for f in range(files):
            name = os.path.join(folder, "file-%05d.dat" % f)
            fd = os.open(name, os.O_CREAT | os.O_WRONLY | os.O_EXCL, 0o644)
            if f % 50 == 0:
                os.write(fd, b"q" * ((d * 7919 + f * 104729) % 20000))
            os.close(fd)
    for d in range(first, last):
        for f in range(0, files, 500):
            os.link(os.path.join(mount, "d%04d" % d, "file-%05d.dat" % f),
                    os.path.join(mount, "d%04d" % (first + (d - first + 1) % (last - first)), "link-%04d-%05d.dat" % (d, f)))


def image_key(folders, files):
    recipe = inspect.getsource(fill_folders) + "%d %d %d" % (folders, files, IMAGE_BYTES)
    return hashlib.sha256(recipe.encode()).hexdigest()[:16]


def mount(image, where, *options):
    subprocess.run(["ntfs-3g", *options, image, where], check=True)


def unmount(where):
    for _ in range(50):
        if subprocess.run(["umount", where], stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(0.2)
    subprocess.run(["umount", "-l", where])


def make_image(cache, folders, files):
    """The cached image's path, made first if missing. Built under a
    temporary name and renamed once complete, so a stopped build leaves no
    image that looks finished."""
    folder = os.path.join(cache, image_key(folders, files))
    image = os.path.join(folder, "volume.img")
    if os.path.exists(image):
        return image
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        sys.exit("making the image needs root and /dev/fuse (ntfs-3g)")
    os.makedirs(folder, exist_ok=True)
    partial = image + ".partial"
    if os.path.exists(partial):
        os.unlink(partial)
    with open(partial, "wb") as f:
        f.truncate(IMAGE_BYTES)
    subprocess.run(["mkntfs", "-q", "-F", "-f", "-L", "bench", partial], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    where = tempfile.mkdtemp(prefix="ntfs-e-bench-")
    start = time.monotonic()
    mount(partial, where, "-o", "big_writes")
    try:
        # Two writers over disjoint folders keep ntfs-3g busy while the other
        # waits on the kernel; links are made within each half.
        halves = [(0, folders // 2), (folders // 2, folders)]
        with concurrent.futures.ProcessPoolExecutor(2) as pool:
            for job in [pool.submit(fill_folders, where, a, b, files) for a, b in halves]:
                job.result()
    finally:
        unmount(where)
        os.rmdir(where)
    print("made %s in %.0f s" % (image, time.monotonic() - start), file=sys.stderr)
    os.rename(partial, image)
    return image


def mft_extents(image):
    """The MFT's extents as (byte offset, byte length), from ntfsinfo."""
    info = subprocess.run(["ntfsinfo", "-v", "-i", "0", image], capture_output=True, text=True, check=True).stdout
    cluster = int(re.search(r"Cluster Size:\s*(\d+)", subprocess.run(
        ["ntfsinfo", "-m", image], capture_output=True, text=True, check=True).stdout).group(1))
    extents = []
    data = info.split("Dumping attribute $DATA (0x80)")
    for part in data[1:]:
        part = part.split("Dumping attribute")[0]
        if "Runlist:" not in part:
            continue
        for line in part.split("Runlist:")[1].splitlines()[1:]:
            fields = line.split()
            if len(fields) != 3 or not fields[1].startswith("0x"):
                continue
            extents.append((int(fields[1], 16) * cluster, int(fields[2], 16) * cluster))
    return extents


def timed(cmd):
    """(wall s, CPU s, peak RSS KiB, stdout) of one run. CPU and RSS come
    from /usr/bin/time (the measured process alone); the wall clock is taken
    here, finer than time's hundredths of a second."""
    with tempfile.NamedTemporaryFile("r") as out:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-o", out.name, "-f", "%U %S %M", *cmd], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("failed: %s" % " ".join(cmd))
        user, system, rss = out.read().split()[-3:]
    return wall, float(user) + float(system), int(rss), done.stdout


def read_extents(image, extents):
    """Wall time of reading the extents with dd, one dd per extent."""
    start = time.perf_counter()
    for offset, length in extents:
        subprocess.run(["dd", "if=" + image, "of=/dev/null", "bs=4M", "iflag=skip_bytes,count_bytes",
                        "skip=%d" % offset, "count=%d" % length], check=True, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def idle_rss(scanner):
    """Peak RSS KiB of the reader on an empty volume: the program's own
    memory, which a bigger volume does not grow."""
    with tempfile.TemporaryDirectory(prefix="ntfs-e-bench-") as folder:
        empty = os.path.join(folder, "empty.img")
        with open(empty, "wb") as f:
            f.truncate(2 << 20)
        subprocess.run(["mkntfs", "-q", "-F", "-f", empty], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return timed([scanner, "--ntfs", empty])[2]


def figures(text):
    return {k: int(v) for k, v in re.findall(r"^(\w+) (\d+)$", text, re.M)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--scanner", default=os.path.join(ROOT, "build", "release", "cli", "quillmoor-scan"))
    ap.add_argument("--cache", default="/var/cache/quillmoor/bench-ntfs")
    ap.add_argument("--folders", type=int, default=1000)
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--image-only", action="store_true")
    ap.add_argument("--skip-walk", action="store_true")
    args = ap.parse_args()

    image = make_image(args.cache, args.folders, args.files)
    if args.image_only:
        print(image)
        return
    if not os.access(args.scanner, os.X_OK):
        sys.exit("no scanner at %s: build the release preset's quillmoor-scan first" % args.scanner)
    extents = mft_extents(image)
    mft_bytes = sum(length for _, length in extents)

    reader = [args.scanner, "--ntfs", image]
    timed(reader)  # warms the page cache with the MFT
    read_extents(image, extents)
    walls, cpus, rsses, dds = [], [], [], []
    counts = {}
    for _ in range(args.rounds):
        wall, cpu, rss, text = timed(reader)
        walls.append(wall)
        cpus.append(cpu)
        rsses.append(rss)
        counts = figures(text)
        dds.append(read_extents(image, extents))
    wall = statistics.median(walls)
    dd = statistics.median(dds)
    records = counts.get("records", 0)
    entries = counts.get("files", 0) + counts.get("folders", 0)
    rss = max(rsses) * 1024
    idle = idle_rss(args.scanner) * 1024

    # Other work on the machine stretches wall times; the load says how much.
    print("load average     %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("image            %s (%d MFT extents, %d MiB of MFT)" % (image, len(extents), mft_bytes >> 20))
    print("records          %d   entries in the tree %d" % (records, entries))
    print("reader           %.3f s median of %d (%s)" % (wall, args.rounds, " ".join("%.3f" % w for w in walls)))
    print("reader CPU       %.3f s median (user + system, all threads)" % statistics.median(cpus))
    print("records/s        %.0f   (goal >= 3000000)" % (records / wall))
    print("MFT read (dd)    %.3f s median (%s)" % (dd, " ".join("%.3f" % d for d in dds)))
    print("reader / dd      %.2f   (goal <= 1.5)" % (wall / dd))
    print("peak memory      %d MiB, %.1f bytes per entry (goal <= 48); %.1f above the program's idle %d MiB" % (
        rss >> 20, rss / max(entries, 1), (rss - idle) / max(entries, 1), idle >> 20))

    if args.skip_walk:
        return
    where = tempfile.mkdtemp(prefix="ntfs-e-bench-")
    try:
        mount(image, where, "-o", "ro")
        walker = [args.scanner, where]
        timed(walker)
        walks = [timed(walker)[0] for _ in range(args.rounds)]
        walk = statistics.median(walks)
        print("walker on mount  %.3f s median (%s), %.1fx the reader" % (
            walk, " ".join("%.3f" % w for w in walks), walk / wall))
    finally:
        unmount(where)
        os.rmdir(where)


if __name__ == "__main__":
    main()
