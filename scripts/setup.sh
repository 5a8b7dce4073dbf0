#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking ZELOR need.
# Idempotent: asks apt only for what is missing, and updates the package lists once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libhwy-dev libtbb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libtiff-dev libturbojpeg0-dev libcli11-dev
  libtiff-tools libjpeg-turbo-progs imagemagick libimage-exiftool-perl
  python3 python3-numpy python3-tifffile
  libcfitsio-dev zlib1g-dev python3-astropy
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
