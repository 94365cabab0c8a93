#!/usr/bin/env bash
# Executed ARM instructions per output sample, counted under qemu-arm -cpu arm1176 by the
# insn_count plugin:
#  - the x2 input-side filter, portable definition vs src_up2_prefilter_proc (the assembly
#    under PRE_UP2_OPT_ASM), 128 stereo 16-bit frames per call, 512 output samples;
#  - the whole chain 44100 -> 48000 Hz, stereo 16-bit, through src_zel_process.
# Each figure is the difference of two runs (BLOCKS_HI and BLOCKS_LO calls) divided by the
# calls between them, so start-up and set-up cancel out; the driver's own loop (a few
# instructions per call) stays in. For the filter the instructions inside the function's
# own address range are given too.
#
# Needs the host build (the plugin) and the ARM build (the driver):
#   cmake --workflow --preset host && cmake --workflow --preset arm && bench/qemu_insn_count/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
plugin=${HOST_BUILD:-build/host}/bench/qemu_insn_count/libinsn_count.so
driver=${ARM_BUILD:-build/arm}/bench/qemu_insn_count/insn_driver
lo=${BLOCKS_LO:-20}
hi=${BLOCKS_HI:-220}
for f in "$plugin" "$driver"; do
  [ -e "$f" ] || { echo "missing $f: build the host and arm presets first" >&2; exit 1; }
done

# run MODE BLOCKS [RANGE] -> "total in_range output_samples" (in_range 0 without a range)
run() {
  local opt=""
  [ -n "${3:-}" ] && opt=",range=$3"
  qemu-arm -cpu arm1176 -L /usr/arm-linux-gnueabi -plugin "$plugin$opt" -d plugin "$driver" "$1" "$2" 2>&1 |
    awk '/^blocks/ {out = $4} /insn_count total/ {t = $3} /insn_count in_range/ {r = $3}
         /src_zel|unknown|usage/ {print > "/dev/stderr"; bad = 1}
         END {if (bad) exit 1; printf "%s %s %s\n", t, (r == "" ? 0 : r), out}'
}

# symbol_range SYMBOL -> LO:HI of its code (hex), from the static driver
symbol_range() {
  local addr size
  read -r addr size < <(arm-linux-gnueabi-nm -S "$driver" | awk -v s="$1" '$4 == s {print $1, $2}')
  printf '%x:%x\n' $((0x$addr)) $((0x$addr + 0x$size))
}

per_call() {  # MODE RANGE -> "per-call-total per-call-in-range per-call-outputs"
  local a b t1 r1 o1 t2 r2 o2
  a=$(run "$1" "$lo" "$2") || return 1
  b=$(run "$1" "$hi" "$2") || return 1
  read -r t1 r1 o1 <<<"$a"
  read -r t2 r2 o2 <<<"$b"
  awk -v t1="$t1" -v t2="$t2" -v r1="$r1" -v r2="$r2" -v o1="$o1" -v o2="$o2" -v n=$((hi - lo)) \
    'BEGIN {printf "%.1f %.1f %.1f\n", (t2 - t1) / n, (r2 - r1) / n, (o2 - o1) / n}'
}

echo "qemu-arm -cpu arm1176, $driver, calls $lo vs $hi"
ref_range=$(symbol_range _ZN5srcfx23up2_prefilter_referenceEP17src_prefilter_ctxiiiPKvPKPi)
asm_range=$(symbol_range src_up2_prefilter_proc)
read -r ref_t ref_r ref_o < <(per_call up2_ref "$ref_range")
read -r asm_t asm_r asm_o < <(per_call up2_asm "$asm_range")
awk -v rt="$ref_t" -v rr="$ref_r" -v ro="$ref_o" -v at="$asm_t" -v ar="$asm_r" -v ao="$asm_o" 'BEGIN {
  printf "x2 filter, per call of 128 stereo frames (%d output samples):\n", ro
  printf "  definition  %9.1f instructions (%7.1f in the function), %6.2f per output sample\n", rt, rr, rt / ro
  printf "  assembly    %9.1f instructions (%7.1f in the function), %6.2f per output sample\n", at, ar, at / ao
  printf "  assembly / definition: %.3f (%.2fx fewer instructions)\n", at / rt, rt / at
}'
if chain=$(per_call chain "" 2>/dev/null); then
  read -r ch_t _ ch_o <<<"$chain"
  awk -v t="$ch_t" -v o="$ch_o" 'BEGIN {
    printf "chain 44100 -> 48000 stereo 16-bit, per src_zel_process call: %.1f instructions, %.1f output samples\n", t, o
    printf "  %.1f instructions per output sample (%.1f per stereo frame)\n", t / o, 2 * t / o }'
else
  echo "chain 44100 -> 48000: src_zel_process does not complete yet:"
  run chain 1 "" || true
fi
