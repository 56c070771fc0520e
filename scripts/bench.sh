#!/usr/bin/env bash
# Builds the release preset and runs every benchmark programme in turn.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for b in build/release/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$tmp"
done
