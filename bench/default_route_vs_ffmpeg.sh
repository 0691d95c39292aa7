#!/usr/bin/env bash
# Film frames lost by `varnelo decimate` as it runs by default (the settings
# chosen for the clip first), by `varnelo decimate --plugin-defaults` (the
# plug-in's defaults) and by FFmpeg's decimate, on telecined clips of known
# film frames compressed with x264; with the time of both varnelo routes.
#
#   bench/default_route_vs_ffmpeg.sh [VARNELO]
#
# Every film frame carries its number in the picture's top rows, inside the
# border the filters do not measure (bench/film_frames_lost.py); the video is
# made from it at 30000/1001 fps by repeating one frame in five, the pulldown
# phase set by the frames cut from the start, then given video noise and
# encoded with libx264 (crf 20).  Lost: film frames the input shows that no
# output frame shows.  Unavoidable: film frames the input shows minus the
# frames a decimation keeps, where more.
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
stamp="$bench_dir/film_frames_lost.py"
use_workdir varnelo-default-route
size=640x360

# Film at 24000/1001 from a lavfi graph, stamped with its frame numbers.
film() {  # graph path
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$1" -frames:v "$film_frames" -pix_fmt yuv420p \
        -f yuv4mpegpipe - | python3 "$stamp" stamp >"$2"
}

# The film repeated to 30000/1001 with its phase, video noise, x264.
telecine() {  # film cut clip
    ffmpeg -hide_banner -loglevel error -y -i "$1" \
        -vf "fps=30000/1001,trim=start_frame=$2,setpts=PTS-STARTPTS,noise=alls=2:allf=t" \
        -c:v libx264 -crf 20 -preset fast "$3"
}

lost() {  # input.y4m output.y4m
    python3 "$stamp" read "$1" | sort -u >"$workdir/in.txt"
    python3 "$stamp" read "$2" | sort -u >"$workdir/out.txt"
    comm -23 "$workdir/in.txt" "$workdir/out.txt" | wc -l
}
unavoidable() {  # input.y4m output.y4m
    local shown kept
    shown=$(python3 "$stamp" read "$1" | sort -un | wc -l)
    kept=$(python3 "$stamp" read "$2" | wc -l)
    echo $((shown > kept ? shown - kept : 0))
}

grained() { echo "$1,noise=alls=3:allf=t"; }
twos="fps=12000/1001,fps=24000/1001"
src="testsrc2=size=$size:rate=24000/1001"
# One still picture of the test source, for the whole clip.
still="$src,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/(24000/1001)/TB"
# A square of SIZE pixels moving STEP pixels a film frame over the still.
small_object() {  # size step
    echo "$still[b];color=white:size=$1x$1:rate=24000/1001[o];[b][o]overlay=x='40+$2*n':y=200:shortest=0"
}

make_class() {  # name
    local f="$workdir/$1.film.y4m" c="$workdir/$1.mkv" half=$((film_frames / 2))
    case "$1" in
    small_object_8_2) film "$(small_object 8 2)" "$f" && telecine "$f" 1 "$c" ;;
    small_object_4_1) film "$(small_object 4 1)" "$f" && telecine "$f" 3 "$c" ;;
    small_object_16_4) film "$(small_object 16 4)" "$f" && telecine "$f" 2 "$c" ;;
    slow_pan)
        film "gradients=size=$size:rate=24000/1001:speed=0.01:c0=0x404040:c1=0xc0c0c0:c2=0x806040" "$f" \
            && telecine "$f" 2 "$c" ;;
    slow_low_contrast_pan)
        film "$(grained "gradients=size=$size:rate=24000/1001:speed=0.004:c0=0x706070:c1=0x807880:c2=0x686868,eq=contrast=0.6")" "$f" \
            && telecine "$f" 2 "$c" ;;
    twos) film "$(grained "$src,$twos")" "$f" && telecine "$f" 1 "$c" ;;
    still_and_fade)
        film "$(grained "$src,split[a][b];[a]trim=end_frame=$half[f];[b]trim=start_frame=$half,loop=loop=-1:size=1,fade=out:st=$((half / 48)):d=3[s];[f][s]concat")" \
            "$f" && telecine "$f" 4 "$c" ;;
    cut_between_phases)
        film "$(grained "$src")" "$f"
        ffmpeg -hide_banner -loglevel error -y -i "$f" -filter_complex \
            "fps=30000/1001,split[a][b];[a]trim=end_frame=$((half * 5 / 4)),setpts=PTS-STARTPTS[x];[b]trim=start_frame=$((half * 5 / 4 + 2)),setpts=PTS-STARTPTS[y];[x][y]concat,noise=alls=2:allf=t" \
            -c:v libx264 -crf 20 -preset fast "$c" ;;
    native_30p)
        ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=30000/1001" \
            -frames:v $((film_frames * 5 / 4)) -pix_fmt yuv420p -f yuv4mpegpipe - | python3 "$stamp" stamp >"$f"
        ffmpeg -hide_banner -loglevel error -y -i "$f" -vf "noise=alls=2:allf=t" -c:v libx264 -crf 20 -preset fast "$c" ;;
    esac
    ffmpeg -hide_banner -loglevel error -y -i "$c" -f yuv4mpegpipe "$workdir/$1.y4m"
}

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
