#!/usr/bin/env bash
# Instructions per output sample of this library and of each peer, counted by callgrind:
# the peer comparison runs one collected pass per converter and dumps each with a label,
# and this script divides each dump's instruction count by the pass's output samples.
#
#   bench/peers_callgrind.sh [BUILD_DIR] [extra peers arguments, e.g. --pairs 44100:48000]
# Prints a markdown table, or with CALLGRIND_TSV=1 one line per converter and pair
# (converter, IN:OUT, instructions per output sample; tab-separated). Needs valgrind.
set -euo pipefail
build=${1:-build/host}
shift || true
peers="$build/bench/peers"
[ -x "$peers" ] || { echo "no $peers: build the host preset first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.%p" \
  "$peers" --callgrind --seconds 0.5 "$@" >"$out/labels.txt" 2>"$out/valgrind.log" || {
  cat "$out/valgrind.log" >&2; exit 1; }
# Each labelled dump carries "desc: Trigger: Client Request: <label>" and "summary: <Ir>";
# the order of rows and columns is the order in which the program printed the labels.
for f in "$out"/cg.*; do
  awk 'FNR == 1 { label = "" }
       /^desc: Trigger: Client Request:/ { sub(/^desc: Trigger: Client Request: /, ""); label = $0 }
       /^summary:/ && label != "" { print label "\t" $2 }' "$f"
done >"$out/counts.txt"
if [ -n "${CALLGRIND_TSV:-}" ]; then
  awk -F'\t' '{ split($1, kv, " "); n = substr(kv[3], 9)
                if (n > 0) printf "%s\t%s\t%.1f\n", substr(kv[1], 6), substr(kv[2], 6), $2 / n }' "$out/counts.txt"
  exit 0
fi
awk -F'\t' '
  FNR == NR { split($0, kv, " "); conv = substr(kv[1], 6); pair = substr(kv[2], 6)
              if (!(conv in seen)) { seen[conv] = 1; convs[++nc] = conv }
              if (!(pair in pseen)) { pseen[pair] = 1; pairs[++np] = pair }
              next }
  { split($1, kv, " "); conv = substr(kv[1], 6); pair = substr(kv[2], 6); n = substr(kv[3], 9)
    if (n > 0) ipc[conv, pair] = sprintf("%.0f", $2 / n) }
  END {
    printf "| converter |"; for (j = 1; j <= np; j++) { p = pairs[j]; sub(":", "→", p); printf " %s |", p }; print ""
    printf "|---|"; for (j = 1; j <= np; j++) printf "---:|"; print ""
    for (i = 1; i <= nc; i++) {
      printf "| %s |", convs[i]
      for (j = 1; j <= np; j++) { v = ipc[convs[i], pairs[j]]; printf " %s |", (v == "" ? "–" : v) }
      print ""
    } }' "$out/labels.txt" "$out/counts.txt"
