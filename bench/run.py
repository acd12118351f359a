#!/usr/bin/env python3
"""Times a full scan by quillmoor-scan against du and a bare
system-call floor, on the synthetic trees and on /usr, warm cache.

    bench/run.py [--rounds N] [--workdir DIR] [--skip-generate]
                 [--tools NAME,...] [--trees NAME,...] [--scanner PATH] [--compare PATH]

Trees: big (~1,000,000 entries over ~50,000 folders), flat (one folder of
1,000,000 files), huge (~2,000,000 entries), chain (2,000 levels), usr.
--tools and --trees pick a subset (tool names as in the table: floor-1t,
floor-2t, quillmoor-scan, du); --scanner measures another build
of quillmoor-scan; --compare adds one more build (say, before a change) to
the same rounds.

Needs a release build (cmake --preset release && cmake --build --preset
release) and the Debian package time.
Rounds are interleaved (every tool once per round) so drift in the machine's
speed hits all tools alike. Prints medians of wall time, CPU time and peak
RSS, and every figure as a ratio to the floor measured in the same run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def build_c(name, out_dir, extra=()):
    exe = os.path.join(out_dir, name)
    subprocess.run(["cc", "-O2", *extra, "-o", exe, os.path.join(HERE, name + ".c")], check=True)
    return exe


def measure(cmd):
    """One run: (wall s, CPU s, peak RSS KiB). CPU and RSS come from
    /usr/bin/time (the measured process alone); the wall clock is taken here,
    finer than time's hundredths of a second."""
    with tempfile.NamedTemporaryFile("r") as out:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-o", out.name, "-f", "%U %S %M", *cmd],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        wall = time.perf_counter() - start
        user, sys_, rss = out.read().split()[-3:]
    return wall, float(user) + float(sys_), int(rss)


def count_entries(path):
    with subprocess.Popen(["find", path, "-xdev"], stdout=subprocess.PIPE) as find:
        return sum(1 for _ in find.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--workdir", default="/var/tmp/quillmoor-bench")
    ap.add_argument("--skip-generate", action="store_true")
    ap.add_argument("--tools", help="comma-separated tools to run (default: all found)")
    ap.add_argument("--trees", help="comma-separated trees to measure (default: all)")
    ap.add_argument("--scanner", default=os.path.join(ROOT, "build/release/cli/quillmoor-scan"))
    ap.add_argument("--compare", help="another build of quillmoor-scan, measured in the same rounds")
    args = ap.parse_args()

    scan = args.scanner
    if not os.path.exists(scan):
        sys.exit("build the release preset first: cmake --preset release && cmake --build --preset release")
    os.makedirs(args.workdir, exist_ok=True)
    bin_dir = tempfile.mkdtemp()
    floor = build_c("syscall_floor", bin_dir, ["-pthread"])
    make_tree = build_c("make_tree", bin_dir)

    trees = {
        "big": ("big tree", os.path.join(args.workdir, "big")),
        "flat": ("one folder of 1,000,000 files", os.path.join(args.workdir, "flat")),
        "huge": ("2,000,000-entry tree", os.path.join(args.workdir, "huge")),
        "chain": ("2,000-level chain", os.path.join(args.workdir, "chain")),
        "usr": ("/usr", "/usr"),
    }
    if args.trees:
        wanted = args.trees.split(",")
        unknown = set(wanted) - set(trees)
        if unknown:
            sys.exit(f"unknown trees: {', '.join(sorted(unknown))}")
        trees = {name: trees[name] for name in wanted}
    if not args.skip_generate:
        for kind, (_, path) in trees.items():
            if kind != "usr" and not os.path.exists(path):
                print(f"generating {kind} tree in {path} ...", flush=True)
                subprocess.run([make_tree, kind, path], check=True)

    tools = {
        "floor-1t": lambda p: [floor, "1", p],
        "floor-2t": lambda p: [floor, "2", p],
        "quillmoor-scan": lambda p: [scan, p],
        **({"quillmoor-scan (compared)": lambda p: [args.compare, p]} if args.compare else {}),
        "du -sb": lambda p: ["du", "-sbx", p],
    }
    if args.tools:
        wanted = args.tools.split(",")
        # The floors are what every ratio is taken against.
        tools = {name: make for name, make in tools.items() if name.split()[0] in wanted or name.startswith("floor")}

    for label, path in trees.values():
        entries = count_entries(path)
        for make in tools.values():  # warm the cache
            measure(make(path))
        results = {name: [] for name in tools}
        for _ in range(args.rounds):
            for name, make in tools.items():
                results[name].append(measure(make(path)))
        med = {name: tuple(statistics.median(r[i] for r in runs) for i in range(3)) for name, runs in results.items()}
        print(f"\n## {label}: {entries:,} entries, {args.rounds} interleaved rounds, warm cache")
        # Bytes per entry: peak RSS over the entries, the whole process
        # included; the figure a scan of a whole disk grows by.
        print("| tool | wall ms | CPU ms | peak RSS MiB | wall / floor-1t | wall / floor-2t | RSS bytes per entry |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        f1, f2 = med["floor-1t"][0], med["floor-2t"][0]
        for name, (wall, cpu, rss) in med.items():
            print(f"| {name} | {wall * 1000:.0f} | {cpu * 1000:.0f} | {rss / 1024:.1f} | {wall / f1:.2f} | {wall / f2:.2f} | "
                  f"{rss * 1024 / max(entries, 1):.0f} |")
    shutil.rmtree(bin_dir)


if __name__ == "__main__":
    main()
