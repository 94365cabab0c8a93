#!/usr/bin/env bash
# Cross-builds speexdsp's fixed-point resampler for the ARM11 from Debian's source package
# (configured with --enable-fixed-point and its ARMv5E helpers, -O2 -march=armv6
# -mtune=arm1176jzf-s -marm) and links speex_driver.c against it, statically, outside the
# source tree:
#
#   bench/qemu_insn_count/speexdsp.sh [WORK_DIR]     # default build/speexdsp
#
# Needs deb-src lines in the apt sources (for `apt-get source speexdsp`) and the cross
# compiler from tools/install-deps.sh. Prints the driver's path; run.sh counts it when it
# exists. Never copies speexdsp's sources into the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mkdir -p "${1:-$here/../../build/speexdsp}" && cd "${1:-$here/../../build/speexdsp}" && pwd)
cd "$work"
if ! ls -d speexdsp-*/ >/dev/null 2>&1; then
  apt-get source speexdsp >apt-source.log 2>&1 || { cat apt-source.log >&2; exit 1; }
fi
src=$(ls -d "$work"/speexdsp-*/ | head -n 1)
flags="-O2 -march=armv6 -mtune=arm1176jzf-s -marm"
if [ ! -e "$work/install/lib/libspeexdsp.a" ]; then
  mkdir -p obj && cd obj
  "$src/configure" --host=arm-linux-gnueabi --prefix="$work/install" --enable-fixed-point \
    --enable-arm5e-asm --disable-shared --enable-static CFLAGS="$flags" >configure.log 2>&1 ||
    { tail -n 30 configure.log >&2; exit 1; }
  make -j4 -C libspeexdsp >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
  make -C libspeexdsp install >>make.log 2>&1
  make -C include install >>make.log 2>&1
  cd "$work"
fi
arm-linux-gnueabi-gcc $flags -std=c11 -Wall -Wextra -static -no-pie -I"$work/install/include" \
  "$here/speex_driver.c" "$work/install/lib/libspeexdsp.a" -lm -o "$work/speex_driver"
echo "$work/speex_driver"
