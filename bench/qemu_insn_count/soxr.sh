#!/usr/bin/env bash
# Cross-builds libsoxr for the ARM11 from Debian's source package (single precision only,
# no OpenMP, static; -O2 -march=armv6 -mtune=arm1176jzf-s -marm with the VFP under the
# soft-float calling convention of Debian's armel toolchain) and links soxr_driver.c against
# it, statically, outside the source tree:
#
#   bench/qemu_insn_count/soxr.sh [WORK_DIR]     # default build/soxr
#
# Needs deb-src lines in the apt sources (for `apt-get source libsoxr`) and the cross
# compiler from tools/install-deps.sh. Prints the driver's path; cycles.sh measures it when
# it exists. Never copies libsoxr's sources into the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mkdir -p "${1:-$here/../../build/soxr}" && cd "${1:-$here/../../build/soxr}" && pwd)
cd "$work"
if ! ls -d libsoxr-*/ >/dev/null 2>&1; then
  apt-get source libsoxr >apt-source.log 2>&1 || { cat apt-source.log >&2; exit 1; }
fi
src=$(ls -d "$work"/libsoxr-*/ | head -n 1)
flags="-O2 -march=armv6 -mtune=arm1176jzf-s -marm -mfloat-abi=softfp -mfpu=vfp"
if [ ! -e "$work/install/lib/libsoxr.a" ]; then
  cmake -S "$src" -B obj -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=arm \
    -DCMAKE_C_COMPILER=arm-linux-gnueabi-gcc -DCMAKE_C_FLAGS="$flags" -DCMAKE_BUILD_TYPE=None \
    -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DWITH_LSR_BINDINGS=OFF \
    -DWITH_CR32S=OFF -DWITH_CR64S=OFF -DWITH_DEV_TRACE=OFF -DCMAKE_INSTALL_PREFIX="$work/install" \
    >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
  make -C obj -j4 >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
  make -C obj install >>make.log 2>&1
fi
arm-linux-gnueabi-gcc $flags -std=c11 -Wall -Wextra -static -no-pie -I"$work/install/include" \
  "$here/soxr_driver.c" "$work/install/lib/libsoxr.a" -lm -o "$work/soxr_driver"
echo "$work/soxr_driver"
