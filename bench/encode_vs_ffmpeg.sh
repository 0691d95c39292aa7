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

here="$(cd "$(dirname "$0")" && pwd)"
varnelo="${1:-$here/../build/linux/varnelo}"
rounds="${2:-3}"
frames="${FRAMES:-720}"
size="${SIZE:-1440x1080}"
crf="${CRF:-18}"
preset="${PRESET:-medium}"

if [[ ! -x "$varnelo" ]]; then
    echo "no varnelo binary at $varnelo (build it first or give its path)" >&2
    exit 2
fi
for tool in ffmpeg ffprobe /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/setup.sh installs it)" >&2; exit 2; }
done

workdir="${WORKDIR:-}"
if [[ -z "$workdir" ]]; then
    workdir="$(mktemp -d "${TMPDIR:-/tmp}/varnelo-encode-bench-XXXXXX")"
    trap 'rm -rf "$workdir"' EXIT
fi
mkdir -p "$workdir"

# Film at 24000/1001 with moving content and grain, telecined 3:2 to
# 30000/1001, as broadcast MPEG-2 with AAC sound.
recording="$workdir/recording.ts"
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=24000/1001,noise=alls=6:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -vf "telecine=pattern=23" -frames:v "$frames" -c:v mpeg2video -b:v 18M -maxrate 25M -bufsize 9M \
    -c:a aac -b:a 192k -shortest "$recording"

source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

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

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "varnelo: $varnelo"
echo "ffmpeg: $(ffmpeg -hide_banner -version | head -n 1)"
echo
echo "$size telecined MPEG-2 + AAC, $frames frames, libx264 crf $crf preset $preset, $rounds rounds each"
report varnelo "$v" "$frames"
report ffmpeg "$f" "$frames"
awk -v v="$(wall_of "$v")" -v f="$(wall_of "$f")" \
    'BEGIN { printf "  ratio ffmpeg / varnelo: %.2f\n", (v > 0 ? f / v : 0) }'
describe_output varnelo "$workdir/out_varnelo.mkv"
describe_output ffmpeg "$workdir/out_ffmpeg.mkv"
