#!/usr/bin/env bash
# quillmoor.exe on a machine without WebView2 (Wine has no WebView2 runtime):
# it must end with status 101, write the start-up failure text with a plain
# explanation of what to install, and show the same text in a message box,
# which is found on the virtual display and answered like a user would: it
# offers the page in a browser instead, and the user says No.
# Two cases: the loader DLL beside the program but no runtime, and no
# loader DLL at all.
#   missing_webview2_test.sh QUILLMOOR_EXE
set -uo pipefail
program="$1"
. "$(dirname "$0")/display_session.sh"
. "$(dirname "$0")/message_box.sh"
trap display_session_stop EXIT
display_session_start || { echo "could not start Wine on a virtual display" >&2; exit 1; }

failures=0
check() {
  local name="$1" exe="$2"
  shift 2
  local out="$DISPLAY_SESSION_DIR/$name.out" err="$DISPLAY_SESSION_DIR/$name.err"
  wine "$exe" </dev/null >"$out" 2>"$err" &
  local pid=$!
  # The box offers the browser instead; the user declines.
  if ! answer_message_box "$pid" n; then
    echo "$name: no message box appeared"; failures=$((failures + 1))
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    return
  fi
  wait_for_exit "$pid" 100
  local status="$EXIT_STATUS"
  if [ -z "$status" ]; then
    echo "$name: the program did not end once its message box was answered No"; failures=$((failures + 1))
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    return
  fi
  local text
  text="$(tr -d '\r' <"$err")"
  local ok=1
  [ "$status" = 101 ] || { echo "$name: exit status $status, not 101"; ok=0; }
  local want
  for want in "error while running Quillmoor: " "$@" \
      "Install the Evergreen WebView2 Runtime from Microsoft"; do
    grep -qF -- "$want" <<<"$text" || { echo "$name: the error text lacks \"$want\""; ok=0; }
  done
  [ "$(grep -c . <<<"$text")" = 1 ] || { echo "$name: not one line of error text"; ok=0; }
  [ ! -s "$out" ] || { echo "$name: declined, yet it printed: $(cat "$out")"; ok=0; }
  if [ "$ok" = 1 ]; then
    echo "$name: passed"
  else
    echo "--- $name: error stream:"; echo "$text"; failures=$((failures + 1))
  fi
}

check no-runtime "$program" "the Microsoft Edge WebView2 Runtime is not installed (HRESULT:0x"

alone="$DISPLAY_SESSION_DIR/alone"
mkdir -p "$alone"
cp "$program" "$alone/"
check no-loader "$alone/$(basename "$program")" "WebView2Loader.dll cannot be loaded from " \
  "It belongs beside quillmoor.exe"

[ "$failures" = 0 ]
