#!/usr/bin/env bash
# Film frames lost by `varnelo decimate` as it runs by default (the settings
# chosen for the clip first), by `varnelo decimate --plugin-defaults` (the
# plug-in's defaults) and by FFmpeg's decimate, on telecined clips of known
# film frames compressed with x264; with the time of both varnelo routes.
#
#   bench/default_route_vs_ffmpeg.sh [VARNELO]
#
# The clips, what "lost" and "unavoidable" count: bench/film_classes.sh.
#
# Classes: a small object moving over a still background (three sizes and
# speeds), a slow pan and a slow low-contrast pan, animation on twos, a still
# and a fade to black inside film, a cut between film of two phases, and
# native 30p video (where every frame is a picture of its own, and a fifth is
# lost whatever is dropped).  Environment: FRAMES (film frames per class,
# default 240), CLASSES, WORKDIR.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

varnelo="${1:-$default_varnelo}"
film_frames="${FRAMES:-240}"
need_varnelo "$varnelo"
need_tools ffmpeg python3 /usr/bin/time
use_workdir varnelo-default-route
source "$bench_dir/film_classes.sh"

classes="${CLASSES:-small_object_8_2 small_object_4_1 small_object_16_4 slow_pan slow_low_contrast_pan twos still_and_fade cut_between_phases native_30p}"
print_setup
echo
printf '%-22s %7s %9s %8s %8s %11s %11s\n' class ffmpeg defaults default unavoid "t defaults" "t default"
total=(0 0 0 0)
for class in $classes; do
    make_class "$class"
    in="$workdir/$class.y4m"
    ffmpeg -hide_banner -loglevel error -y -i "$in" -vf decimate -f yuv4mpegpipe "$workdir/ffmpeg.y4m"
    : >"$workdir/tp.txt"
    : >"$workdir/td.txt"
    timed "$workdir/tp.txt" "$varnelo" decimate "$in" -o "$workdir/plugin.y4m" --plugin-defaults --quiet
    timed "$workdir/td.txt" "$varnelo" decimate "$in" -o "$workdir/default.y4m" --quiet
    f=$(lost "$in" "$workdir/ffmpeg.y4m")
    p=$(lost "$in" "$workdir/plugin.y4m")
    d=$(lost "$in" "$workdir/default.y4m")
    u=$(unavoidable "$in" "$workdir/default.y4m")
    printf '%-22s %7d %9d %8d %8d %9.2f s %9.2f s\n' "$class" "$f" "$p" "$d" "$u" \
        "$(cut -d' ' -f1 "$workdir/tp.txt")" "$(cut -d' ' -f1 "$workdir/td.txt")"
    total=($((total[0] + f)) $((total[1] + p)) $((total[2] + d)) $((total[3] + u)))
    rm -f "$workdir/$class".* "$workdir"/{ffmpeg,plugin,default}.y4m
done
printf '%-22s %7d %9d %8d %8d\n' total "${total[@]}"
