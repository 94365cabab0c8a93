#!/usr/bin/env bash
# Builds as a distribution builds: CMake's Release and MinSizeRel types with Debian's hardening
# flags (dpkg-buildflags, hardening=+all), warnings as errors so that CI sees any new warning;
# the Release build runs the whole suite. Build trees under build/packager-*.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
for type in Release MinSizeRel; do
  dir=build/packager-$(echo "$type" | tr '[:upper:]' '[:lower:]')
  echo "== $type with dpkg-buildflags"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type -DSRC_ZEL_WERROR=ON >/dev/null
  cmake --build "$dir"
done
ctest --test-dir build/packager-release -j8 --output-on-failure
