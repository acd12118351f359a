#!/usr/bin/env bash
# The per-user installer under Wine, in the prefix of a session of
# scripts/wine-session.sh (a temporary folder; nothing outside it is touched):
#   1. a silent install puts exactly the expected files into
#      %LOCALAPPDATA%\Programs\<Name>, the Start-menu shortcut when there is a
#      desktop program, and the Apps & Features entry under HKCU; the
#      installed quillmoor-scan.exe answers --version;
#   2. the silent uninstall, started as Apps & Features starts it, removes all
#      of that and the folder, and leaves a neighbour in the programs folder
#      and a file the user keeps in Documents alone;
#   3. installed again, with a file of the user's put into the folder, the
#      uninstaller deletes only what it installed and keeps the folder;
#   4. installed again, with quillmoor-serve.exe running from the folder, the
#      silent uninstall ends with status 2 and removes nothing, not even the
#      Apps & Features entry; once it stopped, the uninstall removes it all
#      and, silent, keeps the user's settings and caches.
#
# Usage: windows_installer_test.sh SETUP_EXE NAME VERSION IDENTIFIER PUBLISHER MAIN_PROGRAM FILE...
#   MAIN_PROGRAM is empty when no desktop program is built; FILE... are the
#   names the installer must put into its folder besides its uninstaller.
set -uo pipefail
if [ $# -lt 7 ]; then
  echo "usage: $0 SETUP_EXE NAME VERSION IDENTIFIER PUBLISHER MAIN_PROGRAM FILE..." >&2
  exit 2
fi
setup="$1" name="$2" version="$3" identifier="$4" publisher="$5" main_program="$6"
shift 6
files=("$@" Uninstall.exe)

if [ -z "${WINEPREFIX:-}" ] || [ -z "${WINE_SESSION_DIR:-}" ]; then
  echo "start a Wine session first (source scripts/wine-session.sh; wine_session_start)" >&2
  exit 2
fi
session="$(realpath "$WINE_SESSION_DIR")"
[ -f "$setup" ] || { echo "no installer at $setup" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
run() { timeout 120 wine "$@" </dev/null; }

# A folder of the Wine user's profile (%NAME%) as a Linux path, which must lie
# inside the session: everything this test creates or removes is below it.
profile_folder() {
  local windows linux
  windows="$(run cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"
  linux="$(winepath -u "$windows" 2>/dev/null)"
  linux="$(realpath -m "$linux")"
  case "$linux" in
    "$session"/*) printf '%s\n' "$linux" ;;
    *) echo "%$1% is $windows = '$linux', outside the Wine session $session" >&2; return 1 ;;
  esac
}
local_app_data="$(profile_folder LOCALAPPDATA)" || exit 1
app_data="$(profile_folder APPDATA)" || exit 1
user_profile="$(profile_folder USERPROFILE)" || exit 1
programs="$local_app_data/Programs"
instdir="$programs/$name"
instdir_windows="$(winepath -w "$instdir" 2>/dev/null | tr -d '\r')"
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/$name.lnk"
key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"
if [ -e "$instdir" ]; then
  echo "$instdir exists before the test" >&2
  exit 1
fi

# Files that are not the installer's: they must outlive every uninstall.
neighbour="$programs/Another Program/settings.ini"
kept="$user_profile/Documents/kept by the user.txt"
mkdir -p "$(dirname "$neighbour")" "$(dirname "$kept")"
echo "another program's" >"$neighbour"
echo "the user's" >"$kept"

# Each value of the uninstall key as NAME=VALUE lines, or nothing when it is gone.
uninstall_entry() {
  run reg query "$key" 2>/dev/null | tr -d '\r' |
    sed -nE 's/^ +([^ ].*[^ ]) +(REG_SZ|REG_DWORD|REG_EXPAND_SZ) +(.*)$/\1=\3/p'
}

installed_names() { (cd "$instdir" 2>/dev/null && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort); }

check_installed() {
  local want
  want="$(printf '%s\n' "${files[@]}" | LC_ALL=C sort)"
  if [ "$(installed_names)" != "$want" ]; then
    fail "$1: the install folder holds"$'\n'"$(installed_names)"$'\n'"expected"$'\n'"$want"
  fi
  if [ -n "$main_program" ] && [ ! -f "$shortcut" ]; then
    fail "$1: no Start-menu shortcut at $shortcut"
  fi
  if [ -z "$main_program" ] && [ -e "$shortcut" ]; then
    fail "$1: a Start-menu shortcut without a desktop program"
  fi
  local entry expected icon
  entry="$(uninstall_entry)"
  icon="$instdir_windows\\${main_program:-Uninstall.exe}"
  local want_values=(
    "DisplayName=$name"
    "DisplayVersion=$version"
    "Publisher=$publisher"
    "DisplayIcon=$icon"
    "InstallLocation=$instdir_windows"
    "UninstallString=\"$instdir_windows\\Uninstall.exe\""
    "QuietUninstallString=\"$instdir_windows\\Uninstall.exe\" /S"
    "NoModify=0x1"
    "NoRepair=0x1"
  )
  for expected in "${want_values[@]}"; do
    grep -qxF -- "$expected" <<<"$entry" || fail "$1: the uninstall entry lacks $expected; it holds:"$'\n'"$entry"
  done
  # At least the files it installed, in KiB.
  local size bytes
  size="$(sed -n 's/^EstimatedSize=//p' <<<"$entry")"
  bytes="$(cd "$instdir" && cat -- "${files[@]}" 2>/dev/null | wc -c)"
  if [ -z "$size" ] || [ $((size)) -lt $((bytes / 1024)) ]; then
    fail "$1: EstimatedSize is '$size' KiB for $bytes bytes of files"
  fi
  local out
  out="$(run "$instdir/quillmoor-scan.exe" --version 2>&1 | tr -d '\r')"
  [ "$out" = "quillmoor-scan $version" ] || fail "$1: the installed quillmoor-scan.exe --version said '$out'"
}

check_survivors() {
  [ "$(cat "$neighbour" 2>/dev/null)" = "another program's" ] || fail "$1: $neighbour is gone or changed"
  [ "$(cat "$kept" 2>/dev/null)" = "the user's" ] || fail "$1: $kept is gone or changed"
  [ ! -e "$shortcut" ] || fail "$1: the Start-menu shortcut is still there"
  [ -z "$(uninstall_entry)" ] || fail "$1: the uninstall entry is still there"
}

# A program started without elevation must not ask for it.
grep -aq 'level="asInvoker"' "$setup" || fail "the installer's manifest does not ask to run as the invoking user"

echo "--- install"
run "$setup" /S || fail "the installer exited with $?"
check_installed "install"

echo "--- uninstall as Apps & Features runs it"
# The uninstaller copies itself to the temporary folder, starts the copy and
# exits at once; the copy removes the folder last, so wait for that.
run "$instdir/Uninstall.exe" /S || fail "the uninstaller exited with $?"
for _ in $(seq 1 120); do
  [ -e "$instdir" ] || break
  sleep 0.5
done
[ ! -e "$instdir" ] || fail "uninstall: the install folder is still there, holding: $(installed_names | tr '\n' ' ')"
check_survivors "uninstall"

echo "--- install again, the user adds a file, uninstall"
run "$setup" /S || fail "the second install exited with $?"
check_installed "second install"
echo "mine" >"$instdir/notes of mine.txt"
# In place (_?=), so that waiting for it is waiting for the uninstall; the
# uninstaller cannot delete itself while it runs, so the test does.
run "$instdir/Uninstall.exe" /S "_?=$instdir_windows" || fail "the uninstaller exited with $?"
rm -f -- "$instdir/Uninstall.exe"
left="$(installed_names)"
[ "$left" = "notes of mine.txt" ] || fail "uninstall with a file of the user's: the folder holds '$left'"
check_survivors "uninstall with a file of the user's"

rm -f -- "$instdir/notes of mine.txt"
rmdir -- "$instdir" 2>/dev/null

echo "--- uninstall while quillmoor-serve runs"
run "$setup" /S || fail "the third install exited with $?"
check_installed "third install"
settings="$local_app_data/$identifier"
settings_file="$settings/settings kept.txt"
mkdir -p "$settings"
echo "settings" >"$settings_file"
serve_out="$session/serve-output.txt"
: >"$serve_out"
wine "$instdir/quillmoor-serve.exe" --no-open </dev/null >"$serve_out" 2>&1 &
serve_pid=$!
for _ in $(seq 1 120); do
  grep -q '^Open ' "$serve_out" && break
  sleep 0.5
done
grep -q '^Open ' "$serve_out" || fail "quillmoor-serve.exe did not start: $(cat "$serve_out")"
# In place (_?=), so that its status is the uninstall's.
run "$instdir/Uninstall.exe" /S "_?=$instdir_windows"
status=$?
[ "$status" -eq 2 ] || fail "uninstall while serve runs: the uninstaller exited with $status, expected 2"
check_installed "uninstall while serve runs"
kill "$serve_pid" 2>/dev/null
wait "$serve_pid" 2>/dev/null
# Wine's server may hold the ended program's image a moment longer: while the
# uninstaller still finds it in use (2), it is asked again.
for _ in $(seq 1 20); do
  run "$instdir/Uninstall.exe" /S "_?=$instdir_windows"
  status=$?
  [ "$status" -ne 2 ] && break
  sleep 0.5
done
[ "$status" -eq 0 ] || fail "uninstall after serve stopped: the uninstaller exited with $status"
rm -f -- "$instdir/Uninstall.exe"
rmdir -- "$instdir" 2>/dev/null
[ ! -e "$instdir" ] || fail "uninstall after serve stopped: the folder holds $(installed_names | tr '\n' ' ')"
check_survivors "uninstall after serve stopped"
[ "$(cat "$settings_file" 2>/dev/null)" = "settings" ] || fail "a silent uninstall removed the settings folder"

# Leave the profile as it was, so the test can run again in the same session.
rm -f -- "$neighbour" "$kept" "$settings_file" "$serve_out"
rmdir -- "$settings" "$(dirname "$neighbour")" 2>/dev/null

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the installer and uninstaller behave"
