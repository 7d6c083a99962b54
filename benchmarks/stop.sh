#!/bin/bash
# How long a stop takes while the tool writes its outputs on a loaded machine: SIGTERM sent
# to a comparison writing a COCO folder (once its runs are done, and once its staging
# folder is there) and to `fringe report` (while it reads its result files and while it
# writes its folder), with LOAD busy loops beside it. Each trial prints the seconds from the
# signal to the exit, the exit status, the last line on standard error and what was left in
# the folder; then the median and the largest stop of each case.
#
#   benchmarks/stop.sh [TRIALS] [LOAD] [BUILD]
#
# TRIALS per case (default 20), LOAD busy loops (default the number of cores), BUILD the
# build folder (default build/release; its fringe_report_files makes the report's input).
# FRINGE=path times another fringe (an earlier commit's) on the same cases; NICE (default
# 10) is the niceness fringe runs at beside the loops at 0, so that each of its threads gets
# about a tenth of a core: the load of ten times as many loops, without them. Files go to a
# temporary folder, removed at the end; the busy loops end with the script.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
trials=${1:-20}
load=${2:-$(nproc)}
build=$(realpath "${3:-$here/build/release}")
fringe=$(realpath "${FRINGE:-$build/cli/fringe}")
niceness=${NICE:-10}
work=$(mktemp -d)
loaders=()
cleanup() {
  for p in "${loaders[@]}"; do kill "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

echo "fringe: $fringe at nice $niceness; $trials trials per case; $load busy loops on $(nproc) cores"
# The report's input: 17 functions x 4 n x 15 instances x 6 algorithms x 1 run.
"$build/benchmarks/fringe_report_files" in 15 1 > /dev/null
report_in=()
for a in ydse de cmaes pso sade random; do report_in+=("in/$a.json"); done
coco=(campaign --objectives bbob --dims 2,5,10 --instances 1-5 --algorithm ydse,random
      --runs 3 --budget 2000n --jobs 4 --quiet --format coco --out out)
report=(report "${report_in[@]}" --out out)

for ((i = 0; i < load; ++i)); do
  (while :; do :; done) &
  loaders+=($!)
done

threads() { awk '/^Threads:/ { print $2 }' "/proc/$1/status" 2> /dev/null || echo 0; }
staged() { compgen -G ".out.*" > /dev/null; }

# trial NAME WHEN DELAY COMMAND...: starts fringe COMMAND at niceness 0, lowers it to NICE
# once it is down to its main thread (the comparison's runs done; the report at once), waits
# for WHEN ("start", "runs done", or "staged": its staging folder is there), then DELAY
# seconds, sends SIGTERM and times the exit.
stops=()
trial() {
  local name=$1 when=$2 delay=$3
  shift 3
  rm -rf out .out.* err
  "$fringe" "$@" > /dev/null 2> err &
  local pid=$! seen=0 lowered=0 n
  [ "$1" = report ] && seen=1
  while kill -0 "$pid" 2> /dev/null; do
    n=$(threads "$pid")
    if ((n > 1)); then
      seen=1
    elif ((seen && n == 1 && !lowered)); then
      renice -n "$niceness" -p "$pid" > /dev/null
      lowered=1
    fi
    case $when in
      start) break ;;
      "runs done") ((lowered)) && break ;;
      staged) staged && break ;;
    esac
    sleep 0.002
  done
  sleep "$delay"
  local sent=$EPOCHREALTIME status=0
  kill -TERM "$pid" 2> /dev/null || true
  wait "$pid" || status=$?
  local ended=$EPOCHREALTIME
  local took
  took=$(echo "$ended - $sent" | bc)
  local left
  left=$(ls -A | grep -v -e '^in$' -e '^err$' | tr '\n' ' ' || true)
  printf '%-28s delay %-4s %6.3f s  status %3d  left [%s]  %s\n' "$name" "$delay" "$took" \
    "$status" "$left" "$(tail -n 1 err)"
  [ "$status" -ne 0 ] && stops+=("$name $took")
  return 0
}

delays=(0 0.5 1 1.5 2)
for ((t = 0; t < trials; ++t)); do
  d=${delays[t % ${#delays[@]}]}
  trial "coco, runs done" "runs done" "$d" "${coco[@]}"
  trial "coco, staged" staged 0 "${coco[@]}"
  trial "report, reading" start "$(((t % 8 + 2) / 10)).$(((t % 8 + 2) % 10))" "${report[@]}"
  trial "report, staged" staged 0 "${report[@]}"
done

echo
echo "case                          stopped  median (s)  largest (s)"
for name in "coco, runs done" "coco, staged" "report, reading" "report, staged"; do
  printf '%s\n' "${stops[@]}" | grep -F "$name " | awk '{ print $NF }' | sort -g |
    awk -v name="$name" '
      { t[++n] = $1 }
      END {
        median = n ? (n % 2 ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2) : 0
        printf "%-28s  %7d  %10.3f  %11.3f\n", name, n, median, n ? t[n] : 0
      }' || true
done
