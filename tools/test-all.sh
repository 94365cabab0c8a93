#!/usr/bin/env bash
# The whole test suite: host build (with one Valgrind pass over the whole-chain tests), clang
# build, sanitizer build, (where their presets exist) the ARM11 soft- and hard-float builds
# under emulation, the threads test under ThreadSanitizer, the million-block long runs, the
# Debian packages (installed in a bare chroot), Release and MinSizeRel builds with Debian's hardening flags (the suite on the first), then
# the fuzz targets for a bounded time (FUZZ_SECONDS each, run side by side; default 45).
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
for preset in $(cmake --list-presets=workflow 2>/dev/null | sed -n 's/^  "\([a-z0-9-]*\)".*/\1/p'); do
  case "$preset" in
    host|clang|asan|arm|armhf|tsan|long) echo "== workflow $preset"; cmake --workflow --preset "$preset" ;;
  esac
done
echo "== Debian packages"
tools/check-packages.sh
tools/packager-builds.sh
echo "== fuzz"
cmake --workflow --preset fuzz
tools/run-fuzzers.sh "${FUZZ_SECONDS:-45}"
