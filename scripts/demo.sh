#!/usr/bin/env bash
# Sets up a fresh machine, builds ZELOR and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target zelor-demo
build/release/bench/zelor-demo "$@"
