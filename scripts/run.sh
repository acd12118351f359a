#!/usr/bin/env bash
# Builds the release preset and starts Quillmoor on FOLDER (optional).
# With no display (or before the desktop program exists) it runs the scan
# front end instead and prints what it found.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

app=build/release/app/program/quillmoor
if [ -x "$app" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$app" "$@"
fi
if [ -x "$app" ]; then
  echo "quillmoor: no display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "  Run it from a desktop session, or under a virtual one: xvfb-run -a $app [FOLDER]" >&2
  echo "  Meanwhile, the command-line scan of ${1:-$HOME}:" >&2
fi
exec build/release/cli/quillmoor-scan "${1:-$HOME}" --top 10
