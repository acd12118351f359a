#!/usr/bin/env bash
# quillmoor-serve under load: latency of a legitimate page's get_view with
# hundreds of slow clients and idle event channels connected, requests per
# second, peak memory during oversized bodies and header floods, and the
# longest time the server went without answering. See load.py for the phases.
#
# Usage: bench/serve/run.sh [--quick] [SERVER] [-- LOAD.PY OPTIONS...]
#   SERVER   quillmoor-serve to measure (default build/release/app/serve/quillmoor-serve);
#            builds nothing: cmake --build build/release --target quillmoor-serve
#   --quick  a ~10,000-entry tree and fewer clients, a minute or two
# The full run scans a 1,000,000-entry tree of sparse files, made once under
# WORKDIR (default /var/tmp/quillmoor-bench, as bench/run.py) with
# bench/make_tree.c. Each phase stops after 60 s, the whole run after 10 min.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="${WORKDIR:-/var/tmp/quillmoor-bench}"

quick=""
if [ "${1:-}" = "--quick" ]; then
  quick="--quick"
  shift
fi
server="$root/build/release/app/serve/quillmoor-serve"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  server="$(realpath "$1")"
  shift
fi
[ "${1:-}" = "--" ] && shift
[ -x "$server" ] || { echo "no $server: cmake --build build/release --target quillmoor-serve" >&2; exit 1; }

mkdir -p "$work"
if [ -n "$quick" ]; then
  tree="$work/serve-small"
  python3 "$here/load.py" --make-small-tree "$tree"
else
  tree="$work/big"
  if [ ! -d "$tree" ]; then
    mkdir -p "$work/bin"
    cc -O2 -o "$work/bin/make_tree" "$root/bench/make_tree.c"
    echo "generating the 1,000,000-entry tree in $tree ..."
    "$work/bin/make_tree" big "$tree"
  fi
fi

# The server's own start-up, scan and each phase are bounded inside load.py;
# this is the last resort should the client itself hang.
exec timeout --signal=INT --kill-after=30 660 python3 "$here/load.py" --server "$server" --tree "$tree" $quick "$@"
