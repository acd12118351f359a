#!/usr/bin/env bash
# Cross-builds the libraries Debian does not ship for mingw (oneTBB, brotli,
# zlib and zstd) as static libraries, from Debian's own source packages of
# the very versions the Linux build uses, so both builds run the same library
# code. nlohmann-json's and RapidJSON's headers are copied beside them. The result is kept in a
# cache folder keyed by those versions, the compiler's and this script's;
# LINK is made a link to it. A second run takes a second.
#
# Usage: scripts/build-mingw-deps.sh LINK
#   QUILLMOOR_CACHE  the cache root (default /var/cache/quillmoor, or
#                    $XDG_CACHE_HOME/quillmoor when that is not writable)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
# The link itself, not what an earlier run made it point to.
link="$(realpath -m "$(dirname "$1")")/$(basename "$1")"

cache="${QUILLMOOR_CACHE:-/var/cache/quillmoor}"
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/quillmoor"
  mkdir -p "$cache"
fi

tbb_version="$(dpkg-query -W -f='${source:Version}' libtbb-dev)"
brotli_version="$(dpkg-query -W -f='${source:Version}' libbrotli-dev)"
json_version="$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"
zlib_version="$(dpkg-query -W -f='${source:Version}' zlib1g-dev)"
zstd_version="$(dpkg-query -W -f='${source:Version}' libzstd-dev)"
rapidjson_version="$(dpkg-query -W -f='${Version}' rapidjson-dev)"
compiler="$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
script_hash="$(sha256sum "$0" | cut -c1-12)"
prefix="$cache/mingw-w64/onetbb-${tbb_version}_brotli-${brotli_version}_json-${json_version}_zlib-${zlib_version}_zstd-${zstd_version}_rapidjson-${rapidjson_version}_gcc-${compiler}_${script_hash}"

# One build at a time per cache: a second run waits for the first and then
# finds its result, instead of removing the folder the first is filling.
mkdir -p "$cache/mingw-w64"
exec 9>"$cache/mingw-w64/.lock"
flock 9

if [ ! -f "$prefix/.done" ]; then
  scripts/deb-src.sh
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  rm -rf "$prefix"
  (cd "$work" \
    && apt-get source --download-only --only-source "onetbb=$tbb_version" "brotli=$brotli_version" \
      "zlib=$zlib_version" >/dev/null 2>&1 \
    && dpkg-source -x onetbb_*.dsc tbb >/dev/null 2>&1 \
    && dpkg-source -x brotli_*.dsc brotli >/dev/null 2>&1 \
    && dpkg-source -x zlib_*.dsc zlib >/dev/null 2>&1) || {
    echo "build-mingw-deps: could not fetch the Debian sources of onetbb $tbb_version, brotli $brotli_version" \
      "and zlib $zlib_version" >&2
    exit 1
  }
  # A stable update's source is not always on the mirror beside its binary:
  # then the release's source of the same upstream version stands in.
  (cd "$work" \
    && { apt-get source --download-only --only-source "libzstd=$zstd_version" >/dev/null 2>&1 \
      || apt-get source --download-only --only-source "libzstd=${zstd_version%+deb*}" >/dev/null 2>&1; } \
    && dpkg-source -x libzstd_*.dsc zstd >/dev/null 2>&1) || {
    echo "build-mingw-deps: could not fetch the Debian source of libzstd $zstd_version" >&2
    exit 1
  }
  common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib)
  cmake -S "$work/tbb" -B "$work/tbb-build" "${common[@]}" \
    -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF >"$work/tbb.log" 2>&1 \
    && cmake --build "$work/tbb-build" -j "$(nproc)" >>"$work/tbb.log" 2>&1 \
    && cmake --install "$work/tbb-build" >>"$work/tbb.log" 2>&1 || {
    cat "$work/tbb.log" >&2; exit 1
  }
  cmake -S "$work/brotli" -B "$work/brotli-build" "${common[@]}" -DBROTLI_DISABLE_TESTS=ON \
    >"$work/brotli.log" 2>&1 \
    && cmake --build "$work/brotli-build" -j "$(nproc)" >>"$work/brotli.log" 2>&1 \
    && cmake --install "$work/brotli-build" >>"$work/brotli.log" 2>&1 || {
    cat "$work/brotli.log" >&2; exit 1
  }
  # Only zlib's static library: Debian's source leaves out the resource
  # script its DLL is built with, and the headers are copied by hand.
  cmake -S "$work/zlib" -B "$work/zlib-build" "${common[@]}" >"$work/zlib.log" 2>&1 \
    && cmake --build "$work/zlib-build" -j "$(nproc)" --target zlibstatic >>"$work/zlib.log" 2>&1 \
    && mkdir -p "$prefix/include" "$prefix/lib" \
    && cp "$work/zlib-build/libzlibstatic.a" "$prefix/lib/" \
    && cp "$work/zlib/zlib.h" "$work/zlib-build/zconf.h" "$prefix/include/" || {
    cat "$work/zlib.log" >&2; exit 1
  }
  cmake -S "$work/zstd/build/cmake" -B "$work/zstd-build" "${common[@]}" -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF \
    >"$work/zstd.log" 2>&1 \
    && cmake --build "$work/zstd-build" -j "$(nproc)" >>"$work/zstd.log" 2>&1 \
    && cmake --install "$work/zstd-build" >>"$work/zstd.log" 2>&1 || {
    cat "$work/zstd.log" >&2; exit 1
  }
  # nlohmann-json is headers only, but its CMake package names the folder
  # it was installed into: a copy beside the others keeps the cross build
  # from reaching into the machine's own include folder.
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  # RapidJSON is headers only too; only the headers are needed.
  cp -r /usr/include/rapidjson "$prefix/include/"
  touch "$prefix/.done"
fi

mkdir -p "$(dirname "$link")"
ln -sfn "$prefix" "$link"
