#!/usr/bin/env bash
# Runs a Windows program under Wine, only inside a session of
# scripts/wine-session.sh: Wine started without its own prefix and HOME would
# write into the real home. CTest uses this to run the Windows tests.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ] || [ -z "${WINE_SESSION_DIR:-}" ]; then
  echo "wine-run: start a session first (source scripts/wine-session.sh; wine_session_start)" >&2
  exit 2
fi
exec wine "$@"
