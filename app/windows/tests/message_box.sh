# Sourced, not run: answers the program's message box (title "Quillmoor") on
# the virtual display the way a user would, by its button's access key.
#
#   answer_message_box PID KEY   finds the box within 30 s while PID runs,
#                                brings it forward and presses KEY (an
#                                xdotool key name: y for Yes, n for No,
#                                Return for the default button); fails
#                                when no box appeared

answer_message_box() {
  local pid="$1" key="$2" box="" i
  for i in $(seq 300); do
    box="$(xdotool search --name '^Quillmoor$' 2>/dev/null | head -n1)"
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$box" ] || return 1
  # The box takes keys only once Wine has given it the focus.
  sleep 0.5
  xdotool windowactivate --sync "$box" >/dev/null 2>&1 || xdotool windowfocus --sync "$box" >/dev/null 2>&1
  xdotool key "$key"
}

# Waits up to $2 tenths of a second for PID $1 (a child of this shell) to
# end and sets EXIT_STATUS to its exit status, or to "" if it still runs.
wait_for_exit() {
  local pid="$1" tenths="$2" i
  EXIT_STATUS=""
  for i in $(seq "$tenths"); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      EXIT_STATUS=$?
      return
    fi
    sleep 0.1
  done
}
