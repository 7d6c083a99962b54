#!/bin/sh
# Instructions of pagmo2's algorithms called directly against the same runs through
# fringe::run_algorithm, counted by callgrind (exact, so one run of each is enough).
#   benchmarks/harness_ir.sh [BENCHMARK_BINARY [OBJECTIVE_SUFFIX]]
# BENCHMARK_BINARY defaults to build/release/benchmarks/peers/fringe_harness_benchmarks,
# OBJECTIVE_SUFFIX to sphere/dim:2 (sphere, rastrigin; /dim:2 or nothing for 10
# coordinates). Prints one row per algorithm: the direct run on the main thread and on a
# thread of its own, the harness, and the harness over each. The direct runs count
# direct_run; the harness run counts run_algorithm on the calling thread and the run on its
# own thread.
set -eu
B=${1:-build/release/benchmarks/peers/fringe_harness_benchmarks}
objective=${2:-sphere/dim:2}
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 |
    sed -n 's/.*refs: *//p' | tr -d ,
}
printf '| algorithm | direct (Ir) | direct on a thread (Ir) | harness (Ir) | harness / direct | harness / direct on a thread |\n|---|---:|---:|---:|---:|---:|\n'
for a in de sade de1220 pso pso_gen cmaes xnes gwo bee_colony sga simulated_annealing \
         compass_search; do
  d=$(count --toggle-collect='*direct_run*' "$B" \
        --benchmark_filter="BM_direct/$a/$objective/" --benchmark_min_time=0)
  t=$(count --toggle-collect='*direct_run*' "$B" \
        --benchmark_filter="BM_direct_on_thread/$a/$objective/" --benchmark_min_time=0)
  h=$(count --toggle-collect='fringe::run_algorithm*' --toggle-collect='*PagmoRun::evolve*' \
        "$B" --benchmark_filter="BM_harness/$a/$objective/" --benchmark_min_time=0)
  printf '| %s | %s | %s | %s | %s | %s |\n' "$a" "$d" "$t" "$h" "$(echo "scale=4; $h / $d" | bc)" \
    "$(echo "scale=4; $h / $t" | bc)"
done
