#!/usr/bin/env bash
# Builds the optimised tree if needed and starts the application zelor in the current
# directory, where it keeps its parameters file "default.ZELOR-p" and its scratch files.
# Qt picks X11 or Wayland from the session; QT_QPA_PLATFORM=offscreen runs it without a display.
set -euo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
if [[ ! -x "$source/build/release/shell/zelor" ]]; then
  cmake -S "$source" -B "$source/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$source/build/release" --target zelor -j "$(nproc)"
fi
exec "$source/build/release/shell/zelor" "$@"
