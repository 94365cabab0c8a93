#!/usr/bin/env bash
# Executed ARM instructions per output sample, counted under qemu-arm -cpu arm1176 by the
# insn_count plugin:
#  - the x2 input-side filter, portable definition vs src_up2_prefilter_proc (the assembly
#    under PRE_UP2_OPT_ASM), 128 stereo 16-bit frames per call, 512 output samples;
#  - the whole chain 44100 -> 48000 Hz, stereo 16-bit, through src_zel_process, in all and
#    per stage (the instructions inside each stage's functions);
#  - the same conversion in fast mode (SRC_MODE_FAST, frame length 128), in all and inside
#    the fast path's functions;
#  - a table of conversions (every path, mono, 8 channels, 24-bit, fast mode): the mean per
#    output sample, the worst single call, millions of instructions per second of audio;
#  - per stage, one conversion of each other path;
#  - speexdsp's fixed-point resampler at qualities 3 and 5, when speexdsp.sh has built it.
# TABLE=0 skips the last three.
# Each figure is the difference of two runs (BLOCKS_HI and BLOCKS_LO calls) divided by the
# calls between them, so start-up and set-up cancel out; the driver's own loop (a few
# instructions per call) stays in the totals. "other" is the total less the stages: the
# driver's loop and library helpers the stages call (division, memcpy).
#
# Needs the host build (the plugin) and the ARM build (the driver):
#   cmake --workflow --preset host && cmake --workflow --preset arm && bench/qemu_insn_count/run.sh
# ARM_BUILD names another ARM build directory (for example one configured with
# -DSRC_ZEL_ARM_OPT=OFF, to count the portable stages).
set -euo pipefail
cd "$(dirname "$0")/../.."
plugin=${HOST_BUILD:-build/host}/bench/qemu_insn_count/libinsn_count.so
driver=${ARM_BUILD:-build/arm}/bench/qemu_insn_count/insn_driver
lo=${BLOCKS_LO:-20}
hi=${BLOCKS_HI:-220}
for f in "$plugin" "$driver"; do
  [ -e "$f" ] || { echo "missing $f: build the host and arm presets first" >&2; exit 1; }
done

mark=$(arm-linux-gnueabi-nm "$driver" | awk '$3 == "insn_mark" {print $1}')

# run WORKLOAD BLOCKS [RANGES] -> "total in_range output_samples max_call" (in_range 0 without
# ranges; max_call: the most instructions from the end of one call to the end of the next).
# WORKLOAD is the driver's arguments before BLOCKS, split at spaces.
run() {
  local opt=",mark=$mark"
  for r in ${3:-}; do opt="$opt,range=$r"; done
  # shellcheck disable=SC2086
  qemu-arm -cpu arm1176 -L /usr/arm-linux-gnueabi -plugin "$plugin$opt" -d plugin "$driver" $1 "$2" 2>&1 |
    awk '{ if (match($0, /insn_count total [0-9]+/)) { split(substr($0, RSTART, RLENGTH), w, " "); t = w[3] }
           if (match($0, /insn_count in_range [0-9]+/)) { split(substr($0, RSTART, RLENGTH), w, " "); r = w[3] }
           if (match($0, /max_between [0-9]+/)) { split(substr($0, RSTART, RLENGTH), w, " "); m = w[2] }
           if (match($0, /^blocks [0-9]+ output_samples [0-9]+/)) { split(substr($0, RSTART, RLENGTH), w, " "); out = w[4] } }
         /src_zel|unknown|usage/ {print > "/dev/stderr"; bad = 1}
         END {if (bad) exit 1; printf "%s %s %s %s\n", t, (r == "" ? 0 : r), out, m}'
}

# shellcheck source=stages.sh
. bench/qemu_insn_count/stages.sh

per_call() {  # MODE RANGES -> "per-call-total per-call-in-range per-call-outputs"
  local a b t1 r1 o1 t2 r2 o2
  a=$(run "$1" "$lo" "$2") || return 1
  b=$(run "$1" "$hi" "$2") || return 1
  read -r t1 r1 o1 _ <<<"$a"
  read -r t2 r2 o2 _ <<<"$b"
  awk -v t1="$t1" -v t2="$t2" -v r1="$r1" -v r2="$r2" -v o1="$o1" -v o2="$o2" -v n=$((hi - lo)) \
    'BEGIN {printf "%.1f %.1f %.1f\n", (t2 - t1) / n, (r2 - r1) / n, (o2 - o1) / n}'
}

# stages MODE NAME=REGEX... : one line per stage and the rest, per call and per output sample
stages() {
  local mode=$1 total outs sum=0 name re t r o
  shift
  read -r total _ outs < <(per_call "$mode" "")
  printf "  %-34s %10s %10s\n" "" "per call" "per output"
  for entry in "$@"; do
    name=${entry%%=*}
    re=${entry#*=}
    read -r t r o < <(per_call "$mode" "$(ranges "$driver" "$re")")
    sum=$(awk -v a="$sum" -v b="$r" 'BEGIN {print a + b}')
    awk -v n="$name" -v r="$r" -v o="$outs" 'BEGIN {printf "  %-34s %10.1f %10.2f\n", n, r, r / o}'
  done
  awk -v t="$total" -v s="$sum" -v o="$outs" 'BEGIN {
    printf "  %-34s %10.1f %10.2f\n", "other", t - s, (t - s) / o
    printf "  %-34s %10.1f %10.2f   (%.1f output samples per call)\n", "total", t, t / o, o }'
}

