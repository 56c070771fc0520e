#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing, and fetches the
# sources of TinyXML from Debian's source package for the Windows build.
# As root it runs apt-get; otherwise it prints the command to run and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make pkg-config dpkg-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libtinyxml-dev libpng-dev nlohmann-json3-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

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

# TinyXML for the Windows build: Debian's source package, with Debian's patches.
deps=build/deps
if [ ! -f "$deps/tinyxml/tinyxml.h" ]; then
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
