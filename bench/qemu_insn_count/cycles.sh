#!/usr/bin/env bash
# ARM1176JZF-S cycles per output sample, estimated under qemu-arm -cpu arm1176 by the icycle
# cycle-model plugin (issue cycles, operand interlocks, branch prediction and a 16 KiB 4-way
# data cache), for every conversion of run.sh's table and, per stage, for each of them; then
# speexdsp's fixed-point resampler at quality 3 and libsoxr at its low quality (float, on the
# VFP) the same way, when speexdsp.sh and soxr.sh have built them.
#
# Per row: instructions, cycles (issue + interlock waits), the share of cycles spent waiting
# for an operand, data-cache read misses, cycles with MISS_CYCLES (default 80) charged per
# miss, and the MHz of an ARM1176 that conversion needs in real time (its output rate times
# its channels times the cycles per output sample), also as a share of a 700 MHz core.
# Per stage: the cycles with misses and the share of the row's total, from the same runs.
# Every figure is the difference of two runs (BLOCKS_HI and BLOCKS_LO calls) divided by the
# output samples between them, so start-up and set-up cancel out. The data cache's misses
# depend on where the blocks, the stack frames and the peers' buffers lie: with LAYOUTS=N
# (default 1) each row is run with the heap and the stack moved N ways and the median
# layout's figures are given. JOBS rows
# (default 3) run at once; the model is single-threaded.
#
# Needs the ARM build (the driver) and the plugin built from the cycle model's icycle.c:
#   gcc -O2 -shared -fPIC -o build/cycles/libicycle.so PATH/TO/icycle.c
#   cmake --workflow --preset arm && bench/qemu_insn_count/cycles.sh
# ICYCLE names the plugin elsewhere, ARM_BUILD another ARM build directory, SPEEX_DRIVER
# another speexdsp driver, SOXR_DRIVER another libsoxr driver; ROWS=REGEX keeps only the rows whose label matches.
set -euo pipefail
cd "$(dirname "$0")/../.."
plugin=${ICYCLE:-build/cycles/libicycle.so}
driver=${ARM_BUILD:-build/arm}/bench/qemu_insn_count/insn_driver
speex=${SPEEX_DRIVER:-build/speexdsp/speex_driver}
soxr=${SOXR_DRIVER:-build/soxr/soxr_driver}
lo=${BLOCKS_LO:-20}
hi=${BLOCKS_HI:-220}
miss=${MISS_CYCLES:-80}
layouts=${LAYOUTS:-1}
only=${ROWS:-.}
for f in "$plugin" "$driver"; do
  [ -e "$f" ] || { echo "missing $f: build the plugin and the arm preset first" >&2; exit 1; }
done
# shellcheck source=stages.sh
. bench/qemu_insn_count/stages.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stage of every address range of the driver, one "LO HI NAME" line each (hex).
for entry in "${conversion_stages[@]}" "${fast_stages[@]}"; do
  for r in $(ranges "$driver" "${entry#*=}"); do
    echo "${r%:*} ${r#*:} ${entry%%=*}"
  done
done >"$work/stage_map"

# cycles OUT PROGRAM ARGS... -> the plugin's per-instruction file in OUT; prints the
# program's output sample count
cycles() {
  local out=$1
  shift
  qemu-arm -cpu arm1176 -L /usr/arm-linux-gnueabi -plugin "$plugin,out=$out" -d plugin \
    -D /dev/null "$@" | awk '/^blocks [0-9]+ output_samples/ {print $4}'
}

