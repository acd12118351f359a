#!/usr/bin/env bash
# Start-up benchmark: bench/startup/run.sh [QUILLMOOR_BINARY]
# Defaults to the release build's program. Needs what the GUI tests need
# (Xvfb, openbox, WebKitWebDriver, node).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
binary="$(realpath "${1:-$root/build/release/app/quillmoor}")"
exec "$root/app/tests/gui/run_gui_test.sh" "$binary" "$here/startup_bench.mjs"
