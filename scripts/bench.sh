#!/usr/bin/env bash
# Builds the release preset and runs every benchmark programme in turn, each with the
# arguments it reads. scripts/bench.sh [name ...] runs only the named ones (e.g. export).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bin=build/release/bin

# name: arguments (the scratch folder is $tmp)
declare -A args=(
  [writer]="$tmp 5"
  [trianglemesh]="$tmp 5"
  [meshlibrary]="$tmp 5"
  [normals]="$tmp 5"
  [meshconv]="$tmp 3"
  [weld]="$tmp 3"
  [scenefile]="500"
  [live]="$tmp 5"
  [export]="$tmp 3"
  [profile]="$tmp"
  [registry]="$tmp"
)
order=(writer trianglemesh meshlibrary normals meshconv weld scenefile live export profile registry)
[ $# -gt 0 ] && order=("$@")

for name in "${order[@]}"; do
  b="$bin/bench_$name"
  if [ ! -x "$b" ]; then
    echo "== bench_$name: not built" >&2
    continue
  fi
  echo "== bench_$name ${args[$name]:-}"
  # shellcheck disable=SC2086 # the arguments are words
  "$b" ${args[$name]:-}
done
for b in "$bin"/bench_*; do
  name=${b##*/bench_}
  [ -n "${args[$name]+set}" ] || echo "== $b has no arguments in scripts/bench.sh" >&2
done
