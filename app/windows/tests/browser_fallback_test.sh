#!/usr/bin/env bash
# quillmoor.exe where WebView2 cannot start (no WebView2Loader.dll beside
# it, and Wine has no runtime) offers the page in the default browser.
#
# Yes: the program serves the page on loopback, hands the default browser a
# file that leads to the address (never the address itself: a stand-in
# xdg-open records what Wine's browser bridge gives it), prints the address,
# and Chromium on Linux uses it (browser_fallback_page.mjs); quit_tray.exe
# chooses the tray menu's Open (the browser again, on the same page), sends
# the tray window a stray WM_CLOSE (ignored), then chooses Quit: status 0,
# the port closed and the file with the key gone.
# No: status 101 and the one line of error text, as without the offer (the
# same case as missing_webview2_test.sh, here beside its Yes).
#   browser_fallback_test.sh QUILLMOOR_EXE QUIT_TRAY_EXE
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
quit_tray="$2"
. "$here/display_session.sh"
. "$here/message_box.sh"
trap display_session_stop EXIT
display_session_start || { echo "could not start Wine on a virtual display" >&2; exit 1; }

failures=0
fail() { echo "$1"; failures=$((failures + 1)); }

alone="$DISPLAY_SESSION_DIR/alone"
mkdir -p "$alone"
cp "$program" "$quit_tray" "$alone/"
exe="$alone/$(basename "$program")"

# The default browser: Wine hands .html files to winebrowser, which calls
# xdg-open; this one only writes down what it was given.
opened="$DISPLAY_SESSION_DIR/opened"
mkdir -p "$DISPLAY_SESSION_DIR/bin"
cat >"$DISPLAY_SESSION_DIR/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$*" >>"$opened"
OPENER
chmod +x "$DISPLAY_SESSION_DIR/bin/xdg-open"
export PATH="$DISPLAY_SESSION_DIR/bin:$PATH"
wine reg add 'HKCR\.html' /ve /d htmlfile /f >/dev/null 2>&1
temp_folder() { ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp 2>/dev/null | head -n1; }

# --- Yes ---
out="$DISPLAY_SESSION_DIR/yes.out" err="$DISPLAY_SESSION_DIR/yes.err"
wine "$exe" </dev/null >"$out" 2>"$err" &
pid=$!
if ! answer_message_box "$pid" y; then
  fail "yes: no message box appeared"
  kill "$pid" 2>/dev/null
else
  address=""
  for i in $(seq 600); do
    address="$(tr -d '\r' <"$out" | sed -n 's/^Open \(http:[^[:space:]]*\)$/\1/p' | head -n1)"
    [ -n "$address" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$address" ]; then
    fail "yes: no address was printed"
    kill "$pid" 2>/dev/null
  else
    port="$(sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' <<<"$address")"
    [ -n "$port" ] || fail "yes: the address $address is not on 127.0.0.1"
    token="$(sed -n 's/.*#token=\([0-9a-f]*\).*/\1/p' <<<"$address")"

    # The browser got a file, without the key, whose page leads to the address.
    for i in $(seq 100); do [ -s "$opened" ] && break; sleep 0.1; done
    given="$(cat "$opened" 2>/dev/null)"
    if [ -z "$given" ]; then
      fail "yes: the default browser was not started"
    else
      grep -qF -- "$token" <<<"$given" && fail "yes: the browser's command line carries the key: $given"
      # winebrowser hands over a file: URL of the page's Linux path; the
      # page carries the address as HTML text.
      page="$(sed -n '1s|^file://||p' <<<"$given")"
      [ -f "$page" ] && grep -qF -- "${address//&/&amp;}" "$page" ||
        fail "yes: the browser was not given a page leading to the address: $given"
    fi

    node "$here/browser_fallback_page.mjs" "$address" "$DISPLAY_SESSION_DIR/fixture/tree" || fail "yes: the page in the browser"

    tray="$alone/$(basename "$quit_tray")"
    # The tray's Open starts the browser again on the same page.
    wine "$tray" open </dev/null >/dev/null 2>&1 || fail "yes: quit_tray.exe found no tray window"
    for i in $(seq 100); do [ "$(wc -l <"$opened")" -ge 2 ] && break; sleep 0.1; done
    [ "$(sed -n 2p "$opened")" = "$given" ] || fail "yes: Open gave the browser '$(sed -n 2p "$opened")', not '$given'"
    # Any program may send the window WM_CLOSE: the way to quit must stay.
    # The Quit below is queued after it, so a window it destroyed would
    # never see the Quit.
    wine "$tray" close </dev/null >/dev/null 2>&1 || fail "yes: quit_tray.exe close failed"
    wine "$tray" </dev/null >/dev/null 2>&1 || fail "yes: no tray window to quit from"
    wait_for_exit "$pid" 300
    [ "$EXIT_STATUS" = 0 ] || fail "yes: status '$EXIT_STATUS' after Quit, not 0"
    if [ -n "$port" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      fail "yes: port $port still answers after Quit"
    fi
    [ -z "$(find "$(temp_folder)" -name 'quillmoor-serve-*' 2>/dev/null)" ] || fail "yes: the page with the key was left behind"
  fi
fi
kill -0 "$pid" 2>/dev/null && { kill "$pid"; wait "$pid" 2>/dev/null; }
if [ "$failures" = 0 ]; then
  echo "yes: passed"
else
  echo "--- yes: output:"; cat "$out" "$err"
fi

# --- No ---
before="$failures"
opened_before="$(cat "$opened" 2>/dev/null | wc -l)"
out="$DISPLAY_SESSION_DIR/no.out" err="$DISPLAY_SESSION_DIR/no.err"
wine "$exe" </dev/null >"$out" 2>"$err" &
pid=$!
if ! answer_message_box "$pid" n; then
  fail "no: no message box appeared"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
else
  wait_for_exit "$pid" 100
  [ "$EXIT_STATUS" = 101 ] || fail "no: status '$EXIT_STATUS', not 101"
  text="$(tr -d '\r' <"$err")"
  [ "$(grep -c . <<<"$text")" = 1 ] || fail "no: not one line of error text: $text"
  grep -qF "error while running Quillmoor: WebView2Loader.dll cannot be loaded" <<<"$text" || fail "no: error text: $text"
  [ ! -s "$out" ] || fail "no: declined, yet it printed: $(cat "$out")"
  [ "$(cat "$opened" 2>/dev/null | wc -l)" = "$opened_before" ] || fail "no: declined, yet a browser was started"
fi
kill -0 "$pid" 2>/dev/null && { kill "$pid"; wait "$pid" 2>/dev/null; }
[ "$failures" = "$before" ] && echo "no: passed"

[ "$failures" = 0 ]
