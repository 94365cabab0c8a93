# Sourced by run.sh and cycles.sh: the stages of a conversion, each a name and an extended
# regular expression on the mangled names of the functions whose instructions belong to it,
# and how to turn that into address ranges of the static driver.

# The process call's check of its state, in either mode.
check_word_stage="check word=^_ZN5srcfx16state_check_word"
# Standard mode, one entry per stage: "NAME=REGEX".
conversion_stages=(
  "process call and chain=^src_zel_process$"
  "$check_word_stage"
  "x2 input-side filter=^src_up2_prefilter_proc$|up2_operation|_ZN7srckern13up2_prefilter|^srcarm_up2_prefilter"
  "x1 or /2 input-side filter=^src_prefilter_proc$|^src_down2_prefilter_proc$|same_rate_operation|down2_operation|_ZN7srckern9prefilter|_ZN7srckern15down2_prefilter|full_channels|^srcarm_full_x1|^srcarm_full_down2"
  "schedule=^src_dsl_proc$|schedule_positions|^srcarm_offset_words$"
  "polyphase stage=^src_polyphase_proc$|^srcarm_polyphase|_ZN7srckern9polyphase|check_args.*src_polyphase_ctx"
  "output-side filter=postfilter|up2_runs|down2_runs|finish_up2|finish_down2|^srcarm_up2_branches|^srcarm_full_plain"
  "filter windows=^srcarm_window|^srcarm_copy_words|_ZN7srckern6window"
  "packing=^src_output_proc$|interleave|^srcarm_pack16$|^srcarm_pack24|_ZN7srckern6pack"
)
# Fast mode's stages.
fast_stages=(
  "$check_word_stage"
  "fast path=^src_zel_fast_process$|src_mem_table|^_ZN7srckern12fast_process|_ZN7srckern12_GLOBAL__N_1.*fast|^srcarm_fast"
)

# ranges DRIVER REGEX -> "LO:HI ..." (hex) of every sized function symbol of the static
# DRIVER whose name matches REGEX
ranges() {
  local addr size type name
  arm-linux-gnueabi-nm -S "$1" | while read -r addr size type name; do
    if [[ -n $name && $type =~ ^[tTW]$ && $name =~ $2 ]]; then
      printf '%x:%x ' $((0x$addr)) $((0x$addr + 0x$size))
    fi
  done
}

# The conversions measured, one per line: a label, then the driver's conv arguments before
# BLOCKS (IN OUT CHANNELS IN_WIDTH OUT_WIDTH PACK24 MODE): every pair in stereo 16-bit, then
# every pair in each other form, then fast mode.
standard_pairs=(44100:48000 48000:44100 48000:32000 8000:48000 192000:176400 48000:16000 48000:8000
                8000:16000 16000:8000 96000:48000 48000:48000)
conversion_rows=()
for form in ":2 16 16 0" "/mono:1 16 16 0" "/8ch:8 16 16 0" "/24in-24packed:2 24 24 1" "/24in-16out:2 24 16 0"; do
  for pair in "${standard_pairs[@]}"; do
    conversion_rows+=("${pair/:/->}${form%%:*} ${pair/:/ } ${form#*:} 0")
  done
done
conversion_rows+=(
  "44100->48000/fast 44100 48000 2 16 16 0 1"
  "48000->8000/fast 48000 8000 2 16 16 0 1"
  "8000->48000/fast 8000 48000 2 16 16 0 1"
  "44100->48000/fast/mono 44100 48000 1 16 16 0 1"
  "44100->48000/fast/8ch 44100 48000 8 16 16 0 1"
  "44100->48000/fast/24in-24packed 44100 48000 2 24 24 1 1"
)

# The stereo 16-bit pairs the peers are measured on, IN:OUT.
peer_pairs=(44100:48000 48000:44100 48000:32000 8000:48000 192000:176400 48000:16000 48000:8000
            8000:16000 16000:8000 96000:48000)
