# Sourced, not run: a virtual X display with a Wine session of its own, for
# the Windows tests that open real windows. The shared session of
# scripts/wine-session.sh is headless, and a Wine prefix keeps the display
# driver its desktop started with, so these tests start their own: a display
# of scripts/xvfb-session.sh, then a Wine session made with DISPLAY set.
#
#   display_session_start   sets DISPLAY, WINEPREFIX, HOME, XDG_*, and
#                           DISPLAY_SESSION_DIR (scratch room for the test)
#   display_session_stop    stops Wine and Xvfb, removes their folders

# The repository's root, wherever in it this script lives.
display_session_root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
while [ ! -f "$display_session_root/scripts/xvfb-session.sh" ]; do
  [ "$display_session_root" != / ] || { echo "display_session.sh: scripts/ not found above it" >&2; return 1; }
  display_session_root="$(dirname "$display_session_root")"
done
. "$display_session_root/scripts/wine-session.sh"
. "$display_session_root/scripts/xvfb-session.sh"

display_session_start() {
  DISPLAY_SESSION_DIR="$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-winedisplay.XXXXXX")" || return 1
  xvfb_session_start 1920x1080x24 || return 1
  # A session of this test's own, never the one the test run may be inside.
  unset WINE_SESSION_DIR
  wine_session_start keep-display
}

display_session_stop() {
  [ -n "${DISPLAY_SESSION_DIR:-}" ] || return 0
  # Wine first: its programs are clients of the display.
  wine_session_stop
  xvfb_session_stop
  rm -rf "$DISPLAY_SESSION_DIR"
  unset DISPLAY_SESSION_DIR
}
