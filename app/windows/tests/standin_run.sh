#!/usr/bin/env bash
# The Windows host against the stand-in WebView2 runtime, under Wine on a
# virtual display. For each scenario (all of SCENARIO_DIR, or the names
# given after it): a run folder with quillmoor.exe and the stand-in as
# WebView2Loader.dll, the scenario's fixture, the program started with a
# watchdog, the message boxes the scenario expects pressed, then
# standin_check.py judges the stand-in's log. One Wine prefix serves all.
#   standin_run.sh QUILLMOOR_EXE STANDIN_DLL SCENARIO_DIR PAGE_DIR [NAME...]
set -uo pipefail
program="$1" standin="$2" scenarios="$3" page="$4"
shift 4
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/display_session.sh"
trap display_session_stop EXIT
display_session_start || { echo "could not start Wine on a virtual display" >&2; exit 1; }
echo "Wine started, ${SECONDS}s into the run"

# Links the program opens land in a file instead of a browser. Wine's
# HKCR is the machine's classes alone (no per-user overlay), so the
# machine's handler is the one replaced, in this throwaway prefix.
wine reg add 'HKLM\Software\Classes\https\shell\open\command' /ve /d 'cmd /c echo %1>>C:\opened.txt' /f \
  >/dev/null 2>&1 </dev/null
opened="$WINEPREFIX/drive_c/opened.txt"

WATCHDOG_SECONDS=60
failures=0

# The top-level windows named like the program, one id a line.
named_windows() { xdotool search --name '^Quillmoor$' 2>/dev/null | sort; }

press_boxes() {
  local count="$1" key="$2" known="$3" pid="$4" i box
  for ((n = 0; n < count; n++)); do
    box=""
    for i in $(seq 300); do
      box="$(comm -13 <(printf '%s\n' "$known") <(named_windows) | head -n1)"
      [ -n "$box" ] && break
      kill -0 "$pid" 2>/dev/null || return 1
      sleep 0.1
    done
    [ -n "$box" ] || return 1
    sleep 0.3
    xdotool windowactivate --sync "$box" >/dev/null 2>&1 || xdotool windowfocus --sync "$box" >/dev/null 2>&1
    xdotool key "$key"
    known="$(printf '%s\n%s\n' "$known" "$box")"
  done
}

run_scenario() {
  local scenario="$1" name run status
  name="$(basename "$scenario" .json)"
  run="$DISPLAY_SESSION_DIR/run-$name"
  rm -rf "$run"
  mkdir -p "$run"
  cp "$program" "$run/quillmoor.exe"
  cp "$standin" "$run/WebView2Loader.dll"
  rm -f "$opened"
  local tree args=()
  tree="$(winepath -w "$run/tree" 2>/dev/null)"
  if ! python3 "$here/standin_check.py" prepare "$scenario" "$run" "$tree" "$page" >"$run/args"; then
    echo "$name: the scenario cannot be read"; failures=$((failures + 1)); return
  fi
  mapfile -t args <"$run/args"
  local boxes key
  boxes="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1])).get("boxes", [])))' "$run/script.json")"
  key="$(python3 -c 'import json,sys; b=json.load(open(sys.argv[1])).get("boxes", []); print(b[0].get("press", "Return") if b else "Return")' "$run/script.json")"

  local known
  known="$(named_windows)"
  QUILLMOOR_WV2_SCRIPT="$(winepath -w "$run/script.json")" QUILLMOOR_WV2_LOG="$(winepath -w "$run/log.jsonl")" \
    wine "$run/quillmoor.exe" "${args[@]}" </dev/null >"$run/stdout" 2>"$run/stderr" &
  local pid=$!
  if [ "$boxes" -gt 0 ]; then
    # The program's own window is named like a box: wait until it exists.
    local i
    for i in $(seq 200); do
      grep -q '"navigated"' "$run/log.jsonl" 2>/dev/null && break
      sleep 0.1
    done
    sleep 0.5
    known="$(named_windows)"
    # The checker reads the mark and fails the run.
    press_boxes "$boxes" "$key" "$known" "$pid" || : >"$run/box_missing"
  fi
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((WATCHDOG_SECONDS * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$name: still running after ${WATCHDOG_SECONDS}s; ended"
    wine taskkill /f /im quillmoor.exe >/dev/null 2>&1 </dev/null
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=watchdog
  else
    wait "$pid"
    status=$?
  fi
  [ "$status" = watchdog ] && status=-1
  echo "$name: ended with status $status, ${SECONDS}s into the run"
  if ! python3 "$here/standin_check.py" check "$scenario" "$run" "$status" "$page" "$opened"; then
    failures=$((failures + 1))
    echo "--- $name: the program's error stream:"
    tr -d '\r' <"$run/stderr" | tail -n 20
  fi
  # STANDIN_KEEP=FOLDER keeps each run's folder (log, script, streams).
  if [ -n "${STANDIN_KEEP:-}" ]; then
    mkdir -p "$STANDIN_KEEP" && cp -r "$run" "$STANDIN_KEEP/"
  fi
}

if [ "$#" -gt 0 ]; then
  for name in "$@"; do run_scenario "$scenarios/$name.json"; done
else
  for scenario in "$scenarios"/*.json; do run_scenario "$scenario"; done
fi
[ "$failures" = 0 ]
