#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need,
# skipping those already present. Safe to run again.
# clang and its runtime compile the ThreadSanitizer tree and the fuzz build
# (scripts/fuzz.sh).
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache mold
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtiff-dev liblcms2-dev libjpeg62-turbo-dev libturbojpeg0-dev libicu-dev
  libattr1-dev libusb-1.0-0-dev
  libtiff-tools libjpeg-turbo-progs libimage-exiftool-perl jpeginfo poppler-utils
  qt6-base-dev xvfb xauth fonts-dejavu-core libxtst-dev
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl x11-utils
  clang libclang-rt-dev
)

# One query for all packages: each dpkg-query call reads the whole status database.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)"
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx "$p install ok installed" <<<"$installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
