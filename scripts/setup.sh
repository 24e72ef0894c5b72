#!/usr/bin/env bash
# Installs the Debian packages the build and the program need, and with no
# argument (or "all") those of the tests and benchmarks too; "program" stops
# at the program's own. Quiet and quick when everything is already present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config help2man
  qt6-base-dev libqt6opengl6-dev libglu1-mesa-dev libgl1-mesa-dri qt6-wayland
  libzip-dev libpng-dev
  fonts-dejavu-core
)
[ "${1:-all}" = program ] || packages+=(
  libgtest-dev libbenchmark-dev bash-completion groff-base man-db
  xvfb xauth xdotool weston inotify-tools
  libjpeg-turbo-progs
  desktop-file-utils appstream libxml2-utils
  admesh
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
