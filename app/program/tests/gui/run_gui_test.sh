#!/usr/bin/env bash
# Runs one WebDriver test script against the real program on a private
# virtual display:
#   run_gui_test.sh QUILLMOOR_BINARY TEST.mjs
# Starts Xvfb (on a free display number) and openbox, points HOME and the
# XDG folders at a temporary folder so the real home is never touched, runs
# the test with node, then stops every process it started.
set -euo pipefail
binary="$1"
test_script="$2"

work="$(mktemp -d /tmp/quillmoor-gui-XXXXXX)"
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && wait "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
       XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No accessibility bus in a bare session; GTK would otherwise wait for one.
export NO_AT_BRIDGE=1 GTK_A11Y=none
unset WAYLAND_DISPLAY

# -displayfd makes Xvfb pick a free display and tell us which.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

# Maximise and minimise need a window manager.
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
fi

export QUILLMOOR_BINARY="$binary" QUILLMOOR_GUI_WORK="$work"
node "$test_script"
