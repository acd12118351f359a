# Sourced, not run: a private virtual X display for the tests and benchmarks
# that open real windows. Xvfb picks a free display number itself
# (-displayfd), so runs side by side never share or steal a display, and it
# only listens on its local socket.
#
#   xvfb_session_start [SCREEN]   starts Xvfb (SCREEN as Xvfb's -screen 0
#                                 takes it, 1600x1000x24 by default), waits
#                                 until the display answers, exports DISPLAY.
#                                 Returns non-zero, with Xvfb's log on stderr,
#                                 when it does not come up.
#   xvfb_session_stop             stops Xvfb and removes its folder; safe to
#                                 call twice.
#
# The display is stopped when the shell exits: start adds the stop to the
# EXIT trap, after whatever that trap already ran. A script that sets its own
# EXIT trap later replaces it, and then calls xvfb_session_stop itself.
# One display per shell: a second start stops the first.

xvfb_session_start() {
  local screen="${1:-1600x1000x24}"
  xvfb_session_stop
  XVFB_SESSION_DIR="$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-xvfb.XXXXXX")" || return 1
  local prior=""
  if [ -n "$(trap -p EXIT)" ]; then
    eval "set -- $(trap -p EXIT)"
    prior="$3"
  fi
  case "$prior" in
    *xvfb_session_stop*) ;;
    *) trap "${prior:+$prior$'\n'}xvfb_session_stop" EXIT ;;
  esac
  # Xvfb writes the display number to descriptor 3 once it accepts clients.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
    3>"$XVFB_SESSION_DIR/display" >"$XVFB_SESSION_DIR/xvfb.log" 2>&1 </dev/null &
  XVFB_SESSION_PID=$!
  local number="" i
  for i in $(seq 100); do
    number="$(head -n1 "$XVFB_SESSION_DIR/display" 2>/dev/null)"
    [[ "$number" =~ ^[0-9]+$ ]] && break
    number=""
    kill -0 "$XVFB_SESSION_PID" 2>/dev/null || break
    sleep 0.1
  done
  # The number is only written when the server is ready; still, ask it, so a
  # server that died right after is caught here and not in the first test.
  if [ -n "$number" ] && command -v xdpyinfo >/dev/null 2>&1; then
    for i in $(seq 50); do
      xdpyinfo -display ":$number" >/dev/null 2>&1 && break
      kill -0 "$XVFB_SESSION_PID" 2>/dev/null || { number=""; break; }
      sleep 0.1
    done
    xdpyinfo -display ":$number" >/dev/null 2>&1 || number=""
  fi
  if [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$XVFB_SESSION_DIR/xvfb.log" >&2
    xvfb_session_stop
    return 1
  fi
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
}

xvfb_session_stop() {
  if [ -n "${XVFB_SESSION_PID:-}" ]; then
    kill "$XVFB_SESSION_PID" 2>/dev/null || true
    wait "$XVFB_SESSION_PID" 2>/dev/null || true
  fi
  [ -z "${XVFB_SESSION_DIR:-}" ] || rm -rf "$XVFB_SESSION_DIR"
  unset XVFB_SESSION_DIR XVFB_SESSION_PID
}
