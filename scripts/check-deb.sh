#!/usr/bin/env bash
# Makes the Debian package from the optimised build (build/release, as the test command builds
# it, or BUILD_DIR, a build with the tests) and checks it unpacked under a fresh root (scripts/check-install.sh --deb):
# its control fields and dependencies, the programs, the help, the desktop entry, the metainfo,
# the media types and the manual pages. Prints the package's size and the time cpack took.
#
#   scripts/check-deb.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release}"
start=$(date +%s.%N)
package=$("$here/scripts/build-deb.sh" "$build" | tail -1)
end=$(date +%s.%N)
"$here/scripts/check-install.sh" --deb "$package" --probe "$build/shell/zelor-help-probe"
printf 'check-deb: %s, %s bytes (installed %s KiB), built and packed in %.1f s\n' \
  "$(basename "$package")" "$(stat -c %s "$package")" "$(dpkg-deb -f "$package" Installed-Size)" \
  "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')"
