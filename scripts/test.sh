#!/usr/bin/env bash
# Sets up a fresh machine, checks the layering, builds ZELOR twice (optimised, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both builds. The
# widget tests run on Qt's offscreen platform (ctest sets QT_QPA_PLATFORM for them), so no
# display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-layering.sh
jobs=$(nproc)
# Qt wants a private runtime folder; without one it warns in every widget test.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELOR_SANITIZE=ON -DZELOR_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan-suppressions.txt" \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# Short bounded runs of the decoders' fuzz targets on their seed corpora.
if compgen -G "fuzz/*Fuzz.cpp" >/dev/null; then
  scripts/fuzz.sh 4
fi
echo "All tests passed."
