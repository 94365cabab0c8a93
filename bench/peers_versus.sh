#!/usr/bin/env bash
# This library against one peer in one table: the median and range of the speed ratio over
# interleaved passes (bench/peers --versus) with callgrind's instructions per output sample
# of both beside (bench/peers_callgrind.sh).
#
#   bench/peers_versus.sh [BUILD_DIR] [PEER] [extra peers arguments, e.g. --channels 1 --repeat 7]
# PEER defaults to soxr-LQ, the passes to 7 of 10 s of input each. Needs valgrind.
set -euo pipefail
build=${1:-build/host}
peer=${2:-soxr-LQ}
shift 2 || shift $#
here=$(dirname "$0")
ir=$(mktemp)
trap 'rm -f "$ir"' EXIT
CALLGRIND_TSV=1 "$here/peers_callgrind.sh" "$build" --only "src_zel,$peer" "$@" >"$ir"
"$build/bench/peers" --versus "$peer" --repeat 7 --seconds 10 --ir "$ir" --markdown "$@"
