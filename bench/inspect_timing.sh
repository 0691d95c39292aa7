#!/usr/bin/env bash
# The review of varnelo inspect on a recording, timed from outside as the
# page uses it: the start until the address is printed (the whole recording
# decided), a group shown (its JSON and its seven pictures at a quarter of
# their size, as the group view asks for them; the median of several
# groups), an edit decided again (a drop moved), and the most memory held.
#   bash bench/inspect_timing.sh VARNELO RECORDING [GROUPS]
set -euo pipefail
varnelo=$(realpath "$1")
recording=$(realpath "$2")
groups=${3:-9}
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

start=$(now)
"$varnelo" inspect "$recording" --edits "$work/edits" --quiet >"$work/address" 2>"$work/err" &
pid=$!
until grep -q '^http://' "$work/address" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || { cat "$work/err"; exit 1; }
  sleep 0.05
done
ready_ms=$(since "$start")
address=$(head -1 "$work/address")
base=${address%%/\?t=*}
token=${address##*t=}
frames=$(curl -s "$base/api/state?t=$token" | sed -n 's/.*"frames":\([0-9]*\).*/\1/p')
group_count=$(( (frames + 4) / 5 ))

show_group() {  # group
  local g=$1 first n t0
  t0=$(now)
  curl -s -o /dev/null "$base/api/group?g=$g&t=$token"
  first=$(( 5 * g > 0 ? 5 * g - 1 : 0 ))
  for n in $(seq "$first" $(( 5 * g + 5 < frames - 1 ? 5 * g + 5 : frames - 1 ))); do
    curl -s -o /dev/null "$base/frame.png?n=$n&view=matched&scale=4&t=$token"
  done
  since "$t0"
  echo
}
group_ms=$(for k in $(seq 1 "$groups"); do show_group $(( k * group_count / (groups + 1) )); done | median)
edit_ms=$(for k in 1 2 3; do
  g=$(( k * group_count / 4 ))
  t0=$(now)
  curl -s -o /dev/null -X POST -H 'Content-Type: application/json' \
    -d "{\"op\":\"drop\",\"group\":$g,\"position\":2}" "$base/api/edit?t=$token"
  since "$t0"
  echo
done | median)
peak_mb=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
kill -INT "$pid"
wait "$pid" || true
pid=""
echo "inspect: $frames frames; page ready after $ready_ms ms; a group shown in $group_ms ms (median of $groups);" \
  "an edit decided again in $edit_ms ms (median of 3); peak memory $peak_mb MB"
