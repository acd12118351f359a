#!/usr/bin/env bash
# Frame-rate benchmark of the real window: bench/frames/run.sh [QUILLMOOR_BINARY]
# Defaults to the release build's program. Needs what the GUI tests need
# (Xvfb, openbox, WebKitWebDriver, xdotool, node); xcompmgr when present.
#   QUILLMOOR_BENCH_ROUNDS=5 bench/frames/run.sh     # more rounds (3 by default)
#   QUILLMOOR_BENCH_NO_COMPOSITOR=1 bench/frames/run.sh
#   QUILLMOOR_BENCH_VIEWS=light QUILLMOOR_BENCH_SIZES=default bench/frames/run.sh  # one view, one size
#   QUILLMOOR_BENCH_SHOTS=/tmp/shots bench/frames/run.sh  # screenshots of toast and tooltip too
#   QUILLMOOR_BENCH_STYLE=".panel { backdrop-filter: none }" bench/frames/run.sh  # an effect off
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
binary="$(realpath "${1:-$root/build/release/app/program/quillmoor}")"
exec "$root/app/program/tests/gui/run_gui_test.sh" "$binary" "$here/frames_bench.mjs"
