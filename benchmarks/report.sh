#!/bin/bash
# `fringe report` end to end on one core: the report benchmark's synthetic campaign
# (17 functions x 4 n x INSTANCES x 6 algorithms x RUNS, default 15 x 15: 91,800 runs)
# written as six result files by fringe_report_files, then the report made from them under
# `taskset -c 0` and `/usr/bin/time -v` (Debian time): wall time, peak memory, the folder.
#
#   benchmarks/report.sh [INSTANCES RUNS] [BUILD]
#
# BUILD defaults to build/release. Files go to a temporary folder, removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
instances=${1:-15}
runs=${2:-15}
build=$(realpath "${3:-$here/build/release}")
command -v /usr/bin/time > /dev/null || { echo "report.sh: needs /usr/bin/time (Debian time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/benchmarks/fringe_report_files" "$work/in" "$instances" "$runs"
echo "input: $(du -sb "$work/in" | cut -f1) bytes in $(ls "$work/in" | wc -l) files"
files=()
for a in ydse de cmaes pso sade random; do files+=("$work/in/$a.json"); done
/usr/bin/time -v taskset -c 0 "$build/cli/fringe" report "${files[@]}" --out "$work/rep" \
  2> "$work/time.txt"
grep -E "Elapsed|Maximum resident" "$work/time.txt"
echo "folder: $(du -sb "$work/rep" | cut -f1) bytes in $(find "$work/rep" -type f | wc -l) files"
