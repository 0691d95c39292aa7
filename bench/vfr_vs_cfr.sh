#!/usr/bin/env bash
# What --vfr costs: `varnelo decimate --vfr` against the constant-rate route
# on the same hybrid recording (telecined film, a stretch of video made at
# 30p, or with INTERLACED=1 at 60i from a 59.94p source, film again; MPEG-2
# in a transport stream with MP2 sound), both encoding with libx264 into MKV.
# The runs alternate, round after round, so that a change in the machine's
# load hits all of them.  Each prints the median wall time, frames per second,
# median processor time and largest peak memory; then the ratio
# constant-rate time / --vfr time (1: no cost).  With INTERLACED=1 a third
# run, --vfr --vfr-interlaced match, sets the cost of the field pictures
# (FFmpeg's bwdif and the pictures encoded) apart from that of --vfr.
#
#   bench/vfr_vs_cfr.sh [VARNELO] [ROUNDS]
#   SIZE=1440x1080 INTERLACED=1 bench/vfr_vs_cfr.sh
#
# Environment: SIZE (default 1280x720), SECONDS_FILM (each film part,
# default 8), SECONDS_VIDEO (default 4), INTERLACED (default 0), WORKDIR.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

varnelo="${1:-$default_varnelo}"
rounds="${2:-3}"
size="${SIZE:-1280x720}"
film_seconds="${SECONDS_FILM:-8}"
video_seconds="${SECONDS_VIDEO:-4}"
interlaced="${INTERLACED:-0}"

need_varnelo "$varnelo"
need_tools ffmpeg /usr/bin/time
use_workdir varnelo-vfr-bench

clip="$workdir/hybrid.ts"
film="testsrc2=size=$size:rate=24000/1001,noise=alls=4:allf=t,format=yuv420p"
video="testsrc2=size=$size:rate=30000/1001,hflip,format=yuv420p,trim=duration=$video_seconds"
video_kind=30p
if [[ "$interlaced" == 1 ]]; then
    video="testsrc2=size=$size:rate=60000/1001,hflip,format=yuv420p,trim=duration=$video_seconds"
    video="$video,tinterlace=mode=interleave_top,setfield=tff"
    video_kind=60i
fi
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "$film,trim=duration=$film_seconds,telecine=pattern=23" \
    -f lavfi -i "$video" \
    -f lavfi -i "$film,vflip,trim=duration=$film_seconds,telecine=pattern=23" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$((2 * film_seconds + video_seconds))" \
    -filter_complex "[0:v][1:v][2:v]concat=n=3:v=1:a=0,settb=1001/30000,setpts=N[v]" \
    -map "[v]" -map 3:a -r 30000/1001 -c:v mpeg2video -q:v 2 -flags +ilme+ildct -top 1 -c:a mp2 "$clip"
frames="$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of default=nw=1:nk=1 "$clip" | head -n 1)"

c="$workdir/cfr.txt" v="$workdir/vfr.txt" m="$workdir/match.txt"
: >"$c"
: >"$v"
: >"$m"
print_load "before"
for ((r = 1; r <= rounds; r++)); do
    rm -f "$workdir"/out_*.mkv
    timed "$c" "$varnelo" decimate "$clip" -o "$workdir/out_cfr.mkv" --preset ultrafast -y --quiet
    timed "$v" "$varnelo" decimate "$clip" -o "$workdir/out_vfr.mkv" --preset ultrafast --vfr -y --quiet
    if [[ "$interlaced" == 1 ]]; then
        timed "$m" "$varnelo" decimate "$clip" -o "$workdir/out_match.mkv" --preset ultrafast --vfr \
            --vfr-interlaced match -y --quiet
    fi
done

print_setup
echo "hybrid recording: $size, $frames frames (film ${film_seconds} s, $video_kind video ${video_seconds} s," \
    "film ${film_seconds} s)"
echo "  into MKV with libx264 ultrafast, $rounds rounds each"
report cfr "$c" "$frames"
report vfr "$v" "$frames"
if [[ "$interlaced" == 1 ]]; then report match "$m" "$frames"; fi
awk -v c="$(wall_of "$c")" -v v="$(wall_of "$v")" \
    'BEGIN { printf "  ratio constant-rate / --vfr: %.2f\n", (v > 0 ? c / v : 0) }'
if [[ "$interlaced" == 1 ]]; then
    awk -v m="$(wall_of "$m")" -v v="$(wall_of "$v")" \
        'BEGIN { printf "  ratio --vfr-interlaced match / bob (the default): %.2f\n", (v > 0 ? m / v : 0) }'
fi
