#!/bin/bash
# fringe merge of 100,000 short runs (four shards of the model's campaign on UF_f1, MF_f7,
# MV_f29 and MV_f43, --max-iter 2 --np 5) timed as whole processes by hyperfine, beside what
# it is measured against: the threaded campaign that makes the same runs, and the merge to
# text, which reads and decodes every record as the CSV's does and writes only a table. Then
# the same campaign on four MPI ranks, against four threads and the launcher's start alone.
#
#   benchmarks/merge.sh [FRINGE] [OTHER_FRINGE]
#
# FRINGE defaults to build/release/cli/fringe. With OTHER_FRINGE (another build, say one of
# an earlier commit), its merges and MPI campaign are timed too, side by side in the same
# hyperfine runs, and their outputs compared byte for byte with FRINGE's. Files go to a
# temporary folder, removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fringe=$(realpath "${1:-$here/build/release/cli/fringe}")
other=${2:+$(realpath "$2")}
command -v hyperfine > /dev/null || { echo "merge.sh: needs hyperfine (Debian hyperfine)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

campaign="campaign --objectives UF_f1,MF_f7,MV_f29,MV_f43 --max-iter 2 --np 5 --runs 25000 -q"
for i in 1 2 3 4; do "$fringe" $campaign --jobs 1 --shard "$i/4" --out "s$i"; done
merge() { echo "$1 merge s1 s2 s3 s4 --out $2"; }
commands=(-n "merge to CSV" "$(merge "$fringe" m.csv)" -n "merge to text" "$(merge "$fringe" m.txt)"
          -n "campaign --jobs 4 to CSV" "$fringe $campaign --jobs 4 --out c.csv")
if [ -n "$other" ]; then
  mkdir other
  commands+=(-n "merge to CSV (other)" "$(merge "$other" other/m.csv)"
             -n "merge to text (other)" "$(merge "$other" other/m.txt)")
fi
hyperfine --warmup 2 --runs 20 --style basic "${commands[@]}"
if [ -n "$other" ]; then
  # The outputs name --out in their recorded command line: made again under one name.
  for f in m.csv m.txt; do
    (cd other && "$other" merge ../s1 ../s2 ../s3 ../s4 --out "$f")
    "$fringe" merge s1 s2 s3 s4 --out "$f"
    cmp "$f" "other/$f" && echo "$f: the same bytes from both builds"
  done
fi

if command -v mpirun > /dev/null; then
  mpi=(mpirun -q --oversubscribe --bind-to none)
  [ "$(id -u)" -ne 0 ] || mpi+=(--allow-run-as-root)
  one="campaign --objectives UF_f1 --max-iter 2 --np 5 --runs 1 -q --jobs 1 --out one.csv"
  commands=(-n "four threads" "$fringe $campaign --jobs 4 --out t.csv"
            -n "four ranks" "${mpi[*]} -np 4 $fringe $campaign --jobs 1 --out r.csv"
            -n "four ranks, one run" "${mpi[*]} -np 4 $fringe $one")
  [ -n "$other" ] && commands+=(-n "four ranks (other)" "${mpi[*]} -np 4 $other $campaign --jobs 1 --out o.csv")
  hyperfine --warmup 1 --runs 8 --style basic "${commands[@]}"
  # The records are the threads' (the "# " lines hold wall times and threads).
  cmp <(grep -v '^#' t.csv) <(grep -v '^#' r.csv) && echo "four ranks: the records of four threads"
fi
