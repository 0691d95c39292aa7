#!/usr/bin/env bash
# Picture fidelity of `varnelo decimate` (default settings) against FFmpeg's
# `fieldmatch,decimate` on telecined film.
#
#   bench/fidelity_vs_ffmpeg.sh [VARNELO]
#
# Each clip starts as 24000/1001 fps film (240 pictures, 10 s), is telecined
# 3:2 with FFmpeg (telecine=pattern=23) and stored losslessly as Y4M, or
# passed through interlaced MPEG-2 and decoded to Y4M.  Both tools decimate
# the same Y4M file; every output frame is compared with the film picture
# of its place (output frame k against picture k) and the PSNR (all planes,
# 8-bit peak) is printed per clip: of the mean squared error over the clip
# and of the worst frame, "exact" where every frame is identical, and the
# number of frames that differ.
#
# Films: testsrc2 (FFmpeg's test source, moving objects, text, noise
# squares); testsrc2 with temporal grain; the film pictures of our demo
# (photo-like pictures with grain: a slow pan, a still stretch, a cut to a
# slow vertical pan); a pan over fine horizontal lines (every third row,
# single and double lines, sharp horizontal edges) and text, under a still
# band of lines on every other row.  Lossless: each film top field first; the demo also bottom field
# first.  MPEG-2 (interlaced, top field first unless said): testsrc2, the
# demo, and the demo bottom field first.
#
# Environment: WORKDIR (default a temporary directory, removed at the end),
# SIZE (default 720x480).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

varnelo="${1:-$default_varnelo}"
size="${SIZE:-720x480}"
need_varnelo "$varnelo"
need_tools ffmpeg
use_workdir varnelo-fidelity
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

FILM_RATE=24000/1001
PICTURES=240

# Film clips: film_NAME.y4m, 240 pictures at 24000/1001.
film_lavfi() {  # name source
    ff -f lavfi -i "$2" -frames:v "$PICTURES" -pix_fmt yuv420p "$workdir/film_$1.y4m"
}

film_demo() {
    # The demo's telecined clip repeats frame 5k + 3 before its cut (frame
    # 177) and frame 5k + 4 after it; without the repeats it is its film.
    "$varnelo" demo -o "$workdir/demo" >/dev/null
    ff -i "$workdir/demo/demo_input.y4m" \
        -vf "select='not(if(lt(n,177),eq(mod(n,5),3),gt(n,177)*eq(mod(n,5),4)))',setpts=N/($FILM_RATE)/TB" \
        -r "$FILM_RATE" -pix_fmt yuv420p "$workdir/film_demo.y4m"
    local n
    n="$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 \
        "$workdir/film_demo.y4m")"
    [[ "$n" == "$PICTURES" ]] || { echo "demo film has $n pictures, not $PICTURES" >&2; exit 1; }
}

# Telecined clips: tc_NAME.y4m from film_FILM.y4m.
telecine_lossless() {  # name film first_field
    ff -i "$workdir/film_$2.y4m" -vf "telecine=first_field=$3:pattern=23" -pix_fmt yuv420p "$workdir/tc_$1.y4m"
}
telecine_mpeg2() {  # name film first_field
    local top=1
    [[ "$3" == bottom ]] && top=0
    ff -i "$workdir/film_$2.y4m" -vf "telecine=first_field=$3:pattern=23" -c:v mpeg2video -q:v 4 -g 15 -bf 2 \
        -flags +ilme+ildct -top "$top" -f mpeg2video "$workdir/tc_$1.m2v"
    ff -i "$workdir/tc_$1.m2v" -pix_fmt yuv420p "$workdir/tc_$1.y4m"
    rm -f "$workdir/tc_$1.m2v"
}

# "mean_psnr worst_psnr frames_differing frames" of a clip against its film.
fidelity() {  # output film
    local stats="$workdir/psnr.txt"
    ff -i "$1" -i "$2" -lavfi "[0:v][1:v]psnr=stats_file=$stats" -f null -
    awk '{
            for (i = 1; i <= NF; i++) { split($i, kv, ":"); if (kv[1] == "mse_avg") m = kv[2] + 0 }
            n++; sum += m; if (m > worst) worst = m; if (m > 0) bad++
        }
        function db(x) { return x > 0 ? sprintf("%.2f", 10 * log(255 * 255 / x) / log(10)) : "exact" }
        END { printf "%s %s %d %d\n", db(sum / n), db(worst), bad, n }' "$stats"
}

row() {  # label clip film
    local clip="$workdir/tc_$2.y4m" film="$workdir/film_$3.y4m"
    "$varnelo" decimate "$clip" -o "$workdir/out_varnelo.y4m" --quiet
    ff -i "$clip" -vf fieldmatch,decimate -f yuv4mpegpipe "$workdir/out_ffmpeg.y4m"
    local v f
    read -r -a v <<<"$(fidelity "$workdir/out_varnelo.y4m" "$film")"
    read -r -a f <<<"$(fidelity "$workdir/out_ffmpeg.y4m" "$film")"
    printf '%-34s %8s %8s %4s/%-4s | %8s %8s %4s/%-4s\n' "$1" "${v[0]}" "${v[1]}" "${v[2]}" "${v[3]}" "${f[0]}" \
        "${f[1]}" "${f[2]}" "${f[3]}"
}

film_lavfi testsrc2 "testsrc2=size=$size:rate=$FILM_RATE"
film_lavfi grain "testsrc2=size=$size:rate=$FILM_RATE,noise=alls=8:allf=t"
film_lavfi lines "gradients=size=$size:rate=$FILM_RATE:speed=0.01,geq=lum='if(between(Y,24,63),60+100*mod(Y,2),clip(lum(X,Y)*0.4+60+30*sin((X+3*N)/9)+if(lt(mod(X+3*N,240),80),60*eq(mod(Y,3),0),if(lt(mod(X+3*N,240),160),70*eq(mod(Y,8),0)+50*between(mod(Y,16),11,12),80*lt(mod(Y,24),11))),0,255))':cb='cb(X,Y)':cr='cr(X,Y)',drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='Fine lines 0123456789':fontsize=18:x=300-3*n:y=300:fontcolor=white"
film_demo

telecine_lossless testsrc2 testsrc2 top
telecine_lossless grain grain top
telecine_lossless demo demo top
telecine_lossless demo_bff demo bottom
telecine_lossless lines lines top
telecine_mpeg2 testsrc2_mpeg2 testsrc2 top
telecine_mpeg2 demo_mpeg2 demo top
telecine_mpeg2 demo_mpeg2_bff demo bottom

echo "varnelo: $varnelo"
echo "ffmpeg: $(ffmpeg -hide_banner -version | head -n 1)"
echo "PSNR of every output frame against its film picture, dB: mean (of the MSE) and worst frame;"
echo "frames that differ / frames out.  varnelo: decimate with the default settings;"
echo "ffmpeg: -vf fieldmatch,decimate."
echo
printf '%-34s %28s | %28s\n' "clip ($size, 300 frames)" "varnelo decimate" "ffmpeg fieldmatch,decimate"
printf '%-34s %8s %8s %9s | %8s %8s %9s\n' "" mean worst differ mean worst differ
row "testsrc2, lossless" testsrc2 testsrc2
row "testsrc2 + grain, lossless" grain grain
row "demo pan, lossless" demo demo
row "demo pan, lossless, bottom first" demo_bff demo
row "fine lines and text, lossless" lines lines
row "testsrc2, MPEG-2" testsrc2_mpeg2 testsrc2
row "demo pan, MPEG-2" demo_mpeg2 demo
row "demo pan, MPEG-2, bottom first" demo_mpeg2_bff demo
