#!/usr/bin/env bash
# Regenerates report/: speed and memory against the peers (one run of bench/peers), the
# instructions per output sample under callgrind, the quality report with its plots, and
# the alias-safe mode against the single chain.
#
#   tools/make_report.sh [BUILD_DIR]      (default build/host, built with the host preset)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
out=report
[ -x "$build/bench/peers" ] || { echo "no $build/bench/peers: run cmake --workflow --preset host first" >&2; exit 1; }
mkdir -p "$out"
simd=$(sed -n 's/^SRC_ZEL_SIMD_RESOLVED:INTERNAL=//p' "$build/CMakeCache.txt")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
{
  echo "# Speed and memory against the peers"
  echo
  echo "Made by \`tools/make_report.sh\` on $(date -u +%Y-%m-%d) on an $cpu ($(nproc) cores, shared with"
  echo "other work, so single figures move by ±15 % from run to run; the ratios come from one run"
  echo "in which every converter's passes are interleaved). This library's vector kernels: $simd."
  echo "Every converter gets blocks of 128 16-bit frames, stereo where a table does not say otherwise; soxr"
  echo "without dither, in one thread. The tables against soxr LQ give the median and range of the speed"
  echo "ratio over interleaved passes, with callgrind's instructions per output sample beside."
  echo
  "$build/bench/peers" --markdown --seconds 4 --repeat 9
  echo "### Instructions per output sample (callgrind, one pass of 0.5 s per converter)"
  echo
  bench/peers_callgrind.sh "$build"
  echo
  for channels in 2 1 8; do
    bench/peers_versus.sh "$build" soxr-LQ --channels "$channels"
  done
  echo "### Speed over soxr LQ at each x86-64 kernel level (bench/peers_levels.sh)"
  echo
  echo "Each level's build binds to it whatever the processor; a level this processor cannot run is"
  echo "left out. Median over 5 rounds of the median ratio of 41 interleaved passes; stereo 16-bit."
  echo
  bench/peers_levels.sh 5 2>&1
} >"$out/speed.md"
/usr/bin/python3 tools/quality_report.py --build "$build" --out "$out"
/usr/bin/python3 tools/alias_safe_report.py --build "$build" --out "$out"