# one_layout FILE LABEL OUT_RATE CHANNELS PROGRAM ARGS... : the table line to FILE.row, the
# stages to FILE.stages (an underscore in LABEL is printed as a space)
one_layout() {
  local f=$1 label=${2//_/ } rate=$3 channels=$4 o1 o2
  shift 4
  o1=$(cycles "$f-$lo.txt" "$@" "$lo")
  o2=$(cycles "$f-$hi.txt" "$@" "$hi")
  awk -v l="$label" -v outs=$((o2 - o1)) -v miss="$miss" -v rate="$rate" -v ch="$channels" \
      -v lo="$f-$lo.txt" -v stages="$f.stages" '
    function hex(t,   i, v) {
      for (i = 1; i <= length(t); ++i) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1
      return v
    }
    function stage_of(pc,   i) {
      for (i = 1; i <= n; ++i) if (pc >= from[i] && pc < to[i]) return name[i]
      return "other"
    }
    FILENAME ~ /stage_map$/ { ++n; from[n] = hex($1); to[n] = hex($2)
                              $1 = $2 = ""; name[n] = substr($0, 3)
                              if (!(name[n] in seen)) { seen[name[n]] = 1; order[++k] = name[n] }; next }
    { sign = FILENAME == lo ? -1 : 1 }
    $1 == "total" { insns += sign * $3; cyc += sign * $9; stall += sign * $7; lmiss += sign * $15; next }
    { s = stage_of(hex($1)); sc[s] += sign * ($5 + $6 + miss * $11) }
    END {
      c = (cyc + miss * lmiss) / outs
      printf "  %-32s %8.1f %8.1f %5.1f%% %7.3f %8.1f %7.1f %5.1f%%\n", l, insns / outs, cyc / outs,
        100 * stall / cyc, lmiss / outs, c, c * rate * ch / 1e6, c * rate * ch / 7e6
      order[++k] = "other"
      printf "  %s:", l >>stages
      for (i = 1; i <= k; ++i) if (sc[order[i]] / outs >= 0.05)
        printf " %s %.1f (%.0f%%);", order[i], sc[order[i]] / outs, 100 * sc[order[i]] / (cyc + miss * lmiss) >>stages
      printf "\n" >>stages
    }' "$work/stage_map" "$f-$lo.txt" "$f-$hi.txt" >"$f.row"
  rm "$f-$lo.txt" "$f-$hi.txt"
}

# row FILE LABEL OUT_RATE CHANNELS PROGRAM ARGS... : as one_layout, for the median of LAYOUTS
# caller layouts by cycles with misses (the k-th moves the program's heap and its stack by
# 528 k bytes, 16.5 cache lines); the stages line ends with the range of the layouts' cycles
# with misses
row() {
  local f=$1 k range
  shift
  for ((k = 0; k < layouts; ++k)); do HEAP_PAD=$((528 * k)) STACK_PAD=$((528 * k)) one_layout "$f.$k" "$@"; done
  for ((k = 0; k < layouts; ++k)); do awk -v k="$k" '{print $(NF - 2), k}' "$f.$k.row"; done | sort -g >"$f.sorted"
  k=$(awk -v n="$layouts" 'NR == int((n + 1) / 2) {print $2}' "$f.sorted")
  range=$(awk 'NR == 1 {lo = $1} {hi = $1} END {print lo " to " hi}' "$f.sorted")
  mv "$f.$k.row" "$f.row"
  if [ "$layouts" -gt 1 ]; then sed "s/\$/ over $layouts layouts $range;/" "$f.$k.stages" >"$f.stages"; else mv "$f.$k.stages" "$f.stages"; fi
}

# run_rows FILE: runs the rows listed in FILE (one "LABEL OUT_RATE CHANNELS PROGRAM ARGS..."
# a line), JOBS at once; then prints their table lines in order, and their stages to
# FILE.stages
run_rows() {
  local n=0 pids=() p args
  while read -r -a args; do
    while [ "$(jobs -pr | wc -l)" -ge "${JOBS:-3}" ]; do wait -n || true; done
    row "$1.$n" "${args[@]}" &
    pids+=($!)
    n=$((n + 1))
  done <"$1"
  for p in "${pids[@]}"; do wait "$p"; done
  for ((p = 0; p < n; ++p)); do cat "$1.$p.row"; done
  for ((p = 0; p < n; ++p)); do cat "$1.$p.stages"; done >"$1.stages"
}

header() {
  printf "  %-32s %8s %8s %6s %7s %8s %7s %6s\n" "" "insns" "cycles" "waits" "misses" "+misses" "MHz" "of 700"
}

echo "qemu-arm -cpu arm1176, cycle model, $driver, calls $lo vs $hi, $miss cycles per read miss," \
  "median of $layouts layouts"
echo "per output sample: instructions, cycles, operand waits, read misses, cycles with misses;"
echo "the MHz the conversion needs in real time"
header
for r in "${conversion_rows[@]}"; do
  read -r label args <<<"$r"
  [[ $label =~ $only ]] || continue
  # shellcheck disable=SC2086
  set -- $args
  echo "$label $2 $3 $driver conv $args"
done >"$work/ours"
run_rows "$work/ours"
echo "per stage, cycles with misses per output sample (share of the row):"
cat "$work/ours.stages"

if [ -x "$speex" ]; then
  echo "speexdsp fixed point quality 3 ($speex), stereo 16-bit, 128 frames per call: as above"
  header
  for pair in "${peer_pairs[@]}"; do
    [[ ${pair/:/->} =~ $only ]] || continue
    echo "q3_${pair/:/->} ${pair#*:} 2 $speex ${pair%:*} ${pair#*:} 3"
  done >"$work/speex"
  run_rows "$work/speex"
fi

if [ -x "$soxr" ]; then
  echo "libsoxr low quality ($soxr), stereo 16-bit, 128 frames per call: as above"
  header
  for pair in "${peer_pairs[@]}"; do
    [[ ${pair/:/->} =~ $only ]] || continue
    echo "LQ_${pair/:/->} ${pair#*:} 2 $soxr ${pair%:*} ${pair#*:}"
  done >"$work/soxr"
  run_rows "$work/soxr"
fi
