#!/usr/bin/env bash
# Installs whatever this checkout needs that the machine lacks. Idempotent:
# a second run installs nothing and takes a second.
#   - Debian packages: every name listed in deps/apt-*.txt
#   - npm packages for the page: ui/package-lock.json, installed with npm ci
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

wanted=()
for list in deps/apt-*.txt; do
  [ -e "$list" ] || continue
  while read -r pkg _; do
    [ -z "$pkg" ] || [[ "$pkg" == \#* ]] && continue
    wanted+=("$pkg")
  done < "$list"
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  wanted+=(nodejs npm)
fi

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.quillmoor-lock
  want="$(sha256sum ui/package-lock.json | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "setup: installing the page's npm packages"
    (cd ui && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
    echo "$want" > "$stamp"
  fi
fi

# PowerShell, for the check of the Windows first-run script (a .NET global
# tool; without the .NET SDK that test is skipped).
pwsh_version=7.6.9
if ! command -v pwsh >/dev/null 2>&1 && [ ! -x "$HOME/.dotnet/tools/pwsh" ]; then
  if command -v dotnet >/dev/null 2>&1; then
    echo "setup: installing PowerShell $pwsh_version"
    dotnet tool install --global PowerShell --version "$pwsh_version"
  else
    echo "setup: no dotnet: PowerShell is not installed, and the first-run script's check will be skipped"
  fi
fi
