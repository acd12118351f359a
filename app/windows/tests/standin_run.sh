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

WATCHDOG_SECONDS=120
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

# A second copy started while the first runs (the first's script waits for
# tree/second_done): a marker goes into the first copy's cache folder once
# its page is up, the second copy runs its own script to its end, then the
# first is let go. The marker's path is left for the checker.
run_second_copy() {
  local run="$1" first="$2" i folder second_args=()
  for i in $(seq 300); do
    grep -q '"navigated"' "$run/log.jsonl" 2>/dev/null && break
    kill -0 "$first" 2>/dev/null || return
    sleep 0.1
  done
  folder="$(python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    line = json.loads(line)
    if line.get("call") == "CreateCoreWebView2EnvironmentWithOptions":
        print(line["args"].get("user_data_folder") or "")
        break' "$run/log.jsonl" 2>/dev/null)"
  if [ -n "$folder" ]; then
    local marker
    marker="$(winepath -u "$folder" 2>/dev/null)/EBWebView/Default/Cache/marker"
    mkdir -p "$(dirname "$marker")" && : >"$marker" && printf '%s\n' "$marker" >"$run/marker_path"
  fi
  mapfile -t second_args <"$run/second/args"
  QUILLMOOR_WV2_SCRIPT="$(winepath -w "$run/second/script.json")" \
    QUILLMOOR_WV2_LOG="$(winepath -w "$run/second/log.jsonl")" \
    timeout "$WATCHDOG_SECONDS" wine "$run/quillmoor.exe" "${second_args[@]}" \
    </dev/null >"$run/second/stdout" 2>"$run/second/stderr"
  echo $? >"$run/second/status"
  : >"$run/tree/second_done"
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

  # "probe": the program is started by ready_probe.exe, which holds its
  # ready event ("good" name, or one the program must ignore).
  local probe launch=("$run/quillmoor.exe")
  probe="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("probe", ""))' "$run/script.json")"
  if [ -n "$probe" ]; then
    cp "${STANDIN_READY_PROBE:?the ready probe is not built}" "$run/ready_probe.exe"
    launch=("$run/ready_probe.exe" "$probe" "$WATCHDOG_SECONDS" "$(winepath -w "$run/quillmoor.exe")")
  fi

  local known
  known="$(named_windows)"
  QUILLMOOR_WV2_SCRIPT="$(winepath -w "$run/script.json")" QUILLMOOR_WV2_LOG="$(winepath -w "$run/log.jsonl")" \
    wine "${launch[@]}" "${args[@]}" </dev/null >"$run/stdout" 2>"$run/stderr" &
  local pid=$!
  [ -d "$run/second" ] && run_second_copy "$run" "$pid"
  if [ "$boxes" -gt 0 ]; then
    # The program's own window is named like a box: wait until it exists.
    local i
    for i in $(seq 200); do
      grep -q '"navigated"' "$run/log.jsonl" 2>/dev/null && break
      sleep 0.1
    done
    sleep 0.5
    known="$(named_windows)"
    # Only now may the script make the program raise its box (the script
    # waits for this file): a box up before the count above would be taken
    # for the program's own window.
    : >"$run/tree/boxes_armed"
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
