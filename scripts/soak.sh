#!/usr/bin/env bash
# The long random session: thousands of seeded user actions on the running program in the
# AddressSanitizer + UndefinedBehaviorSanitizer build, the invariants checked after each step.
#   scripts/soak.sh [STEPS [SEED]]   (default 3000 steps for each of the test's seeds)
set -euo pipefail
cd "$(dirname "$0")/.."
steps=${1:-3000}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELOR_SANITIZE=ON -DZELOR_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$(nproc)" --target zelor_shell_tests
export ZELOR_SOAK_STEPS=$steps
if [ $# -ge 2 ]; then export ZELOR_SOAK_SEED=$2; fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan-suppressions.txt" QT_QPA_PLATFORM=offscreen \
  build/asan/tests/zelor_shell_tests --gtest_filter='Seeds/RandomSessionTest.*'
