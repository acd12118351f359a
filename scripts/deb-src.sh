#!/usr/bin/env bash
# Makes Debian's source packages reachable for `apt-get source`. When the
# machine has no deb-src entry, it writes one for every active Debian deb
# entry, with the same URIs, suites, components and keyring, so sources come
# from wherever this machine already gets its binary packages. Entries of
# other origins (their archives may carry no sources) are left out.
#
# Usage: scripts/deb-src.sh   (idempotent; does nothing when deb-src exists)
set -euo pipefail

target=/etc/apt/sources.list.d/quillmoor-src.sources
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

files=()
[ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
while IFS= read -r f; do files+=("$f"); done < <(
  find /etc/apt/sources.list.d -maxdepth 1 -type f \( -name '*.list' -o -name '*.sources' \) 2>/dev/null | sort)

for f in "${files[@]}"; do
  if grep -Eqs '^[[:space:]]*deb-src[[:space:]]|^Types:.*\bdeb-src\b' "$f"; then exit 0; fi
done

# Is URI + SUITE an archive whose release file says it is Debian's?
is_debian_archive() {
  local uri="${1%/}" suite="$2" base
  base="/var/lib/apt/lists/$(sed -E 's|^[a-z+]+://||; s|/|_|g' <<<"$uri")_dists_${suite//\//_}"
  grep -qs '^Origin: Debian$' "${base}_InRelease" "${base}_Release"
}

# Every deb entry as one line: URI<TAB>SUITES<TAB>COMPONENTS<TAB>KEYRING.
entries() {
  local f
  for f in "${files[@]}"; do
    case "$f" in
      *.sources)
        awk 'BEGIN { RS = ""; FS = "\n" }
          {
            types = ""; uris = ""; suites = ""; comps = ""; key = ""; enabled = "yes"
            for (i = 1; i <= NF; i++) {
              line = $i
              if (line ~ /^#/) continue
              name = tolower(line); sub(/:.*/, "", name)
              value = line; sub(/^[^:]*:[ \t]*/, "", value)
              if (name == "types") types = value
              else if (name == "uris") uris = value
              else if (name == "suites") suites = value
              else if (name == "components") comps = value
              else if (name == "signed-by") key = value
              else if (name == "enabled") enabled = tolower(value)
            }
            if (enabled == "no" || (" " types " ") !~ / deb /) next
            n = split(uris, u, /[ \t]+/)
            for (j = 1; j <= n; j++) if (u[j] != "") printf "%s\t%s\t%s\t%s\n", u[j], suites, comps, key
          }' "$f"
        ;;
      *)
        awk '$1 == "deb" {
            key = ""; i = 2
            if ($2 ~ /^\[/) {
              while (i <= NF) {
                if ($i ~ /^\[?signed-by=/) { key = $i; sub(/^\[?signed-by=/, "", key); sub(/\]$/, "", key) }
                if ($i ~ /\]$/) { i++; break }
                i++
              }
            }
            uri = $i; suite = $(i + 1); comps = ""
            for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
            printf "%s\t%s\t%s\t%s\n", uri, suite, comps, key
          }' "$f"
        ;;
    esac
  done
}

out=""
while IFS=$'\t' read -r uri suites comps key; do
  kept=""
  for suite in $suites; do
    if is_debian_archive "$uri" "$suite"; then kept+="${kept:+ }$suite"; fi
  done
  [ -n "$kept" ] || continue
  out+="Types: deb-src"$'\n'"URIs: $uri"$'\n'"Suites: $kept"$'\n'"Components: $comps"$'\n'
  [ -z "$key" ] || out+="Signed-By: $key"$'\n'
  out+=$'\n'
done < <(entries)

if [ -z "$out" ]; then
  echo "deb-src: no Debian deb entry found to derive source entries from" >&2
  exit 1
fi
printf '%s' "$out" | $SUDO tee "$target" >/dev/null
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
