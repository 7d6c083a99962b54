#!/usr/bin/env bash
# Side-by-side timing of fringe_bench and pagmo2's DE, PSO and SADE on the same workload:
# thirty runs of 30 candidates and 999 generations (30 + 999*30 evaluations per run) on
# Goldstein-Price over [-2, 2]^2, each as a whole process.
#
# Usage: benchmarks/compare.sh [rounds]   (default 21)
#
# Builds the release preset, then runs the programs interleaved: every round runs
# fringe_bench right before each peer (A B A C A D), so that a pair shares the machine's
# state of the moment. Prints the median wall time of each program, the median over the
# rounds of the ratio fringe_bench / peer within each pair, and the quality each reached
# (the summary both print). Installs libpagmo-dev if it is missing (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-21}

if ! dpkg-query -W -f='${Status}' libpagmo-dev 2>/dev/null | grep -q 'install ok installed'; then
  echo "compare.sh: installing libpagmo-dev" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    libpagmo-dev >&2
fi

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null

fringe=build/release/bench/fringe_bench
peer=build/release/benchmarks/peers/fringe_peer_pagmo
if [ ! -x "$peer" ]; then
  echo "compare.sh: $peer was not built (is pagmo2's CMake package installed?)" >&2
  exit 1
fi
peers=(de pso sade)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall time of one whole process, in seconds, output to $out/$2.txt; bash's clock, no fork
# inside the interval beyond the program's own.
time_once() {
  local name=$1
  shift
  local t0=$EPOCHREALTIME
  "$@" >"$out/$name.txt"
  local t1=$EPOCHREALTIME
  echo "$t0 $t1" | awk '{printf "%.6f\n", $2 - $1}'
}

# Warm-up: one run of each, untimed.
"$fringe" >/dev/null
for p in "${peers[@]}"; do "$peer" "$p" >/dev/null; done

for ((r = 1; r <= rounds; ++r)); do
  for p in "${peers[@]}"; do
    tf=$(time_once fringe "$fringe")
    tp=$(time_once "$p" "$peer" "$p")
    echo "$tf" >>"$out/fringe.times"
    echo "$tp" >>"$out/$p.times"
    echo "$tf $tp" | awk '{printf "%.6f\n", $1 / $2}' >>"$out/$p.ratios"
  done
done

median() {
  sort -g "$1" | awk '{v[NR] = $1}
    END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
summary() { grep "^$2" "$out/$1.txt" | sed 's/.*: //'; }

echo "Same workload: 30 runs x (30 + 999*30) evaluations of Goldstein-Price on [-2, 2]^2."
echo "$rounds rounds, interleaved; wall time of the whole process; $(nproc) cores here."
echo
echo -n "| program | median time (s) | fringe_bench / peer (median of pairs) "
echo "| best | worst | average |"
echo "|---|---|---|---|---|---|"
printf '| fringe_bench | %.4f | | %s | %s | %s |\n' "$(median "$out/fringe.times")" \
  "$(summary fringe 'Best fitness')" "$(summary fringe 'Worst Fitness')" \
  "$(summary fringe 'Average Fitness')"
for p in "${peers[@]}"; do
  printf '| pagmo::%s | %.4f | %.3f | %s | %s | %s |\n' "$p" "$(median "$out/$p.times")" \
    "$(median "$out/$p.ratios")" "$(summary "$p" 'Best fitness')" \
    "$(summary "$p" 'Worst Fitness')" "$(summary "$p" 'Average Fitness')"
done
