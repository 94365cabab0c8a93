#!/usr/bin/env bash
# Installs everything the build, the tests, the tools and the ARM emulation need
# (Debian 12, as root or through sudo). Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build git pkg-config
  googletest libbenchmark-dev
  clang libclang-rt-14-dev valgrind
  libsndfile1-dev
  python3 python3-numpy python3-scipy python3-matplotlib
  g++-arm-linux-gnueabi binutils-arm-linux-gnueabi qemu-user
  libsoxr-dev libsamplerate0-dev libspeexdsp-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
