#!/usr/bin/env bash
# The main job: builds the project and writes the bundled sample scene to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
mkdir -p out
build/release/bin/vxpsample out/sample.vxp
