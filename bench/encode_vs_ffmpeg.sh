#!/usr/bin/env bash
# End-to-end speed and memory of `varnelo decimate recording.ts -o out.mkv`
# against FFmpeg's own field matcher and decimator with the same encoder and
# settings, and against the two floors of the job:
#
#   varnelo  varnelo decimate recording.ts -o out.mkv --crf 18 --preset medium
#   ffmpeg   ffmpeg -i recording.ts -vf fieldmatch,decimate -c:v libx264 -crf 18 -preset medium -c:a copy out.mkv
#   floor    ffmpeg -i film.y4m -c:v libx264 -crf 18 -preset medium out.mkv
#            (libx264 alone on varnelo's very output pictures, read from a
#            Y4M file made before the timed runs)
#   decode   ffmpeg -i recording.ts -map 0:v -f null -  (decoding alone)
#   filter   varnelo decimate recording.ts -o out.y4m  (varnelo without the encoder)
#
#   bench/encode_vs_ffmpeg.sh [VARNELO] [ROUNDS]
#
# VARNELO is the varnelo binary (default: build/linux/varnelo beside this
# script's repository), ROUNDS the timed runs of each command (default 3).
# Everything runs twice: on all processors, and on two (taskset -c 0,1).  The
# commands run alternately, round after round, so that a change in the
# machine's load hits all of them.  Printed for each: the median wall time,
# frames per second (input frames / median time), the median CPU time, the
# largest peak resident memory; then the ratios FFmpeg time / varnelo time
# (above 1: varnelo is faster), varnelo time / floor time (1: the filter
# costs nothing beside the encoder) and varnelo's peak memory / FFmpeg's; and
# the outputs' frames, duration and size.
#
# The recording is a telecined MPEG-2 transport stream with AAC sound made
# with FFmpeg's test sources.
#
# Then the length axis: the recording concatenated to LONG_TIMES times its
# length (default 10; 0: none), encoded by varnelo, by FFmpeg's chain and by
# libx264 alone on varnelo's pictures, on all processors; printed: time per
# frame and peak memory at both lengths and their ratios (nothing should
# grow), and varnelo / floor at the long length.  The machine's load is
# printed before and after each part; BUSY=1 runs a libx264 encode of another
# clip beside every run (a busy machine).
#
# Environment: FRAMES (default 720), SIZE (default 1440x1080), CRF (default
# 18), PRESET (default medium), TWO_CPUS (the processors of the second part,
# default 0,1; empty: no second part), LONG_TIMES, BUSY, WORKDIR (default a temporary
# directory, removed at the end).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

varnelo="${1:-$default_varnelo}"
rounds="${2:-3}"
frames="${FRAMES:-720}"
size="${SIZE:-1440x1080}"
crf="${CRF:-18}"
preset="${PRESET:-medium}"
two_cpus="${TWO_CPUS-0,1}"
long_times="${LONG_TIMES:-10}"

need_varnelo "$varnelo"
need_tools ffmpeg ffprobe /usr/bin/time taskset
use_workdir varnelo-encode-bench

# Film at 24000/1001 with moving content and grain, telecined 3:2 to
# 30000/1001, as broadcast MPEG-2 with AAC sound.
recording="$workdir/recording.ts"
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=24000/1001,noise=alls=6:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -vf "telecine=pattern=23" -frames:v "$frames" -c:v mpeg2video -b:v 18M -maxrate 25M -bufsize 9M \
    -c:a aac -b:a 192k -shortest "$recording"

describe_output() {  # label file
    local streams video_frames duration
    streams="$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$2" | paste -sd+ -)"
    video_frames="$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
        -of csv=p=0 "$2")"
    duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$2")"
    printf '  %-8s %s, %s video frames, %.3f s, %.1f MB\n' "$1" "$streams" "$video_frames" "$duration" \
        "$(awk -v b="$(stat -c %s "$2")" 'BEGIN { print b / 1048576 }')"
}

# The floor's input: varnelo's output pictures, as the encoder gets them.
film="$workdir/film.y4m"
"$varnelo" decimate "$recording" -o "$film" -y --quiet

encoder_settings=(-c:v libx264 -crf "$crf" -preset "$preset")
commands=(varnelo ffmpeg floor decode filter)

# Runs one command of the list on processors "$1" ("all" or taskset's list);
# its figures go to $workdir/$1_$2$3.txt.
run_one() {  # cpus name [suffix]
    local pin=()
    [[ "$1" != all ]] && pin=(taskset -c "$1")
    local out="$workdir/$1_$2${3:-}.txt"
    case "$2" in
    varnelo)
        timed "$out" "${pin[@]}" "$varnelo" decimate "$recording" -o "$workdir/out_varnelo.mkv" -y --crf "$crf" \
            --preset "$preset" --quiet
        ;;
    ffmpeg)
        timed "$out" "${pin[@]}" ffmpeg -hide_banner -loglevel error -y -i "$recording" -vf fieldmatch,decimate \
            "${encoder_settings[@]}" -c:a copy "$workdir/out_ffmpeg.mkv"
        ;;
    floor)
        timed "$out" "${pin[@]}" ffmpeg -hide_banner -loglevel error -y -i "$film" "${encoder_settings[@]}" \
            "$workdir/out_floor.mkv"
        ;;
    decode)
        timed "$out" "${pin[@]}" ffmpeg -hide_banner -loglevel error -y -i "$recording" -map 0:v -f null -
        ;;
    filter)
        timed "$out" "${pin[@]}" "$varnelo" decimate "$recording" -o "$workdir/out_filter.y4m" -y --quiet
        ;;
    esac
}

