#!/usr/bin/env bash
# Comb energy of luma and chroma (bench/plane_comb.py) of interlaced video
# through varnelo's constant-rate route, whose field matcher rebuilds every
# frame from its first field, beside the woven source and FFmpeg's yadif
# (one frame per frame, send_frame).  60i made from a moving 59.94p source
# panning 1% of its width a moment, top field first, lossless and through
# MPEG-2.
# usage: bench/chroma_comb_vs_ffmpeg.sh [VARNELO] [SIZE] [FRAMES]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
varnelo="${1:-$here/../build/linux/varnelo}"
size="${2:-720x480}"
frames="${3:-60}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source="testsrc2=size=$size:rate=60000/1001,scroll=horizontal=0.01,format=yuv420p,trim=end_frame=$((2 * frames)),interlace=scan=tff:lowpass=0,setfield=tff"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "$source" -c:v ffv1 "$work/lossless.mkv"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "$source" -c:v mpeg2video -b:v 8M -flags +ildct+ilme \
  -g 15 -bf 2 "$work/mpeg2.ts"
printf '%-10s %-22s %7s %7s %7s\n' clip picture "Y" "U" "V"
for clip in lossless.mkv mpeg2.ts; do
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/$clip" -f yuv4mpegpipe "$work/source.y4m"
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/$clip" -vf yadif=mode=send_frame -f yuv4mpegpipe \
    "$work/yadif.y4m"
  "$varnelo" decimate "$work/$clip" -o "$work/varnelo.y4m" --quiet
  for picture in source yadif varnelo; do
    printf '%-10s %-22s %7s %7s %7s\n' "$clip" "$picture" $(python3 "$here/plane_comb.py" "$work/$picture.y4m" "$frames")
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
