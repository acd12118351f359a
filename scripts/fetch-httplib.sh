#!/usr/bin/env bash
# Puts cpp-httplib's single header (httplib.h, header-only: no compiled
# library, so the same file builds for Linux and for mingw) into DEST, taken
# from Debian's own source package of the version this machine's package
# lists offer. Debian's binary package ships the split build, whose header
# needs its compiled library; the source package has the plain header.
#
# Usage: scripts/fetch-httplib.sh DEST   (idempotent; skips a finished copy)
set -euo pipefail
dest="$(realpath -m "$1")"
if [ -f "$dest/httplib.h" ] && [ -f "$dest/.done" ]; then exit 0; fi

# Source entries mirror the machine's own binary entries (same addresses,
# suites and keys), so nothing new is trusted.
"$(dirname "$0")/deb-src.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get source --download-only cpp-httplib >/dev/null 2>&1 \
  && dpkg-source -x cpp-httplib_*.dsc src >/dev/null 2>&1); then
  echo "fetch-httplib: could not get Debian's cpp-httplib source package (apt-get source cpp-httplib)" >&2
  exit 1
fi
mkdir -p "$dest"
cp "$work/src/httplib.h" "$work/src/LICENSE" "$dest/"
sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$dest/httplib.h" > "$dest/.done"
