# Sourced, not run: a virtual X display with a Wine session of its own, for
# the Windows tests that open real windows. The shared session of
# scripts/wine-session.sh is headless, and a Wine prefix keeps the display
# driver its desktop started with, so these tests start their own: Xvfb on
# a free display number, then a session made with DISPLAY set.
#
#   display_session_start   sets DISPLAY, WINEPREFIX, HOME, XDG_*
#   display_session_stop    stops Wine and Xvfb, removes their folders

. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-session.sh"

display_session_start() {
  DISPLAY_SESSION_DIR="$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-winedisplay.XXXXXX")"
  # -displayfd: Xvfb picks a free display and says which.
  exec 3>"$DISPLAY_SESSION_DIR/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$DISPLAY_SESSION_DIR/xvfb.log" 2>&1 &
  DISPLAY_SESSION_XVFB=$!
  exec 3>&-
  local i
  for i in $(seq 100); do
    [ -s "$DISPLAY_SESSION_DIR/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$DISPLAY_SESSION_DIR/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$DISPLAY_SESSION_DIR/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$DISPLAY_SESSION_DIR/display")"
  # A session of this test's own, never the one the test run may be inside.
  unset WINE_SESSION_DIR
  wine_session_start keep-display
}

display_session_stop() {
  [ -n "${DISPLAY_SESSION_DIR:-}" ] || return 0
  wine_session_stop
  if [ -n "${DISPLAY_SESSION_XVFB:-}" ]; then
    kill "$DISPLAY_SESSION_XVFB" 2>/dev/null || true
    wait "$DISPLAY_SESSION_XVFB" 2>/dev/null || true
  fi
  rm -rf "$DISPLAY_SESSION_DIR"
  unset DISPLAY_SESSION_DIR DISPLAY_SESSION_XVFB
}
