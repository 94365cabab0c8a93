#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset for SECONDS seconds (default 45), all targets at
# once, from the committed seeds (tests/fuzz/corpus/<target>) plus what earlier runs added to
# build/fuzz/corpus/<target>. A longer run is the same command with a bigger number.
# Fails when a target reports a crash, a sanitizer error or a failed check; the input that
# did it is left in build/fuzz/artifacts/. Brings the preset's build up to date first.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
bin=build/fuzz/tests/fuzz
targets=(fuzz_lifecycle fuzz_stages fuzz_differential)
if [ -f build/fuzz/CMakeCache.txt ]; then
  cmake --build --preset fuzz >/dev/null
else
  cmake --workflow --preset fuzz >/dev/null
fi
mkdir -p build/fuzz/artifacts
pids=()
for t in "${targets[@]}"; do
  case "$t" in
    fuzz_lifecycle) max_len=16384 ;;
    fuzz_stages) max_len=8192 ;;
    *) max_len=4096 ;;
  esac
  mkdir -p "build/fuzz/corpus/$t"
  "$bin/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$max_len" \
    -use_value_profile=1 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t-" \
    "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t" >"build/fuzz/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    # The closing status line: executions, edges and features covered, corpus size.
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "build/fuzz/$t.log" | tail -1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$t.log")
    echo "fuzz $t: ${runs} executions in ${seconds}s; ${done_line#*DONE}"
  else
    failed=1
    echo "fuzz $t: FAILED"
    grep -E 'check failed|runtime error|ERROR|SUMMARY|^    #[0-9]' "build/fuzz/$t.log" | head -40
    ls build/fuzz/artifacts/"$t"-* 2>/dev/null || true
  fi
done
exit $failed
