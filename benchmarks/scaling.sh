#!/usr/bin/env bash
# Scaling of a campaign over MPI ranks, against the machine's own ceiling.
#
#   benchmarks/scaling.sh [--ranks "1 2 4 8 15"] [--repeat 3] [--jobs 1] -- PROGRAM ARGS...
#
# PROGRAM ARGS is a campaign that accepts --out FILE and --shard I/N (the tool's campaign,
# or build/release/distributed/fringe_unit_driver). For each rank count N it times
#   mpi     mpirun -np N PROGRAM ARGS --jobs J --out F              (dynamic hand-out)
#   shards  N independent processes PROGRAM ARGS --shard i/N ...    (no communication: the
#           same units as N processes, what this machine gives N busy cores)
# and prints a Markdown table of the fastest of --repeat runs: wall seconds, speed-up and
# efficiency against one rank (T1 / (N * TN)), and MPI's time against the shards'. It
# checks that every MPI output is byte-identical to the one-rank output (its "# " lines,
# where the tool's CSV keeps wall times, left out: pass the tool --format csv).
set -euo pipefail

ranks="1 2 4 8 $(nproc)"
repeat=3
jobs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --ranks) ranks="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "scaling.sh: unknown option $1 (the campaign goes after --)" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "scaling.sh: no campaign given after --" >&2; exit 2; }

# Unbound: on a shared machine a rank pinned to a busy core would stall the job.
mpirun_cmd=(mpirun -q --oversubscribe --bind-to none)
[ "$(id -u)" -ne 0 ] || mpirun_cmd+=(--allow-run-as-root)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# The fastest of $repeat runs of "$@", in seconds.
fastest() {
  local best=""
  for _ in $(seq "$repeat"); do
    local start end t
    start=$(now)
    "$@"
    end=$(now)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

run_mpi() { "${mpirun_cmd[@]}" -np "$1" "${@:2}" --jobs "$jobs" --out "$work/mpi-$1" >/dev/null; }
run_shards() {
  local n=$1 pids=()
  shift
  for i in $(seq "$n"); do
    "$@" --jobs 1 --shard "$i/$n" --out "$work/shard-$n-$i" >/dev/null &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
}

echo "| ranks | MPI wall s | speed-up | efficiency | shards wall s | shards efficiency | MPI / shards |"
echo "|------:|-----------:|---------:|-----------:|--------------:|------------------:|-------------:|"
t1=""
for n in $ranks; do
  tm=$(fastest run_mpi "$n" "$@")
  ts=$(fastest run_shards "$n" "$@")
  [ -n "$t1" ] || t1=$tm
  # The records must match; "# " lines (the tool's CSV manifest) hold wall times.
  if ! cmp -s <(grep -v '^# ' "$work/mpi-$n") \
              <(grep -v '^# ' "$work/mpi-$(echo "$ranks" | awk '{print $1}')"); then
    echo "scaling.sh: the output on $n ranks differs from the first" >&2
    exit 1
  fi
  printf '| %d | %s | %.2f | %.2f | %s | %.2f | %.2f |\n' "$n" "$tm" \
    "$(echo "$t1 / $tm" | bc -l)" "$(echo "$t1 / ($n * $tm)" | bc -l)" "$ts" \
    "$(echo "$t1 / ($n * $ts)" | bc -l)" "$(echo "$tm / $ts" | bc -l)"
done
