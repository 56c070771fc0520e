#!/usr/bin/env bash
# Builds the Windows preset (mingw-w64) and runs its tests under Wine, in a Wine
# prefix made for this run and removed after it. The prefix's registry is filled by
# Wine's own regedit from the .reg files in tests/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh windows
# The Windows exports are compared with those of the Linux build, which must be of
# the same sources: built every time (incrementally).
scripts/build.sh release

# Wine takes file names and arguments from this machine in its locale's encoding.
export LC_ALL=C.UTF-8
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vxp-wine-XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# No display: windows and dialogs live in Wine's null graphics driver.
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
finish() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap finish EXIT

# One server for the whole run, and Wine's own services started by wineboot with no
# hold on the output of CTest (which waits for every holder of a test's output).
wineserver -p </dev/null >/dev/null 2>&1
"$wine" wineboot --init </dev/null >/dev/null 2>&1
for reg in tests/windows/*.reg; do
  "$wine" regedit /S "$(winepath -w "$reg" 2>/dev/null)" </dev/null >/dev/null 2>&1
done
# Wine's desktop takes its graphics driver when it starts: start it again with the
# settings just imported.
wineserver -k
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1
ctest --preset windows -j "$(nproc)"
