#!/usr/bin/env bash
# Builds the Debian package of ZELOR: sets up the machine, configures an optimised build (by
# default build/deb, without tests and benchmarks; an existing build folder keeps its options)
# and runs cpack, which installs the build under /usr into a staging folder, computes the
# dependencies with dpkg-shlibdeps and writes BUILD_DIR/zelor_VERSION_ARCH.deb.
#
#   scripts/build-deb.sh [BUILD_DIR]
#
# The package's name is printed last. ZELOR_PACKAGE_MAINTAINER="Name <address>" in the
# environment sets its Maintainer field.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/deb}"
"$here/scripts/setup.sh" >/dev/null

options=(-DCMAKE_BUILD_TYPE=Release)
if [ ! -f "$build/CMakeCache.txt" ]; then
  options+=(-G Ninja -DZELOR_BUILD_TESTS=OFF -DZELOR_BUILD_BENCH=OFF)
fi
if [ -n "${ZELOR_PACKAGE_MAINTAINER:-}" ]; then
  options+=("-DZELOR_PACKAGE_MAINTAINER=$ZELOR_PACKAGE_MAINTAINER")
fi
cmake -S "$here" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
rm -f "$build"/zelor_*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build/cpack.log" >&2
  exit 1
fi
package=$(ls "$build"/zelor_*.deb)
echo "$package"
