#!/usr/bin/env bash
# Fetches the WebView2 SDK (the Microsoft.Web.WebView2 NuGet package, pinned
# to one version and one SHA-512) for the Windows build of the desktop
# program, and keeps only what that build uses: the two C++ headers and the
# 64-bit WebView2Loader.dll, which the program loads from beside itself at
# run time. Nothing of the package is kept in the repository.
#
# With the .NET SDK the package is restored by `dotnet restore` of
# scripts/webview2-sdk/webview2-sdk.csproj. Without it, the same .nupkg is
# downloaded from the flat-container address that the NuGet service index
# names; the index comes from QUILLMOOR_NUGET_SOURCE or else from the first
# v3 package source of the user's NuGet.Config. Either way the package must
# match the pinned hash. The result is kept in a cache folder keyed by the
# version and this script; LINK is made a link to it. A second run takes a
# second.
#
# Usage: scripts/fetch-webview2.sh LINK
#   QUILLMOOR_CACHE        the cache root (default /var/cache/quillmoor, or
#                          $XDG_CACHE_HOME/quillmoor when that is not writable)
#   QUILLMOOR_NUGET_SOURCE a NuGet v3 service index, for machines without dotnet
set -euo pipefail
cd "$(dirname "$0")/.."
link="$(realpath -m "$1")"

package=Microsoft.Web.WebView2
version=1.0.4314.35
sha512=70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433

cache="${QUILLMOOR_CACHE:-/var/cache/quillmoor}"
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/quillmoor"
  mkdir -p "$cache"
fi
script_hash="$(cat "$0" scripts/webview2-sdk/webview2-sdk.csproj | sha256sum | cut -c1-12)"
prefix="$cache/webview2/${version}_${script_hash}"
id="$(tr '[:upper:]' '[:lower:]' <<<"$package")"
nupkg_name="$id.$version.nupkg"

fail() {
  echo "fetch-webview2: $*" >&2
  exit 1
}

# The service index of the first NuGet v3 source in the user's NuGet.Config.
configured_source() {
  local config
  for config in "${NUGET_CONFIG:-}" "$HOME/.nuget/NuGet/NuGet.Config" "${XDG_CONFIG_HOME:-$HOME/.config}/NuGet/NuGet.Config"; do
    [ -n "$config" ] && [ -f "$config" ] || continue
    python3 - "$config" <<'PY' && return 0
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
disabled = {e.get("key") for e in root.iterfind("disabledPackageSources/add") if e.get("value", "").lower() == "true"}
for entry in root.iterfind("packageSources/add"):
    value = entry.get("value", "")
    if entry.get("key") in disabled: continue
    if entry.get("protocolVersion") == "3" or value.endswith("/index.json"):
        print(value); sys.exit(0)
sys.exit(1)
PY
  done
  return 1
}

restore_with_dotnet() {
  local work="$1"
  cp scripts/webview2-sdk/webview2-sdk.csproj "$work/"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/webview2-sdk.csproj" -p:WebView2Version="$version" --packages "$work/packages" \
    >"$work/restore.log" 2>&1 || { cat "$work/restore.log" >&2; return 1; }
  cp "$work/packages/$id/$version/$nupkg_name" "$work/$nupkg_name"
}

download_from_registry() {
  local work="$1" index base
  index="${QUILLMOOR_NUGET_SOURCE:-$(configured_source || true)}"
  [ -n "$index" ] || fail "no dotnet, and no NuGet source: set QUILLMOOR_NUGET_SOURCE to a NuGet v3 service index"
  base="$(curl -fsSL "$index" | python3 -c '
import json, sys
for resource in json.load(sys.stdin)["resources"]:
    if resource["@type"].startswith("PackageBaseAddress/3.0.0"):
        print(resource["@id"].rstrip("/")); break
')" || true
  [ -n "$base" ] || fail "the NuGet service index names no package base address"
  curl -fsSL -o "$work/$nupkg_name" "$base/$id/$version/$nupkg_name" || fail "could not download $package $version"
}

if [ ! -f "$prefix/.done" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  if command -v dotnet >/dev/null 2>&1; then
    restore_with_dotnet "$work" || fail "dotnet restore of $package $version failed"
  else
    download_from_registry "$work"
  fi
  got="$(sha512sum "$work/$nupkg_name" | cut -d' ' -f1)"
  [ "$got" = "$sha512" ] || fail "$nupkg_name has SHA-512 $got, not the pinned $sha512"
  rm -rf "$prefix"
  mkdir -p "$prefix/include" "$prefix/x64"
  python3 - "$work/$nupkg_name" "$prefix" <<'PY'
import sys, zipfile, os
wanted = {
    "build/native/include/WebView2.h": "include/WebView2.h",
    "build/native/include/WebView2EnvironmentOptions.h": "include/WebView2EnvironmentOptions.h",
    "build/native/x64/WebView2Loader.dll": "x64/WebView2Loader.dll",
    "LICENSE.txt": "LICENSE.txt",
    "NOTICE.txt": "NOTICE.txt",
}
with zipfile.ZipFile(sys.argv[1]) as package:
    for name, target in wanted.items():
        with package.open(name) as source, open(os.path.join(sys.argv[2], target), "wb") as out:
            out.write(source.read())
PY
  # WebView2.h names mingw's <eventtoken.h> with the capitals of the
  # Windows SDK; file names are case-sensitive here.
  printf '#pragma once\n#include <eventtoken.h>\n' >"$prefix/include/EventToken.h"
  echo "$package $version" >"$prefix/VERSION"
  touch "$prefix/.done"
fi

mkdir -p "$(dirname "$link")"
ln -sfn "$prefix" "$link"
