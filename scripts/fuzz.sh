#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, fuzz preset) and runs each one: first over its
# committed regression inputs, then on new inputs grown from its seeds for SECONDS
# (default 180). A crash, leak, undefined behaviour or failed check fails the script;
# the input that caused it is kept in build/fuzz/findings/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
targets=(scenefile registry livexml profile writer objects export)

scripts/build.sh fuzz

findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  program=build/fuzz/bin/fuzz_$target
  log=$work/$target.log
  regressions=tests/fuzz/regressions/$target
  if compgen -G "$regressions/*" >/dev/null; then
    echo "== fuzz_$target: regression inputs"
    if ! "$program" -artifact_prefix="$findings/$target-" "$regressions"/* >"$log" 2>&1; then
      tail -n 60 "$log"
      echo "fuzz_$target failed on a regression input" >&2
      exit 1
    fi
  fi
  echo "== fuzz_$target: ${seconds} s"
  corpus=$work/corpus-$target
  mkdir -p "$corpus"
  if compgen -G "tests/fuzz/seeds/$target/*" >/dev/null; then cp tests/fuzz/seeds/"$target"/* "$corpus"/; fi
  if [ "$target" = scenefile ] || [ "$target" = export ]; then cp samples/*.json "$corpus"/; fi
  corpora=("$corpus")
  if [ -d "$regressions" ]; then corpora+=("$regressions"); fi
  # The renderer's texts must be long enough to nest past what the stack holds; the
  # sample scene must fit whole.
  max_len=4096
  if [ "$target" = livexml ]; then max_len=$((1 << 20)); fi
  if [ "$target" = export ]; then max_len=8192; fi
  if ! "$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/$target-" "${corpora[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target found a fault; the input is in $findings" >&2
    exit 1
  fi
  grep -E "^#[0-9]+.*DONE" "$log" | tail -n 1 || true
done
echo "== fuzzing found nothing"
