#!/usr/bin/env bash
# The main job: builds the project, then the stand-in host loads the plug-in, opens the
# bundled sample scene (samples/sample-scene.json) and runs "Export" into out/scene.vxp.
# It also writes the library's own sample scene, one object of every kind, to out/sample.vxp.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
mkdir -p out
# The stand-in installation that the build registers: baked textures and mesh library
# files go to its resource folder.
export VXP_REGISTRY_DIR="$PWD/build/release/registry"
build/release/bin/vxphost --quiet-progress VXPExportR2025.dle --save-as "$PWD/out/scene.vxp" --run Export
echo "plug-in export written to out/scene.vxp"
build/release/bin/vxpsample out/sample.vxp
