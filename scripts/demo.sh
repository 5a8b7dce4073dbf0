#!/usr/bin/env bash
# Sets up a fresh machine, builds ZELOR and runs its main job: denoise the bundled Hubble
# eXtreme Deep Field sample with the default parameters, writing the result next to it and
# printing the "Processed ..." line. Extra arguments go to zelor-cli (e.g. --verbose).
# ZELOR_BUILD_DIR chooses the build folder (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${ZELOR_BUILD_DIR:-build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zelor-cli
output=samples/hubble_deep_field-denoised.tif
"$build/cli/zelor-cli" denoise samples/hubble_deep_field.jpg -o "$output" --overwrite "$@"
echo "Denoised image: $output"
