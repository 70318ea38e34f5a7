#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips those already present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libgl1-mesa-dev libglu1-mesa-dev libzstd-dev
  libfreetype-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core
  xvfb xauth
  libgtest-dev libgmock-dev libbenchmark-dev libeigen3-dev
  clang libclang-rt-14-dev
  python3-gemmi python3-meshio
  imagemagick
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
