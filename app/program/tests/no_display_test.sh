#!/usr/bin/env bash
# Without any display the program must say so and what to do, and end with
# the fatal start-up status 101, not crash. Runs with a scratch HOME: start-up
# clears the webview's caches before it looks for a display.
set -uo pipefail
binary="$1"
work="$(mktemp -d /tmp/quillmoor-nodisplay-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cache/dev.tamsel.quillmoor/WebKitCache"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  "$binary" >"$work/out" 2>"$work/err"
status=$?
message="$(cat "$work/err")"
if [ "$status" -ne 101 ]; then
  echo "expected exit status 101, got $status; stderr: $message"
  exit 1
fi
case "$message" in
  "error while running Quillmoor: no graphical display"*xvfb-run*) ;;
  *) echo "unexpected message: $message"; exit 1 ;;
esac
if [ -e "$work/cache/dev.tamsel.quillmoor/WebKitCache" ]; then
  echo "the HTTP cache was not cleared before the host started"
  exit 1
fi
echo "ok: $message"
