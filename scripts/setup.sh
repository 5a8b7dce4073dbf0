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
  python3-dev pybind11-dev python3-pytest python3-dask python3-distributed
  libcfitsio-dev zlib1g-dev python3-astropy wcslib-dev
  libzstd-dev liblz4-dev libexpat1-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  locales
  file dpkg-dev desktop-file-utils appstream shared-mime-info man-db groff-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The locale tests read and write numbers under a German locale (decimal comma), as the
# application runs once Qt has set the user's locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
