#!/usr/bin/env bash
# Builds and runs every test suite twice: a normal build, then one with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the Windows build's tests
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in release asan; do
  echo "== $preset build"
  scripts/build.sh "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$(nproc)"
done
echo "== windows build and tests (Wine)"
scripts/test-windows.sh
echo "== all tests passed"
