#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one for a bounded time
# on its seed corpus. Usage: scripts/fuzz.sh [seconds-per-target]   (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-4}
export LSAN_OPTIONS=suppressions="$PWD/scripts/lsan-suppressions.txt"
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELOR_BUILD_FUZZ=ON -DZELOR_BUILD_TESTS=OFF -DZELOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/*Fuzz-crash-* "$build"/*Fuzz-leak-* "$build"/*Fuzz-timeout-* "$build"/*Fuzz-oom-*
status=0
for target in "$build"/fuzz/*Fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "== $name (${seconds}s)"
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/$name-" "$work" 2>&1 | grep -E "stat::number_of_executed_units|ERROR|SUMMARY|crash-" ; then
    :
  fi
  if compgen -G "$build/$name-crash-*" >/dev/null || compgen -G "$build/$name-leak-*" >/dev/null ||
     compgen -G "$build/$name-timeout-*" >/dev/null || compgen -G "$build/$name-oom-*" >/dev/null; then
    echo "FAIL: $name found a crash; see $build/$name-*"; status=1
  fi
  rm -rf "$work"
done
exit $status