echo "qemu-arm -cpu arm1176, $driver, calls $lo vs $hi"
ref_range=$(ranges "$driver" '^_ZN5srcfx23up2_prefilter_referenceEP17src_prefilter_ctxiiiPKvPKPi$')
asm_range=$(ranges "$driver" '^src_up2_prefilter_proc$|^_ZN7srckern13up2_prefilter|^srcarm_up2_prefilter$')
read -r ref_t ref_r ref_o < <(per_call up2_ref "$ref_range")
read -r asm_t asm_r asm_o < <(per_call up2_asm "$asm_range")
awk -v rt="$ref_t" -v rr="$ref_r" -v ro="$ref_o" -v at="$asm_t" -v ar="$asm_r" -v ao="$asm_o" 'BEGIN {
  printf "x2 filter, per call of 128 stereo frames (%d output samples):\n", ro
  printf "  definition  %9.1f instructions (%7.1f in the function), %6.2f per output sample\n", rt, rr, rt / ro
  printf "  assembly    %9.1f instructions (%7.1f in the function), %6.2f per output sample\n", at, ar, at / ao
  printf "  assembly / definition: %.3f (%.2fx fewer instructions)\n", at / rt, rt / at
}'

echo "chain 44100 -> 48000 stereo 16-bit, standard mode, per src_zel_process call:"
stages chain "${conversion_stages[@]}"

echo "fast mode 44100 -> 48000 stereo 16-bit, per src_zel_process call:"
stages fast "process call=^src_zel_process$" "${fast_stages[@]}"

# The conversion table: per row the instructions per output sample of a whole process call
# (mean over the calls between the two runs) and the worst single call (the most
# instructions between the ends of two calls in the longer run, the driver's few per call
# included), in instructions and per output sample of an average call.
# conv_row LABEL IN OUT CHANNELS IN_WIDTH OUT_WIDTH PACK24 MODE
conv_row() {
  local label=$1 a b t1 o1 t2 o2 m2
  shift
  a=$(run "conv $*" "$lo") || return 1
  b=$(run "conv $*" "$hi") || return 1
  read -r t1 _ o1 _ <<<"$a"
  read -r t2 _ o2 m2 <<<"$b"
  awk -v l="$label" -v t1="$t1" -v t2="$t2" -v o1="$o1" -v o2="$o2" -v m="$m2" -v n=$((hi - lo)) -v sr="$2" \
    -v ch="$3" 'BEGIN {
      per_call = (t2 - t1) / n; outs = (o2 - o1) / n; ipo = per_call / outs
      printf "  %-40s %9.1f %8.1f %10d %8.1f %9.2f\n", l, ipo, outs, m, m / outs, ipo * sr * ch / 1e6 }'
}

if [ "${TABLE:-1}" = 1 ]; then
  echo "conversions, 128 frames per call: instructions per output sample (mean), output samples"
  echo "per call, worst call (instructions, and per output sample of a mean call), millions of"
  echo "instructions per second of audio"
  printf "  %-40s %9s %8s %10s %8s %9s\n" "" "per out" "outs" "worst" "w/out" "M/s"
  while read -r label args; do
    # shellcheck disable=SC2086
    conv_row "$label" $args
  done < <(printf '%s\n' "${conversion_rows[@]}")
fi

# Per stage for one conversion of each path that the table's first rows do not break down.
if [ "${TABLE:-1}" = 1 ]; then
  for pair in "8000 48000" "192000 176400" "48000 16000" "48000 8000" "8000 16000" "96000 48000"; do
    echo "${pair% *} -> ${pair#* } stereo 16-bit, per src_zel_process call:"
    stages "conv $pair 2 16 16 0 0" "${conversion_stages[@]}"
  done
fi

# speexdsp's fixed-point resampler at qualities 3 and 5, driven the same way (speex_driver.c,
# built by speexdsp.sh; skipped when that has not been run). SPEEX_DRIVER names another build.
speex=${SPEEX_DRIVER:-build/speexdsp/speex_driver}
if [ "${TABLE:-1}" = 1 ] && [ -x "$speex" ]; then
  driver=$speex
  mark=$(arm-linux-gnueabi-nm "$driver" | awk '$3 == "insn_mark" {print $1}')
  echo "speexdsp fixed point ($speex), stereo 16-bit, 128 frames per call: as above"
  printf "  %-40s %9s %8s %10s %8s %9s\n" "" "per out" "outs" "worst" "w/out" "M/s"
  for q in 3 5; do
    for pair in "${peer_pairs[@]}"; do
      conv_speex_in=${pair%%:*}
      conv_speex_out=${pair##*:}
      a=$(run "$conv_speex_in $conv_speex_out $q" "$lo") && b=$(run "$conv_speex_in $conv_speex_out $q" "$hi") ||
        exit 1
      read -r t1 _ o1 _ <<<"$a"
      read -r t2 _ o2 m2 <<<"$b"
      awk -v l="q$q $conv_speex_in->$conv_speex_out" -v t1="$t1" -v t2="$t2" -v o1="$o1" -v o2="$o2" -v m="$m2" \
        -v n=$((hi - lo)) -v sr="$conv_speex_out" 'BEGIN {
          per_call = (t2 - t1) / n; outs = (o2 - o1) / n; ipo = per_call / outs
          printf "  %-40s %9.1f %8.1f %10d %8.1f %9.2f\n", l, ipo, outs, m, m / outs, ipo * sr * 2 / 1e6 }'
    done
  done
fi
