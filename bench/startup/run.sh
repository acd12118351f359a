#!/usr/bin/env bash
# Start-up benchmark: bench/startup/run.sh [QUILLMOOR_BINARY]
# Defaults to the release build's program. Needs what the GUI tests need
# (Xvfb, openbox, WebKitWebDriver, node), and a C compiler with the GTK 3 and
# WebKitGTK 4.1 development files for the floor program it builds first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
binary="$(realpath "${1:-$root/build/release/app/program/quillmoor}")"
floor_dir="$(mktemp -d /tmp/quillmoor-floor-XXXXXX)"
trap 'rm -rf "$floor_dir"' EXIT
# shellcheck disable=SC2046  # pkg-config's flags are separate words
cc -O2 -Wall -Wextra -Werror "$here/floor.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) \
  -o "$floor_dir/floor"
export QUILLMOOR_FLOOR_BINARY="$floor_dir/floor"
"$root/app/program/tests/gui/run_gui_test.sh" "$binary" "$here/startup_bench.mjs"
