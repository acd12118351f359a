#!/usr/bin/env bash
# Builds the Debian package from a release build and checks it:
#   - cpack makes exactly one <name>_<version>_<arch>.deb;
#   - the desktop entry passes desktop-file-validate and the AppStream
#     metainfo passes appstreamcli validate --no-net;
#   - lintian finds no errors (its warnings are printed);
#   - unpacked with dpkg -x, the package holds exactly the expected files
#     (packaging/expected-files.txt in the build folder), the programs answer
#     --version, and Depends names the package of every library they link;
#   - apt-get installs it, /usr/bin/quillmoor-scan runs, and
#     apt-get remove --purge leaves none of its files behind.
#
#   scripts/package-check.sh [BUILD_DIR]     (default build/release)
#
# Run alone it configures and builds what it needs and prints its own tally.
# scripts/test.sh sources it after the release build; then its checks enter
# that script's tally (tally_add of scripts/tally.sh) as the stage "package".
#
# The install step changes this machine: it refuses to run when a package of
# the same name is already installed, and always removes what it installed.

package_check_run() {
  local root build
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  build="$(cd "$root" && mkdir -p "${1:-build/release}" && cd "${1:-build/release}" && pwd)"
  local scratch
  scratch="$(mktemp -d /tmp/quillmoor-package-XXXXXX)"
  local pc_passed=0 pc_failed=0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo

  # pc_check NAME COMMAND...: runs COMMAND, counts it, shows its output on failure.
  pc_check() {
    local label="$1"
    shift
    if "$@" >"$scratch/log" 2>&1; then
      echo "ok    package: $label"
      pc_passed=$((pc_passed + 1))
    else
      echo "FAIL  package: $label"
      sed 's/^/      /' "$scratch/log"
      pc_failed=$((pc_failed + 1))
    fi
  }

  echo "=== package: build and check the Debian package"
  local deb="" name="" version=""

  pc_make_package() {
    if [ ! -f "$build/CMakeCache.txt" ]; then
      (cd "$root" && cmake --preset release -B "$build") || return 1
    fi
    # The programs; cpack builds whatever else its install step needs.
    # shellcheck disable=SC2046
    cmake --build "$build" -j "$(nproc)" --target $(cat "$build/packaging/programs.txt") || return 1
    rm -rf "$build/package"
    (cd "$build" && cpack -G DEB) || return 1
    local debs=("$build"/package/*.deb)
    if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
      echo "expected one .deb in $build/package, found: ${debs[*]}"
      return 1
    fi
    deb="${debs[0]}"
    name="$(dpkg-deb -f "$deb" Package)"
    version="$(dpkg-deb -f "$deb" Version)"
    local want
    want="${name}_${version}_$(dpkg --print-architecture).deb"
    [ "$(basename "$deb")" = "$want" ] || { echo "package file is $(basename "$deb"), expected $want"; return 1; }
    dpkg-deb --info "$deb"
  }
  pc_check "cpack builds the .deb" pc_make_package
  if [ -z "$deb" ]; then
    rm -rf "$scratch"
    package_check_done "$pc_passed" "$pc_failed"
    return
  fi
  echo "      $deb"

  local tree="$scratch/root"
  pc_check "dpkg -x unpacks it" dpkg -x "$deb" "$tree"

  pc_file_list() {
    (cd "$tree" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/actual-files.txt"
    LC_ALL=C sort "$build/packaging/expected-files.txt" >"$scratch/expected-files.txt"
    diff -u "$scratch/expected-files.txt" "$scratch/actual-files.txt" || return 1
    # Programs executable, everything else plain readable files, all owned by root.
    local program bad
    while read -r program; do
      [ -n "$program" ] || continue
      [ "$(stat -c %a "$tree/usr/bin/$program")" = 755 ] || { echo "usr/bin/$program is not mode 755"; return 1; }
    done <"$build/packaging/programs.txt"
    bad="$(cd "$tree" && find usr ! -path 'usr/bin/*' -type f ! -perm 644)"
    [ -z "$bad" ] || { echo "not mode 644: $bad"; return 1; }
    bad="$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
    [ -z "$bad" ] || { echo "not owned by root: $bad"; return 1; }
    local page
    for page in "$tree"/usr/share/man/man1/*.gz "$tree"/usr/share/doc/*/changelog.gz; do
      gzip -t "$page" || return 1
    done
  }
  pc_check "file list, modes and owners" pc_file_list

  pc_versions() {
    local program out
    while read -r program; do
      [ -n "$program" ] || continue
      out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$tree/usr/bin/$program" --version)" || return 1
      [ "$out" = "$program $version" ] || { echo "$program --version said '$out', expected '$program $version'"; return 1; }
    done <"$build/packaging/programs.txt"
  }
  pc_check "the programs answer --version with the package version" pc_versions

  pc_check "desktop-file-validate" desktop-file-validate "$tree"/usr/share/applications/*.desktop
  pc_check "appstreamcli validate --no-net" appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml

  pc_lintian() {
    lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$scratch/lintian.txt"
    local rc=${PIPESTATUS[0]}
    ! grep -q '^E:' "$scratch/lintian.txt" && [ "$rc" -eq 0 ]
  }
  pc_check "lintian finds no errors" pc_lintian
  if [ -s "$scratch/lintian.txt" ]; then
    echo "      lintian said:"
    sed 's/^/        /' "$scratch/lintian.txt"
  fi

  # Every library a program links must come from a package named in Depends,
  # so installing on a bare system pulls all of them.
  pc_depends() {
    local depends program lib path owner missing=""
    depends="$(dpkg-deb -f "$deb" Depends)"
    echo "Depends: $depends"
    [ -n "$depends" ] || return 1
    while read -r program; do
      [ -n "$program" ] || continue
      for lib in $(objdump -p "$tree/usr/bin/$program" | awk '$1 == "NEEDED" {print $2}'); do
        path="$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ {print $NF; exit}')"
        [ -n "$path" ] || { missing+=" $lib(not found)"; continue; }
        owner="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)"
        [ -n "$owner" ] || owner="$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)"
        # Package names hold '+' and '.': compare them as words, not patterns.
        sed -e 's/ *([^)]*)//g' -e 's/ *|.*//' <<<"${depends//, /$'\n'}" | grep -qxF "$owner" ||
          missing+=" $lib($owner)"
      done
    done <"$build/packaging/programs.txt"
    [ -z "$missing" ] || { echo "linked but not in Depends:$missing"; return 1; }
  }
  pc_check "Depends covers every linked library" pc_depends

  # Install, run, remove, and look for leftovers.
  local installed_list="$scratch/installed-files.txt"
  pc_install() {
    if dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null | grep -q installed; then
      echo "$name is already installed on this machine; remove it before running this check"
      return 1
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "$deb" ||
      return 1
    dpkg -L "$name" >"$installed_list" || return 1
    local out
    out="$(/usr/bin/quillmoor-scan --version)" || return 1
    [ "$out" = "quillmoor-scan $version" ] || { echo "/usr/bin/quillmoor-scan --version said '$out'"; return 1; }
    # A real scan by the installed program: its own documentation folder.
    out="$(/usr/bin/quillmoor-scan "/usr/share/doc/$name")" || return 1
    grep -qx 'files 2' <<<"$out" || { echo "unexpected scan of /usr/share/doc/$name: $out"; return 1; }
  }
  pc_check "apt-get install, then /usr/bin/quillmoor-scan --version" pc_install

  pc_remove() {
    [ -s "$installed_list" ] || { echo "nothing was installed"; return 1; }
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -q "$name" || return 1
    local status path left=""
    status="$(dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null || true)"
    [ -z "$status" ] || [ "$status" = not-installed ] || { echo "dpkg still lists $name as '$status'"; return 1; }
    while read -r path; do
      [ -n "$path" ] && [ "$path" != /. ] || continue
      if [ -d "$path" ] && [ ! -L "$path" ]; then
        # Shared folders (/usr/bin, the icon theme) stay; ours must go.
        case "$path" in
          "/usr/share/doc/$name") left+=" $path" ;;
        esac
      elif [ -e "$path" ] || [ -L "$path" ]; then
        left+=" $path"
      fi
    done <"$installed_list"
    compgen -G "/var/lib/dpkg/info/$name.*" >/dev/null && left+=" /var/lib/dpkg/info/$name.*"
    [ -z "$left" ] || { echo "left behind:$left"; return 1; }
  }
  # Only what this run installed is removed.
  if [ -s "$installed_list" ]; then
    pc_check "apt-get remove --purge leaves nothing behind" pc_remove
  fi

  rm -rf "$scratch"
  package_check_done "$pc_passed" "$pc_failed"
}

# Adds to the caller's tally when sourced by scripts/test.sh; prints its own either way.
package_check_done() {
  if [ "$package_check_sourced" = 1 ] && declare -F tally_add >/dev/null; then
    tally_add package "$1" "$2"
  fi
  echo "package checks: $1 passed, $2 failed"
  package_check_rc=0
  [ "$2" -eq 0 ] || package_check_rc=1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  cd "$(dirname "$0")/.." || exit 1
  scripts/setup.sh || exit 1
  package_check_sourced=0
  package_check_run "$@"
  exit "$package_check_rc"
fi
package_check_sourced=1
package_check_run "$@"
