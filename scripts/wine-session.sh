# Sourced, not run: a headless Wine kept away from the real home. The prefix,
# HOME and the XDG folders all live in one temporary folder, removed at the
# end. The start order (prefix made and settled first, then a persistent
# server and one warm-up program) keeps the first tests from hanging while
# Wine is still setting its prefix up.
#
#   wine_session_start [keep-display]
#                        sets WINEPREFIX, HOME, XDG_*; starts the server.
#                        Headless unless keep-display: then the prefix is
#                        made on the X display DISPLAY names (a prefix keeps
#                        the display driver it started with).
#   wine_session_stop    stops the server and removes the folder

wine_session_start() {
  export WINE_SESSION_DIR
  WINE_SESSION_DIR="$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-wine.XXXXXX")"
  export WINEPREFIX="$WINE_SESSION_DIR/prefix"
  export HOME="$WINE_SESSION_DIR/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$WINE_SESSION_DIR/run"
  export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  unset WAYLAND_DISPLAY
  [ "${1:-}" = keep-display ] || unset DISPLAY
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  wineboot -i </dev/null >/dev/null 2>&1 || return 1
  wineserver -w
  wineserver -p 60
  wine cmd /c exit >/dev/null 2>&1 </dev/null
}

wine_session_stop() {
  [ -n "${WINE_SESSION_DIR:-}" ] || return 0
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINE_SESSION_DIR"
  unset WINE_SESSION_DIR
}
