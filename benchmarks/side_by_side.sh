#!/usr/bin/env bash
# Two builds of the tool on the same campaign at the same time, so that both see the same
# machine: their CPU seconds, the ratio, and whether every file they wrote is the same.
#
#   benchmarks/side_by_side.sh [--jobs 2] BEFORE AFTER -- CAMPAIGN-OPTIONS...
#
# BEFORE and AFTER are two `fringe` programs; each runs `campaign CAMPAIGN-OPTIONS --jobs J
# --out result.json` in a folder of its own (the same name in both, since a result file
# states its command line), and the two folders are compared file by file. Exits 1 if any
# file differs or a run fails.
set -euo pipefail

jobs=2
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] && [ "$3" = "--" ] || {
  echo "side_by_side.sh: usage: side_by_side.sh [--jobs J] BEFORE AFTER -- CAMPAIGN-OPTIONS..." >&2
  exit 2
}
before=$(realpath "$1") after=$(realpath "$2")
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for side in before after; do
  mkdir "$work/$side"
  program=$before
  [ "$side" = after ] && program=$after
  (cd "$work/$side" && /usr/bin/time -o "$work/$side.time" -f "%U" \
    "$program" campaign "$@" --jobs "$jobs" --out result.json >/dev/null 2>"$work/$side.err") &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] || { echo "side_by_side.sh: a campaign failed:" >&2; cat "$work"/*.err >&2; exit 1; }
b=$(cat "$work/before.time") a=$(cat "$work/after.time")
echo "before: $b s CPU, after: $a s CPU, before/after: $(echo "scale=2; $b / $a" | bc)"
if diff -r "$work/before" "$work/after" >/dev/null; then
  echo "every file the same"
else
  echo "the files differ"
  exit 1
fi
