#!/bin/sh
# Instructions per evaluation beyond the objective, of the model and of pagmo2's DE called
# directly (fringe_overhead_ir, population 30, sphere): the difference of two runs at
# budgets B and 2B (the set-up cancels), less the objective's own instructions, counted by
# callgrind, over B.
#   benchmarks/overhead_ir.sh [PROGRAM [DIMS]]
# PROGRAM defaults to build/release/benchmarks/peers/fringe_overhead_ir, DIMS to
# "2 10 100 1000".
set -eu
P=${1:-build/release/benchmarks/peers/fringe_overhead_ir}
dims=${2:-2 10 100 1000}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Instructions of one run outside the objective.
beyond() {
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$@" >/dev/null 2>&1
  total=$(callgrind_annotate "$out/cg" | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
  objective=$(callgrind_annotate --inclusive=yes "$out/cg" |
    sed -n 's/^ *\([0-9,]*\) .*::objective(double const\*.*/\1/p' | head -1 | tr -d ,)
  echo $((total - objective))
}
printf '| n | ydse | de |\n|---:|---:|---:|\n'
for n in $dims; do
  b=30000
  [ "$n" -ge 100 ] && b=3000
  row="| $n |"
  for a in ydse de; do
    one=$(beyond "$P" $a "$n" $b)
    two=$(beyond "$P" $a "$n" $((2 * b)))
    row="$row $(echo "scale=1; ($two - $one) / $b" | bc) |"
  done
  echo "$row"
done
