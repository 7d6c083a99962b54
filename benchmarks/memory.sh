#!/bin/bash
# Peak memory (`/usr/bin/time -v`, Debian time) of `fringe compare`, `fringe report` and a
# comparison campaign as the runs grow:
#   - compare and report read the report benchmark's synthetic campaign (17 functions x 4 n x
#     15 instances x 6 algorithms x RUNS) written as six result files by fringe_report_files;
#   - the campaign runs random search and ydse on 5 functions x n = 2, 3, 5, 10 x 5 instances
#     x CAMPAIGN_RUNS runs of 10 evaluations each, its result file to --out; then the same as
#     units: with --checkpoint, as --shard 1/2 and 2/2, and the shards through fringe merge
#     (the result file and an IOHprofiler folder).
#
#   benchmarks/memory.sh [RUNS CAMPAIGN_RUNS] [BUILD]      # defaults 16 500: about 10^5 runs
#
# RUNS 160 and CAMPAIGN_RUNS 5000 make about 10^6 runs (5.6 GB of result files and 1.7 GB of
# campaign output, then a journal, shards and merged outputs of about 2.5 GB: TMPDIR and the
# work folder need the room). BUILD defaults to
# build/release. Files go to a temporary folder, removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-16}
campaign_runs=${2:-500}
build=$(realpath "${3:-$here/build/release}")
command -v /usr/bin/time > /dev/null || { echo "memory.sh: needs /usr/bin/time (Debian time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
peak() { grep -E "Maximum resident" "$1" | awk '{print $NF " KB"}'; }
"$build/benchmarks/fringe_report_files" "$work/in" 15 "$runs"
files=()
for a in ydse de cmaes pso sade random; do files+=("$work/in/$a.json"); done
echo "compare and report: $((17 * 4 * 15 * 6 * runs)) runs, $(du -sb "$work/in" | cut -f1) bytes"
/usr/bin/time -v "$build/cli/fringe" compare "${files[@]}" > "$work/compare.txt" 2> "$work/time.txt"
echo "compare: $(peak "$work/time.txt")"
/usr/bin/time -v "$build/cli/fringe" report "${files[@]}" --out "$work/rep" 2> "$work/time.txt"
echo "report: $(peak "$work/time.txt")"
rm -rf "$work/in" "$work/rep"
echo "campaign: $((5 * 4 * 5 * 2 * campaign_runs)) runs"
/usr/bin/time -v "$build/cli/fringe" campaign --objectives sphere,ellipsoid,rastrigin,rosenbrock,ackley \
  --dims 2,3,5,10 --instances 1-5 --runs "$campaign_runs" --algorithm random,ydse --np 4 \
  --budget 10 --jobs 4 -q --out "$work/c.json" 2> "$work/time.txt"
echo "campaign: $(peak "$work/time.txt")"
rm -f "$work/c.json"
campaign=(campaign --objectives sphere,ellipsoid,rastrigin,rosenbrock,ackley --dims 2,3,5,10
          --instances 1-5 --runs "$campaign_runs" --algorithm random,ydse --np 4 --budget 10
          --jobs 4 -q)
/usr/bin/time -v "$build/cli/fringe" "${campaign[@]}" --checkpoint "$work/j" --out "$work/c.json" \
  2> "$work/time.txt"
echo "campaign --checkpoint: $(peak "$work/time.txt")"
rm -f "$work/j" "$work/c.json"
for i in 1 2; do
  /usr/bin/time -v "$build/cli/fringe" "${campaign[@]}" --shard "$i/2" --out "$work/part-$i" \
    2> "$work/time.txt"
  echo "campaign --shard $i/2: $(peak "$work/time.txt")"
done
/usr/bin/time -v "$build/cli/fringe" merge "$work/part-1" "$work/part-2" --out "$work/m.json" \
  --iohprofiler "$work/ioh" 2> "$work/time.txt"
echo "merge: $(peak "$work/time.txt")"
