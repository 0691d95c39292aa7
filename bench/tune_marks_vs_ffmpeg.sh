#!/usr/bin/env bash
# Film frames lost by `varnelo decimate --tuned` before and after a change of
# the tuner, and by FFmpeg's decimate, on telecined clips of known film
# frames compressed with x264; and the time of `varnelo tune` before and
# after.
#
#   bench/tune_marks_vs_ffmpeg.sh BEFORE [AFTER]
#
# BEFORE and AFTER are varnelo binaries (AFTER by default build/linux/varnelo
# beside this script's repository).  The clips, what "lost" and "unavoidable"
# count: bench/film_classes.sh.
#
# Classes: animation on twos from the start at the two phases where the
# filter's rules drop the first copy of a held drawing, animation on twos
# after a stretch of film, animation on threes, a still and a fade to black
# inside film, a cut between film of two phases, and a slow low-contrast
# pan.  Environment: FRAMES (film frames per class, default 440), WORKDIR.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

before="${1:?usage: tune_marks_vs_ffmpeg.sh BEFORE [AFTER]}"
varnelo="${2:-$default_varnelo}"
film_frames="${FRAMES:-440}"
need_varnelo "$before"
need_varnelo "$varnelo"
need_tools ffmpeg python3 /usr/bin/time
use_workdir varnelo-marks
source "$bench_dir/film_classes.sh"

classes="${CLASSES:-twos_phase_a twos_phase_b twos_after_film threes still_and_fade cut_between_phases slow_low_contrast_pan}"
print_setup
echo "before: $before"
echo
printf '%-20s %7s %7s %9s %8s %12s %12s\n' class ffmpeg before after unavoid "tune before" "tune after"
total=(0 0 0 0)
for class in $classes; do
    make_class "$class"
    in="$workdir/$class.y4m"
    ffmpeg -hide_banner -loglevel error -y -i "$in" -vf decimate -f yuv4mpegpipe "$workdir/ffmpeg.y4m"
    "$before" decimate "$in" -o "$workdir/before.y4m" --tuned --quiet
    "$varnelo" decimate "$in" -o "$workdir/after.y4m" -y --tuned --quiet
    : >"$workdir/tb.txt"
    : >"$workdir/ta.txt"
    timed "$workdir/tb.txt" "$before" tune "$in" --quiet
    timed "$workdir/ta.txt" "$varnelo" tune "$in" --quiet
    f=$(lost "$in" "$workdir/ffmpeg.y4m")
    b=$(lost "$in" "$workdir/before.y4m")
    a=$(lost "$in" "$workdir/after.y4m")
    u=$(unavoidable "$in" "$workdir/after.y4m")
    printf '%-20s %7d %7d %9d %8d %10.2f s %10.2f s\n' "$class" "$f" "$b" "$a" "$u" \
        "$(cut -d' ' -f1 "$workdir/tb.txt")" "$(cut -d' ' -f1 "$workdir/ta.txt")"
    total=($((total[0] + f)) $((total[1] + b)) $((total[2] + a)) $((total[3] + u)))
    rm -f "$workdir/$class".* "$workdir"/{ffmpeg,before,after}.y4m
done
printf '%-20s %7d %7d %9d %8d\n' total "${total[@]}"
