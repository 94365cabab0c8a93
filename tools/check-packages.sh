#!/usr/bin/env bash
# The Debian packages as a user meets them: builds them (cpack -G DEB) from the host build
# tree and from the arm and armhf trees where those are built, checks every package's
# contents and control fields, then installs the amd64 ones with apt-get into a bare
# Debian 12 chroot (debootstrap minbase, needs root) where, with no variable set,
#   a C program builds against the library through pkg-config and runs,
#   aplay plays through a rate PCM whose converter is "zel",
#   gst-inspect-1.0 finds the element zelresample,
#   python3 imports src_zel and resamples an array.
# usage: tools/check-packages.sh [HOST_BUILD_DIR]   (default build/host)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
host_build=${1:-build/host}

fail() { echo "check-packages: $*" >&2; exit 1; }

# Package names and where their files go, per architecture; a package must hold what it
# is for and nothing of another's.
check_tree() {
  local build=$1 arch=$2 triplet=$3
  rm -rf "$build/packages"
  (cd "$build" && cpack -G DEB >/dev/null)
  local lib=usr/lib/$triplet
  declare -A want=(
    [libsrc-zel]="$lib/lib_src_zel_arm11_elinux.so"
    [libsrc-zel-stream1]="$lib/libsrc_zel_stream.so.1 $lib/libsrc_zel_stream.so.1.0.0"
    [libsrc-zel-dev]="usr/include/src_zel/src_zel.h usr/include/src_zel/src_zel_stream.h $lib/libsrc_zel_stream.so
      $lib/pkgconfig/src_zel.pc $lib/pkgconfig/src_zel_stream.pc $lib/cmake/src_zel/src_zelConfig.cmake"
    [libasound2-plugin-zel]="$lib/alsa-lib/libasound_module_rate_zel.so $lib/alsa-lib/libasound_module_rate_zel_fast.so"
  )
  if [ "$arch" = amd64 ]; then
    want[python3-src-zel]="usr/lib/python3/dist-packages/src_zel/__init__.py"
    want[src-zel-tools]="usr/bin/src_convert"
    want[gstreamer1.0-zel]="$lib/gstreamer-1.0/libgstzelresample.so"
  fi
  for pkg in "${!want[@]}"; do
    local deb
    local pkg_arch=$arch
    [ "$pkg" = python3-src-zel ] && pkg_arch=all
    deb=$(ls "$build"/packages/${pkg}_*_${pkg_arch}.deb 2>/dev/null) || fail "$build: no $pkg package for $pkg_arch"
    [ "$(dpkg-deb -f "$deb" Package)" = "$pkg" ] || fail "$deb: wrong Package field"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$pkg_arch" ] || fail "$deb: Architecture is not $pkg_arch"
    local files depends
    files=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for f in ${want[$pkg]}; do
      grep -qx "./$f" <<<"$files" || fail "$deb lacks /$f"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    case $pkg in
      libsrc-zel) grep -q "libc6" <<<"$depends" || fail "$deb: Depends lacks libc6: $depends" ;;
      python3-src-zel) grep -q "libsrc-zel-stream1 (= " <<<"$depends" && grep -q "python3-numpy" <<<"$depends" ||
        fail "$deb: Depends lacks libsrc-zel-stream1 or python3-numpy: $depends" ;;
      libasound2-plugin-zel) grep -q "libsrc-zel (= " <<<"$depends" && grep -q "libasound2" <<<"$depends" ||
        fail "$deb: Depends lacks libsrc-zel or libasound2: $depends" ;;
      *) grep -q "libsrc-zel (= " <<<"$depends" || fail "$deb: Depends lacks libsrc-zel: $depends" ;;
    esac
    echo "check-packages: $(basename "$deb"): $(wc -l <<<"$files") entries; Depends: $depends"
  done
}

# An ARM package's library, unpacked with its -dev package, sizes and initialises an
# instance for a C program built against it, on the emulated core of that build.
check_arm_library() {
  local build=$1 arch=$2 triplet=$3 cpu=$4 flags=$5
  local tree
  tree=$(mktemp -d)
  for deb in "$build"/packages/libsrc-zel_*_$arch.deb "$build"/packages/libsrc-zel-dev_*_$arch.deb; do
    dpkg-deb -x "$deb" "$tree"
  done
  $triplet-gcc -std=c99 $flags tests/install/consumer/consumer_c.c -I"$tree/usr/include/src_zel" \
    -L"$tree/usr/lib/$triplet" -l_src_zel_arm11_elinux -o "$tree/consumer_c"
  QEMU_LD_PREFIX=/usr/$triplet LD_LIBRARY_PATH="$tree/usr/lib/$triplet" qemu-arm -cpu "$cpu" "$tree/consumer_c" ||
    fail "the $arch package's library does not run under qemu-arm -cpu $cpu"
  rm -rf "$tree"
}

