#!/usr/bin/env bash
# Runs one Windows test program under Wine on a virtual display of its own:
#   run_on_display.sh PROGRAM.exe [ARGUMENTS...]
set -uo pipefail
. "$(dirname "$0")/display_session.sh"
trap display_session_stop EXIT
display_session_start || { echo "could not start Wine on a virtual display" >&2; exit 1; }
wine "$@"
