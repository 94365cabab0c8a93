#!/usr/bin/env bash
# Installs everything the build, the tests, the tools and the ARM emulation need
# (Debian 12, as root or through sudo). Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build git pkg-config file debootstrap
  googletest libbenchmark-dev
  clang libclang-rt-14-dev valgrind
  libsndfile1-dev
  python3 python3-numpy python3-scipy python3-matplotlib
  g++-arm-linux-gnueabi binutils-arm-linux-gnueabi qemu-user
  g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf
  libsoxr-dev libsamplerate0-dev libspeexdsp-dev
  libsimde-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libasound2-dev alsa-utils
)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
missing=()
# The ARM builds of the ALSA module link Debian's armel and armhf libasound: foreign
# architectures, whose package lists the next update fetches.
update=0
for arch in armel armhf; do
  if ! dpkg --print-foreign-architectures | grep -qx $arch; then
    $sudo dpkg --add-architecture $arch
    update=1
  fi
done
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $update -eq 1 ]; then
  $sudo apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# libasound2-dev:<arch> and libasound2:<arch> are unpacked into /opt/src_zel-<arch>-alsa rather
# than installed: installing them brings libc6:<arch> into /lib/<triplet>, which the
# emulator's loader (the cross toolchain's, from -L /usr/<triplet>) then prefers to
# the toolchain's own libc, and a loader and libc of two builds crash threaded programs.
for pair in armel:arm-linux-gnueabi armhf:arm-linux-gnueabihf; do
  arch=${pair%%:*} triplet=${pair#*:}
  alsa_dir=/opt/src_zel-$arch-alsa
  [ -e $alsa_dir/usr/lib/$triplet/libasound.so.2 ] && continue
  tmp=$(mktemp -d)
  chmod a+rwx "$tmp"   # apt's download user writes there
  fetch() { (cd "$tmp" && apt-get download -q libasound2:$arch libasound2-dev:$arch); }
  fetch || { $sudo apt-get update -q && fetch; }   # lists cleaned since the architecture was added
  for deb in "$tmp"/*.deb; do $sudo dpkg-deb -x "$deb" $alsa_dir; done
  rm -rf "$tmp"
done