check_tree "$host_build" amd64 x86_64-linux-gnu
if [ -f build/arm/CMakeCache.txt ]; then
  check_tree build/arm armel arm-linux-gnueabi
  check_arm_library build/arm armel arm-linux-gnueabi arm1176 "-march=armv6 -marm"
fi
if [ -f build/armhf/CMakeCache.txt ]; then
  check_tree build/armhf armhf arm-linux-gnueabihf
  # Debian's armhf C library needs an ARMv7 core; the library's own code is held to ARMv6
  # by its disassembly check.
  check_arm_library build/armhf armhf arm-linux-gnueabihf cortex-a7 "-march=armv6 -marm -mfpu=vfp"
fi

# The install in a bare system.
if [ "$(id -u)" -ne 0 ]; then
  echo "check-packages: SKIPPED the chroot install: needs root (debootstrap, chroot)"
  exit 0
fi
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null
base=/tmp/src_zel-packages-base
if [ ! -f $base/.ok ]; then
  rm -rf $base
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  debootstrap --variant=minbase bookworm $base ${mirror:-http://deb.debian.org/debian} >/tmp/src_zel-debootstrap.log 2>&1 ||
    { tail -5 /tmp/src_zel-debootstrap.log; fail "debootstrap failed"; }
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources $base/etc/apt/sources.list.d/ && rm -f $base/etc/apt/sources.list
  fi
  touch $base/.ok
fi
run=$(mktemp -d /tmp/src_zel-packages.XXXX)
cp -a $base/. "$run"/
cleanup() { for m in dev/pts dev proc; do umount -l "$run/$m" 2>/dev/null || true; done; rm -rf "$run"; }
trap cleanup EXIT
mount -t proc proc "$run/proc"; mount --bind /dev "$run/dev"; mount --bind /dev/pts "$run/dev/pts"
cp /etc/resolv.conf "$run/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$run/root/check"
cp "$host_build"/packages/*_amd64.deb "$host_build"/packages/*_all.deb "$run/root/check/"
cp tests/install/consumer/consumer_c.c tests/install/consumer/consumer_stream_c.c data/demo_44100.wav "$run/root/check/"
cat > "$run/root/check/run.sh" <<'EOF'
set -euo pipefail
cd /root/check
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends ./*.deb gcc libc6-dev pkg-config alsa-utils gstreamer1.0-tools >/dev/null
echo "== installed: $(dpkg-query -W -f='${Package} ' libsrc-zel libsrc-zel-stream1 libsrc-zel-dev src-zel-tools python3-src-zel libasound2-plugin-zel gstreamer1.0-zel)"
echo "== pkg-config consumer"
cc -std=c99 consumer_c.c $(pkg-config --cflags --libs src_zel) -o consumer_c
./consumer_c
cc -std=c99 consumer_stream_c.c $(pkg-config --cflags --libs src_zel_stream) -lm -o consumer_stream_c
./consumer_stream_c
echo "== aplay through converter zel"
cat > /root/.asoundrc <<'CONF'
pcm.zel48k { type rate slave { pcm { type null } rate 48000 format S16_LE } converter "zel" }
CONF
aplay -v -D zel48k demo_44100.wav 2>&1 | tee aplay.log | grep -i "rate conversion\|converter\|zel"
grep -qi "zel" aplay.log
echo "== gst-inspect-1.0 zelresample"
gst-inspect-1.0 zelresample | grep -E "Long-name|Filename|Version" || { gst-inspect-1.0 zelresample; exit 1; }
echo "== python3 -c 'import src_zel'"
python3 -c "import numpy, src_zel; y = src_zel.resample(numpy.zeros((4410, 2), numpy.int16), 44100, 48000); print('src_zel.resample:', y.shape, y.dtype)"
echo "== src_convert"
src_convert -r 48000 demo_44100.wav out.wav && test -s out.wav
EOF
chroot "$run" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash /root/check/run.sh || fail "the installed packages failed in the chroot"
echo "check-packages: the amd64 packages install and work in a bare Debian 12 system"
