#!/usr/bin/env bash
# Configures and builds one preset (release by default): scripts/build.sh [preset]
# The set-up (scripts/bootstrap.sh) runs only when something the preset needs is
# missing. Build jobs: VXP_JOBS, else CMAKE_BUILD_PARALLEL_LEVEL, else one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
jobs=${VXP_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
scripts/bootstrap.sh --check "$preset" || scripts/bootstrap.sh "$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
