#!/usr/bin/env bash
# Film frames lost by `varnelo decimate --tuned` before and after a change of
# the tuner, and by FFmpeg's decimate, on telecined clips of known film
# frames compressed with x264; and the time of `varnelo tune` before and
# after.
#
#   bench/tune_marks_vs_ffmpeg.sh BEFORE [AFTER]
#
# BEFORE and AFTER are varnelo binaries (AFTER by default build/linux/varnelo
# beside this script's repository).  Every film frame carries its number in
# the picture's top rows, inside the border the filters do not measure
# (bench/film_frames_lost.py); the video is made from it at 30000/1001 fps by
# repeating one frame in five, the pulldown phase set by the frames cut from
# the start, then given video noise and encoded with libx264 (crf 20).  Lost:
# film frames the input shows that no output frame shows.  Unavoidable: film
# frames the input shows minus the frames a decimation keeps, where more.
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
stamp="$bench_dir/film_frames_lost.py"
use_workdir varnelo-marks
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

# Film frames lost: those of the input that the output does not show.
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
threes="fps=8000/1001,fps=24000/1001"
src="testsrc2=size=$size:rate=24000/1001"

make_class() {  # name
    local f="$workdir/$1.film.y4m" c="$workdir/$1.mkv" half=$((film_frames / 2))
    case "$1" in
    twos_phase_a) film "$(grained "$src,$twos")" "$f" && telecine "$f" 1 "$c" ;;
    twos_phase_b) film "$(grained "$src,$twos")" "$f" && telecine "$f" 3 "$c" ;;
    twos_after_film)
        film "$(grained "$src,split[a][b];[a]trim=end_frame=$half[f];[b]trim=start_frame=$half,$twos[t];[f][t]concat")" \
            "$f" && telecine "$f" 1 "$c" ;;
    threes) film "$(grained "$src,$threes")" "$f" && telecine "$f" 2 "$c" ;;
    still_and_fade)
        film "$(grained "$src,split[a][b];[a]trim=end_frame=$half[f];[b]trim=start_frame=$half,loop=loop=-1:size=1,fade=out:st=$((half / 48)):d=3[s];[f][s]concat")" \
            "$f" && telecine "$f" 4 "$c" ;;
    cut_between_phases)
        film "$(grained "$src")" "$f"
        ffmpeg -hide_banner -loglevel error -y -i "$f" -filter_complex \
            "fps=30000/1001,split[a][b];[a]trim=end_frame=$((half * 5 / 4)),setpts=PTS-STARTPTS[x];[b]trim=start_frame=$((half * 5 / 4 + 2)),setpts=PTS-STARTPTS[y];[x][y]concat,noise=alls=2:allf=t" \
            -c:v libx264 -crf 20 -preset fast "$c" ;;
    slow_pan)
        film "$(grained "gradients=size=$size:rate=24000/1001:speed=0.004:c0=0x706070:c1=0x807880:c2=0x686868,eq=contrast=0.6")" "$f" \
            && telecine "$f" 2 "$c" ;;
    esac
    ffmpeg -hide_banner -loglevel error -y -i "$c" -f yuv4mpegpipe "$workdir/$1.y4m"
}

classes="${CLASSES:-twos_phase_a twos_phase_b twos_after_film threes still_and_fade cut_between_phases slow_pan}"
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
