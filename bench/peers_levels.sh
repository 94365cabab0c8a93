#!/usr/bin/env bash
# Speed over one peer (soxr LQ by default) at each x86-64 kernel level: the peer program is
# built once per level with the binding forced (SRC_ZEL_SIMD, in build/simd-<level>), then
# every level's `peers --versus` runs in rounds, one level after the other, so that all
# levels meet the same load; each run gives the median ratio of its interleaved passes, and
# the table gives the median of those over the rounds. The level of the automatic binding on
# this machine is named beside the table.
#
#   bench/peers_levels.sh [ROUNDS] [LEVELS] [extra peers arguments, e.g. --channels 8]
# ROUNDS defaults to 5, LEVELS to "avx512 avx2 sse4.1 plain" (a level the processor cannot
# run is left out), the passes to 41 of 10 s of input per run.
set -euo pipefail
rounds=${1:-5}
levels=${2:-avx512 avx2 sse4.1 plain}
shift 2 || shift $#
peer=soxr-LQ
src=$(cd "$(dirname "$0")/.." && pwd)
has() { grep -qw "$1" /proc/cpuinfo; }
runnable=()
for level in $levels; do
  case $level in
    avx512) has avx512f && has avx512bw && has avx512dq && has avx512vl || { echo "(avx512: not run, this processor lacks it)" >&2; continue; } ;;
    avx2) has avx2 || continue ;;
    sse4.1) has sse4_1 || continue ;;
  esac
  dir="$src/build/simd-${level/./}"
  if [ ! -x "$dir/bench/peers" ]; then
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSRC_ZEL_SIMD="$level" \
      -DSRC_ZEL_TESTS=OFF >/dev/null
    cmake --build "$dir" --target peers -j6 >/dev/null
  fi
  runnable+=("$level")
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((r = 0; r < rounds; ++r)); do
  for level in "${runnable[@]}"; do
    "$src/build/simd-${level/./}/bench/peers" --versus "$peer" --repeat 41 --seconds 10 --markdown "$@" |
      awk -F'|' -v level="$level" '$2 ~ /→/ { gsub(/ /, "", $2); split($6, m, " "); print level "\t" $2 "\t" m[1] }' \
      >>"$out/ratios.tsv"
  done
done
python3 - "$out/ratios.tsv" "$peer" "${runnable[*]}" <<'PY'
import statistics, sys
rows = [l.split('\t') for l in open(sys.argv[1]).read().split('\n') if l]
peer, levels = sys.argv[2], sys.argv[3].split()
pairs = list(dict.fromkeys(r[1] for r in rows))
print(f"| level | " + " | ".join(pairs) + " |")
print("| --- |" + " ---: |" * len(pairs))
for level in levels:
    cells = []
    for p in pairs:
        v = [float(r[2]) for r in rows if r[0] == level and r[1] == p]
        cells.append(f"{statistics.median(v):.2f}" if v else "–")
    print(f"| {level} | " + " | ".join(cells) + " |")
PY
