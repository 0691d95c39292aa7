#!/usr/bin/env bash
# End-to-end speed and memory of `varnelo decimate recording.ts -o out.mkv`
# against FFmpeg's own field matcher and decimator with the same encoder and
# settings:
#
#   varnelo decimate recording.ts -o out.mkv --crf 18 --preset medium
#   ffmpeg -i recording.ts -vf fieldmatch,decimate -c:v libx264 -crf 18 -preset medium -c:a copy out.mkv
#
#   bench/encode_vs_ffmpeg.sh [VARNELO] [ROUNDS]
#
# VARNELO is the varnelo binary (default: build/linux/varnelo beside this
# script's repository), ROUNDS the timed runs of each tool (default 3).  The
# two tools run alternately, round after round, so that a change in the
# machine's load hits both.  Printed: the median wall time, frames per second
# (input frames / median time), the median CPU time, the largest peak
# resident memory, the ratio FFmpeg time / varnelo time (above 1: varnelo is
# faster), and the outputs' frames, duration and size.
#
# The recording is a telecined MPEG-2 transport stream with AAC sound made
# with FFmpeg's test sources.
#
# Environment: FRAMES (default 720), SIZE (default 1440x1080), CRF (default
# 18), PRESET (default medium), WORKDIR (default a temporary directory,
# removed at the end).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

varnelo="${1:-$default_varnelo}"
rounds="${2:-3}"
frames="${FRAMES:-720}"
size="${SIZE:-1440x1080}"
crf="${CRF:-18}"
preset="${PRESET:-medium}"

need_varnelo "$varnelo"
need_tools ffmpeg ffprobe /usr/bin/time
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

v="$workdir/varnelo.txt"
f="$workdir/ffmpeg.txt"
: >"$v"
: >"$f"
for ((r = 1; r <= rounds; r++)); do
    rm -f "$workdir"/out_*.mkv
    timed "$v" "$varnelo" decimate "$recording" -o "$workdir/out_varnelo.mkv" --crf "$crf" --preset "$preset" --quiet
    timed "$f" ffmpeg -hide_banner -loglevel error -y -i "$recording" -vf fieldmatch,decimate \
        -c:v libx264 -crf "$crf" -preset "$preset" -c:a copy "$workdir/out_ffmpeg.mkv"
done

print_setup
echo
echo "$size telecined MPEG-2 + AAC, $frames frames, libx264 crf $crf preset $preset, $rounds rounds each"
report varnelo "$v" "$frames"
report ffmpeg "$f" "$frames"
print_ratio "$v" "$f"
describe_output varnelo "$workdir/out_varnelo.mkv"
describe_output ffmpeg "$workdir/out_ffmpeg.mkv"
