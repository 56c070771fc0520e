#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing, and fetches the
# sources of TinyXML from Debian's source package for the Windows and fuzz builds.
# As root it runs apt-get; otherwise it prints the command to run and stops.
#   scripts/bootstrap.sh [--check] [PRESET]
# With a preset (release, debug, asan, windows, fuzz) only what that build needs,
# else everything. --check installs nothing: its status tells whether all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
preset=${1:-all}

linux=(cmake g++ make pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
       libtinyxml-dev libpng-dev nlohmann-json3-dev locales)
windows=(cmake make dpkg-dev googletest nlohmann-json3-dev
         g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64)
fuzz=(cmake make dpkg-dev nlohmann-json3-dev libpng-dev clang-14 libclang-rt-14-dev)
case "$preset" in
  release | debug | asan) packages=("${linux[@]}") ;;
  windows) packages=("${windows[@]}") ;;
  fuzz) packages=("${fuzz[@]}") ;;
  all) packages=("${linux[@]}" "${windows[@]}" "${fuzz[@]}") ;;
  *) echo "bootstrap: unknown preset $preset" >&2; exit 2 ;;
esac
# TinyXML's sources: for the builds that compile it themselves.
[ "$preset" = release ] || [ "$preset" = debug ] || [ "$preset" = asan ] || need_tinyxml_sources=true

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

deps=build/deps
if $check; then
  [ ${#missing[@]} -eq 0 ] && { [ -z "${need_tinyxml_sources:-}" ] || [ -f "$deps/tinyxml/tinyxml.h" ]; }
  exit
fi

as_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: $1" >&2
    echo "run as root:  $2" >&2
    exit 1
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  as_root "missing Debian packages: ${missing[*]}" "apt-get install -y ${missing[*]}"
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

# TinyXML for the Windows and fuzz builds: Debian's source package, with Debian's patches.
if [ -n "${need_tinyxml_sources:-}" ] && [ ! -f "$deps/tinyxml/tinyxml.h" ]; then
  if ! apt-get source --print-uris tinyxml >/dev/null 2>&1; then
    as_root "no Debian source lines for apt-get source" "scripts/bootstrap.sh"
    # The source lines that match the binary ones.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      grep -q '^Types:.*deb-src' "$f" && continue
      case "$f" in */vxp-src-*) continue ;; esac
      sed 's/^Types: *deb$/Types: deb-src/' "$f" >"/etc/apt/sources.list.d/vxp-src-$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/vxp-src.list
    fi
    apt-get update -qq
  fi
  rm -rf "$deps/tinyxml-src"
  mkdir -p "$deps/tinyxml-src"
  (cd "$deps/tinyxml-src" && apt-get source -qq tinyxml >/dev/null 2>&1) ||
    { echo "bootstrap: apt-get source tinyxml failed" >&2; exit 1; }
  rm -rf "$deps/tinyxml"
  mv "$deps"/tinyxml-src/tinyxml-*/ "$deps/tinyxml"
  rm -rf "$deps/tinyxml-src"
fi
