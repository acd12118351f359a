# Sourced, not run: a virtual X display with a Wine prefix of its own, for
# the Windows tests that open real windows. The shared session of
# scripts/wine-session.sh has no display, and a Wine prefix keeps the
# display driver its desktop started with, so these tests start their own:
# Xvfb on a free display number, then the prefix made with DISPLAY set.
# HOME, the XDG folders and the prefix all live in one temporary folder.
#
#   display_session_start   sets DISPLAY, WINEPREFIX, HOME, XDG_*
#   display_session_stop    stops Wine and Xvfb, removes the folder

display_session_start() {
  DISPLAY_SESSION_DIR="$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-winedisplay.XXXXXX")"
  export WINEPREFIX="$DISPLAY_SESSION_DIR/prefix" HOME="$DISPLAY_SESSION_DIR/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$DISPLAY_SESSION_DIR/run"
  export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  unset WAYLAND_DISPLAY WINE_SESSION_DIR
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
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
  wineboot -i </dev/null >/dev/null 2>&1 || return 1
  wineserver -w
  wineserver -p 60
  wine cmd /c exit >/dev/null 2>&1 </dev/null
}

display_session_stop() {
  [ -n "${DISPLAY_SESSION_DIR:-}" ] || return 0
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${DISPLAY_SESSION_XVFB:-}" ]; then
    kill "$DISPLAY_SESSION_XVFB" 2>/dev/null || true
    wait "$DISPLAY_SESSION_XVFB" 2>/dev/null || true
  fi
  rm -rf "$DISPLAY_SESSION_DIR"
  unset DISPLAY_SESSION_DIR DISPLAY_SESSION_XVFB
}
