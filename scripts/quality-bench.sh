#!/usr/bin/env bash
# The denoising quality benchmark with the other packages' denoisers beside ours: installs
# their Debian packages (python3-opencv, python3-skimage, gmic; ImageMagick and tifffile come
# with setup.sh), builds the benchmark and prints its table. Not part of the test command.
#   scripts/quality-bench.sh [benchmark options, e.g. --quick or --target 4]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(python3-numpy python3-tifffile python3-opencv python3-skimage gmic imagemagick)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "quality-bench: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j8 --target zelor-quality-bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/bench/zelor-quality-bench --peers bench/quality_peers.py --work "$work" "$@"
