#!/usr/bin/env bash
# How long a run takes to end after SIGINT, on large pictures: a clip of
# testsrc2 at each size (as many pixels as 12 frames of 8192 x 8192, at most
# 600 frames), the signal sent after each delay into the run, the time from
# the signal to the end of the process.
#
#   bench/interrupt_latency.sh [VARNELO] [SIZES] [DELAYS]
# SIZES like "1920x1080 8192x8192", DELAYS in seconds like "1 2 4".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

varnelo="${1:-$default_varnelo}"
sizes="${2:-1920x1080 4096x2160 8192x8192}"
delays="${3:-0.05 0.1 0.2 0.3 0.5 1 2}"
need_varnelo "$varnelo"
need_tools ffmpeg
use_workdir interrupt-latency
print_setup

now() { date +%s.%N; }

echo
printf '%-10s %6s %8s %10s\n' size delay status "ended (s)"
for size in $sizes; do
    clip="$workdir/clip-$size.y4m"
    frames=$((12 * 8192 * 8192 / (${size%x*} * ${size#*x})))
    ((frames <= 600)) || frames=600
    ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=30000/1001,format=yuv420p" -frames:v "$frames" "$clip"
    for delay in $delays; do
        "$varnelo" decimate "$clip" -o "$workdir/out.y4m" -y --quiet 2>"$workdir/err" &
        pid=$!
        sleep "$delay"
        sent=$(now)
        kill -INT "$pid" 2>/dev/null || true
        status=0
        wait "$pid" || status=$?
        ended=$(now)
        printf '%-10s %6s %8s %10.3f\n' "$size" "$delay" "$status" "$(echo "$ended - $sent" | bc)"
        if [[ $status == 0 ]]; then
            echo "  (the run had ended before the signal)"
        elif [[ $status != 130 ]]; then
            echo "not interrupted:"
            cat "$workdir/err"
        fi
    done
    rm -f "$clip"
done
