#!/usr/bin/env bash
# Runs one WebDriver test script against the real program on a private
# virtual display:
#   run_gui_test.sh QUILLMOOR_BINARY TEST.mjs
# Starts a virtual display (scripts/xvfb-session.sh) and openbox, points HOME
# and the XDG folders at a temporary folder so the real home is never touched,
# runs the test with node, then stops every process it started.
set -euo pipefail
binary="$1"
test_script="$2"

# The repository's root, wherever in it this script lives.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
while [ ! -f "$root/scripts/xvfb-session.sh" ]; do
  [ "$root" != / ] || { echo "run_gui_test.sh: scripts/xvfb-session.sh not found above $0" >&2; exit 1; }
  root="$(dirname "$root")"
done
. "$root/scripts/xvfb-session.sh"

work="$(mktemp -d /tmp/quillmoor-gui-XXXXXX)"
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && wait "$wm_pid" 2>/dev/null || true
  xvfb_session_stop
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

xvfb_session_start 1600x1000x24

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
