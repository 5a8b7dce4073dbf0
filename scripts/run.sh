#!/usr/bin/env bash
# Sets up the machine, builds the optimised ZELOR and starts the application zelor in the
# current directory (its parameters and scratch files live there). Arguments are passed on
# to zelor, e.g. Qt's -platform offscreen.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" >/dev/null
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build/release" -j "$(nproc)" --target zelor
exec "$here/build/release/shell/zelor" "$@"
