#!/usr/bin/env bash
# Builds oneTBB from Debian's own source with ThreadSanitizer, for the tsan
# preset. TSan only sees synchronisation in code it instrumented; Debian's
# libtbb is not, so every hand-off between pool threads would look like a
# race. A TSan build of the very same library version sees them all, which
# is sounder than suppressing reports.
#
# Usage: scripts/build-tsan-tbb.sh PREFIX   (idempotent; skips a finished build)
set -euo pipefail
prefix="$(realpath -m "$1")"
if [ -f "$prefix/.done" ]; then exit 0; fi

"$(dirname "$0")/deb-src.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
version="$(dpkg-query -W -f='${source:Version}' libtbb-dev)"
(cd "$work" && apt-get source --download-only "onetbb=$version" >/dev/null 2>&1 \
  && dpkg-source -x onetbb_*.dsc src >/dev/null 2>&1)
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTBB_SANITIZE=thread -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
cmake --install "$work/build" >/dev/null
touch "$prefix/.done"