# The ratio of the median wall times (or, with "peak", of the largest peak
# memory) of two commands' results.
print_ratio_of() {  # label numerator_results denominator_results [peak]
    local a b
    if [[ "${4:-}" == peak ]]; then
        a="$(cut -d' ' -f3 "$2" | largest)"
        b="$(cut -d' ' -f3 "$3" | largest)"
    else
        a="$(wall_of "$2")"
        b="$(wall_of "$3")"
    fi
    awk -v l="$1" -v a="$a" -v b="$b" 'BEGIN { printf "  %-32s %.2f\n", l ":", (b > 0 ? a / b : 0) }'
}

start_busy_work
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
cpu_sets=(all)
[[ -n "$two_cpus" ]] && cpu_sets+=("$two_cpus")
for cpus in "${cpu_sets[@]}"; do
    for name in "${commands[@]}"; do : >"$workdir/${cpus}_$name.txt"; done
    for ((r = 1; r <= rounds; r++)); do
        for name in "${commands[@]}"; do run_one "$cpus" "$name"; done
    done
done

load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
descriptions="$(
    describe_output varnelo "$workdir/out_varnelo.mkv"
    describe_output ffmpeg "$workdir/out_ffmpeg.mkv"
    describe_output floor "$workdir/out_floor.mkv"
)"

# The length axis: the same commands on the recording concatenated.
if ((long_times > 1)); then
    short="$recording"
    list="$workdir/concat.txt"
    : >"$list"
    for ((i = 0; i < long_times; i++)); do echo "file '$short'" >>"$list"; done
    recording="$workdir/long.ts"
    ffmpeg -hide_banner -loglevel error -nostdin -y -f concat -safe 0 -i "$list" -map 0 -c copy "$recording"
    film="$workdir/film_long.y4m"
    "$varnelo" decimate "$recording" -o "$film" --quiet
    long_load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
    for name in varnelo ffmpeg floor; do : >"$workdir/all_${name}_long.txt"; done
    for ((r = 1; r <= rounds; r++)); do
        for name in varnelo ffmpeg floor; do run_one all "$name" _long; done
    done
    long_load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
    rm -f "$film" "$recording"
    recording="$short"
fi

print_setup
echo
echo "$size telecined MPEG-2 + AAC, $frames frames, libx264 crf $crf preset $preset, $rounds rounds each"
echo "load before: $load_before, after: $load_after"
for cpus in "${cpu_sets[@]}"; do
    echo
    if [[ "$cpus" == all ]]; then echo "all processors:"; else echo "processors $cpus (taskset):"; fi
    for name in "${commands[@]}"; do report "$name" "$workdir/${cpus}_$name.txt" "$frames"; done
    print_ratio_of "ffmpeg / varnelo (time)" "$workdir/${cpus}_ffmpeg.txt" "$workdir/${cpus}_varnelo.txt"
    print_ratio_of "varnelo / floor (time)" "$workdir/${cpus}_varnelo.txt" "$workdir/${cpus}_floor.txt"
    print_ratio_of "varnelo / ffmpeg (peak memory)" "$workdir/${cpus}_varnelo.txt" "$workdir/${cpus}_ffmpeg.txt" peak
done
if ((long_times > 1)); then
    long_frames=$((frames * long_times))
    echo
    echo "length: the recording ${long_times} times over ($long_frames frames), all processors"
    echo "load before: $long_load_before, after: $long_load_after"
    for name in varnelo ffmpeg floor; do report "$name" "$workdir/all_${name}_long.txt" "$long_frames"; done
    print_ratio_of "ffmpeg / varnelo (time)" "$workdir/all_ffmpeg_long.txt" "$workdir/all_varnelo_long.txt"
    print_ratio_of "varnelo / floor (time)" "$workdir/all_varnelo_long.txt" "$workdir/all_floor_long.txt"
    awk -v a="$(wall_of "$workdir/all_varnelo.txt")" -v b="$(wall_of "$workdir/all_varnelo_long.txt")" \
        -v m="$(cut -d' ' -f3 "$workdir/all_varnelo.txt" | largest)" \
        -v M="$(cut -d' ' -f3 "$workdir/all_varnelo_long.txt" | largest)" -v k="$long_times" \
        'BEGIN { printf "  varnelo long / short: time per frame %.2f, peak memory %.2f (1: nothing grows)\n", b / k / a, M / m }'
fi
echo
echo "outputs of the $frames frames:"
echo "$descriptions"
