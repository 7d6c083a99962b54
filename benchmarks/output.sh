#!/bin/bash
# The tool's output timed on whole processes: 100,000 short runs of MF_f7 written as text,
# CSV, JSON and history by hyperfine, and peak memory (/usr/bin/time -v, Debian `time`) of
# a long history and of the JSON records.
#
#   benchmarks/output.sh [FRINGE] [OTHER_FRINGE]
#
# FRINGE defaults to build/release/cli/fringe. With OTHER_FRINGE (another build, say one of
# an earlier commit), every figure is measured for both, side by side in one hyperfine run,
# so the ratio holds on a noisy machine. Files go to a temporary folder, removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fringe=$(realpath "${1:-$here/build/release/cli/fringe}")
other=${2:+$(realpath "$2")}
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "output.sh: needs $tool (Debian hyperfine, time)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

short="MF_f7 --runs 100000 --max-iter 10 --np 4 --jobs 6 --quiet"
for output in "text:--out o.txt" "csv:--out o.csv" "json:--out o.json" "history:--out o.txt --history h.csv"; do
  name=${output%%:*}
  options=${output#*:}
  commands=(-n "$name" "$fringe run $short $options")
  [ -n "$other" ] && commands+=(-n "$name (other)" "$other run $short $options")
  hyperfine --warmup 1 --runs 10 --style basic "${commands[@]}"
done
ls -l o.txt o.csv o.json h.csv

peak() {  # peak resident memory in MiB of the command given
  /usr/bin/time -v "$@" 2>&1 > /dev/null | awk '/Maximum resident/ { printf "%.1f MiB\n", $6 / 1024 }'
}
long="MF_f7 --runs 1000 --max-iter 100000 --np 4 --target -1e300 --jobs 6 --quiet"
for binary in "$fringe" $other; do
  echo "$binary"
  echo "  1000 runs x 1e5 iterations, no history:   $(peak "$binary" run $long --out o.txt)"
  echo "  1000 runs x 1e5 iterations, --history:    $(peak "$binary" run $long --out o.txt --history h.csv)"
  echo "  100,000 short runs, text:                 $(peak "$binary" run $short --out o.txt)"
  echo "  100,000 short runs, JSON:                 $(peak "$binary" run $short --out o.json)"
done
