#!/usr/bin/env bash
# Picture fidelity of `varnelo decimate` (default settings) against FFmpeg's
# `fieldmatch,decimate` on telecined film.
#
#   bench/fidelity_vs_ffmpeg.sh [VARNELO]
#
# Each clip starts as 24000/1001 fps film (240 pictures, 10 s), is telecined
# 3:2 with FFmpeg (telecine=pattern=23) and stored losslessly as Y4M, or
# passed through interlaced MPEG-2 or H.264 and decoded to Y4M.  Both tools
# decimate the same Y4M file.  Soft telecine is the film coded as
# progressive MPEG-2 pictures flagged to repeat fields as DVDs do
# (bench/soft_pulldown.py) in a transport stream, which both tools read
# themselves (FFmpeg: repeatfields,fieldmatch,decimate).  Every output frame
# is compared with the film picture of its place (output frame k against
# picture k) and the PSNR (all planes, 8-bit peak) is printed per clip: of
# the mean squared error over the clip and of the worst frame, "exact" where
# every frame is identical, and the number of frames that differ.  Film
# frames lost and doubled: each output frame is taken for the film picture
# within three places of its own that it is closest to (the one after the
# picture of the frame before unless another is closer by more than a
# quarter of its squared error: nearly equal pictures of a still stretch
# tell nothing under the noise); pictures no output frame is taken for are
# lost, those taken twice or more doubled (once for every extra frame).
#
# Films: testsrc2 (FFmpeg's test source, moving objects, text, noise
# squares); testsrc2 with temporal grain; the film pictures of our demo
# (photo-like pictures with grain: a slow pan, a still stretch, a cut to a
# slow vertical pan); the demo in a slow zoom with more grain; testsrc2
# standing still for 96 pictures (4 s) under grain of every picture's own;
# a pan over
# fine horizontal lines (every third row, single and double lines, sharp
# horizontal edges) and text, under a still band of lines on every other
# row.  Lossless: each film top field first; the demo also bottom field
# first.  MPEG-2 (interlaced, top field first unless said, GOP of 15 unless
# said): testsrc2, the demo, the demo bottom field first, the zoom at GOP
# lengths 6, 15 and 30, testsrc2 with grain.  H.264 (interlaced coding,
# top field first): the demo and the zoom.  Soft telecine: the demo (its
# still stretch and slow pans), the zoom, testsrc2 with grain, the still.
#
# Environment: WORKDIR (default a temporary directory, removed at the end),
# SIZE (default 720x480).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

varnelo="${1:-$default_varnelo}"
size="${SIZE:-720x480}"
need_varnelo "$varnelo"
need_tools ffmpeg python3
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
    "$varnelo" demo -y -o "$workdir/demo" >/dev/null
    ff -i "$workdir/demo/demo_input.y4m" \
        -vf "select='not(if(lt(n,177),eq(mod(n,5),3),gt(n,177)*eq(mod(n,5),4)))',setpts=N/($FILM_RATE)/TB" \
        -r "$FILM_RATE" -pix_fmt yuv420p "$workdir/film_demo.y4m"
    local n
    n="$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 \
        "$workdir/film_demo.y4m")"
    [[ "$n" == "$PICTURES" ]] || { echo "demo film has $n pictures, not $PICTURES" >&2; exit 1; }
}

film_zoom() {  # the demo's film in a slow zoom, with grain of its own
    ff -i "$workdir/film_demo.y4m" \
        -vf "zoompan=z='1+0.002*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=640x360:fps=$FILM_RATE,noise=alls=6:allf=t" \
        -frames:v "$PICTURES" -pix_fmt yuv420p "$workdir/film_zoom.y4m"
}

# Telecined clips: tc_NAME.y4m from film_FILM.y4m.
telecine_lossless() {  # name film first_field
    ff -i "$workdir/film_$2.y4m" -vf "telecine=first_field=$3:pattern=23" -pix_fmt yuv420p "$workdir/tc_$1.y4m"
}
telecine_mpeg2() {  # name film first_field [gop]
    local top=1
    [[ "$3" == bottom ]] && top=0
    ff -i "$workdir/film_$2.y4m" -vf "telecine=first_field=$3:pattern=23" -c:v mpeg2video -q:v 4 -g "${4:-15}" -bf 2 \
        -flags +ilme+ildct -top "$top" -f mpeg2video "$workdir/tc_$1.m2v"
    ff -i "$workdir/tc_$1.m2v" -pix_fmt yuv420p "$workdir/tc_$1.y4m"
    rm -f "$workdir/tc_$1.m2v"
}
telecine_h264() {  # name film
    ff -i "$workdir/film_$2.y4m" -vf "telecine=first_field=top:pattern=23" -c:v libx264 -crf 20 -g 30 \
        -x264-params interlaced=1:tff=1 "$workdir/tc_$1.mkv"
    ff -i "$workdir/tc_$1.mkv" -pix_fmt yuv420p "$workdir/tc_$1.y4m"
    rm -f "$workdir/tc_$1.mkv"
}
# Soft telecine: tc_NAME.ts, the film's pictures flagged to repeat fields.
telecine_soft() {  # name film
    ff -i "$workdir/film_$2.y4m" -c:v mpeg2video -q:v 4 -g 15 -bf 2 -f mpeg2video "$workdir/film_$1.m2v"
    python3 "$bench_dir/soft_pulldown.py" "$workdir/film_$1.m2v" "$workdir/tc_$1.m2v"
    ff -fflags +genpts -f mpegvideo -i "$workdir/tc_$1.m2v" -c:v copy "$workdir/tc_$1.ts"
    rm -f "$workdir/film_$1.m2v" "$workdir/tc_$1.m2v"
}

# The MSE of every output frame k against film picture k + d, for d from
# -3 to 3, as lines "k d mse".
frame_errors() {  # output film
    local d stats="$workdir/psnr.txt" pair
    for d in -3 -2 -1 0 1 2 3; do
        if ((d >= 0)); then
            pair="[0:v]null[o];[1:v]trim=start_frame=$d,setpts=PTS-STARTPTS[f]"
        else
            pair="[0:v]trim=start_frame=$((-d)),setpts=PTS-STARTPTS[o];[1:v]null[f]"
        fi
        ff -i "$1" -i "$2" -lavfi "$pair;[o][f]psnr=stats_file=$stats:shortest=1" -f null -
        awk -v d="$d" '{
                for (i = 1; i <= NF; i++) { split($i, kv, ":"); if (kv[1] == "n") n = kv[2]; if (kv[1] == "mse_avg") m = kv[2] }
                print n - 1 + (d < 0 ? -d : 0), d, m
            }' "$stats"
    done
}

# "mean_psnr worst_psnr frames_differing frames lost doubled" of a clip
# against its film.
fidelity() {  # output film
    frame_errors "$1" "$2" | sort -k1,1n -k2,2n | awk -v pictures="$PICTURES" '
        function db(x) { return x > 0 ? sprintf("%.2f", 10 * log(255 * 255 / x) / log(10)) : "exact" }
        # The picture each frame is closest to.  The one after the picture of
        # the frame before is kept unless another is clearly closer (a still
        # stretch of nearly equal pictures says nothing under the noise).
        function close_frame() {
            if (k < 0) return
            found = 0
            for (dd = -3; dd <= 3; dd++) {
                if (!((k, dd) in e)) continue
                if (!found || e[k, dd] < e[k, best]) best = dd
                found = 1
            }
            if (!found) return
            next_d = last + 1 - k
            if ((k, next_d) in e && e[k, next_d] <= 1.25 * e[k, best]) best = next_d
            taken[k + best]++
            last = k + best
        }
        {
            if ($1 != k) { close_frame(); k = $1 }
            e[$1, $2] = $3 + 0
            if ($2 == 0) { n++; sum += $3; if ($3 + 0 > worst) worst = $3 + 0; if ($3 + 0 > 0) bad++ }
        }
        BEGIN { k = -1; last = -1 }
        END {
            close_frame()
            for (p = 0; p < pictures; p++) { if (!taken[p]) lost++; else if (taken[p] > 1) doubled += taken[p] - 1 }
            printf "%s %s %d %d %d %d\n", db(sum / n), db(worst), bad, n, lost, doubled
        }'
}

# One clip decimated by both tools: varnelo reads `varnelo_input`, FFmpeg
# `ffmpeg_input` through `chain`.
compare() {  # label varnelo_input ffmpeg_input chain film
    "$varnelo" decimate "$2" -o "$workdir/out_varnelo.y4m" -y --quiet
    ff -i "$3" -vf "$4" -f yuv4mpegpipe "$workdir/out_ffmpeg.y4m"
    local v f
    read -r -a v <<<"$(fidelity "$workdir/out_varnelo.y4m" "$5")"
    read -r -a f <<<"$(fidelity "$workdir/out_ffmpeg.y4m" "$5")"
    printf '%-36s %8s %8s %4s/%-4s %3s %3s | %8s %8s %4s/%-4s %3s %3s\n' "$1" "${v[0]}" "${v[1]}" "${v[2]}" \
        "${v[3]}" "${v[4]}" "${v[5]}" "${f[0]}" "${f[1]}" "${f[2]}" "${f[3]}" "${f[4]}" "${f[5]}"
}

row() {  # label clip film: the telecined Y4M, fieldmatch,decimate
    local clip="$workdir/tc_$2.y4m"
    compare "$1" "$clip" "$clip" fieldmatch,decimate "$workdir/film_$3.y4m"
}

soft_row() {  # label clip film: the soft-telecined stream, repeatfields,fieldmatch,decimate
    local clip="$workdir/tc_$2.ts"
    compare "$1" "$clip" "$clip" repeatfields,fieldmatch,decimate "$workdir/film_$3.y4m"
}

film_lavfi testsrc2 "testsrc2=size=$size:rate=$FILM_RATE"
film_lavfi grain "testsrc2=size=$size:rate=$FILM_RATE,noise=alls=8:allf=t"
film_lavfi still "testsrc2=size=$size:rate=$FILM_RATE,loop=loop=96:size=1:start=60,noise=alls=10:allf=t,setpts=N/($FILM_RATE)/TB"
film_lavfi lines "gradients=size=$size:rate=$FILM_RATE:speed=0.01,geq=lum='if(between(Y,24,63),60+100*mod(Y,2),clip(lum(X,Y)*0.4+60+30*sin((X+3*N)/9)+if(lt(mod(X+3*N,240),80),60*eq(mod(Y,3),0),if(lt(mod(X+3*N,240),160),70*eq(mod(Y,8),0)+50*between(mod(Y,16),11,12),80*lt(mod(Y,24),11))),0,255))':cb='cb(X,Y)':cr='cr(X,Y)',drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='Fine lines 0123456789':fontsize=18:x=300-3*n:y=300:fontcolor=white"
film_demo
film_zoom

telecine_lossless testsrc2 testsrc2 top
telecine_lossless grain grain top
telecine_lossless demo demo top
telecine_lossless demo_bff demo bottom
telecine_lossless lines lines top
telecine_mpeg2 testsrc2_mpeg2 testsrc2 top
telecine_mpeg2 demo_mpeg2 demo top
telecine_mpeg2 demo_mpeg2_bff demo bottom
telecine_mpeg2 zoom_mpeg2_g6 zoom top 6
telecine_mpeg2 zoom_mpeg2 zoom top 15
telecine_mpeg2 zoom_mpeg2_g30 zoom top 30
telecine_mpeg2 grain_mpeg2 grain top
telecine_h264 demo_h264 demo
telecine_h264 zoom_h264 zoom
telecine_soft demo_soft demo
telecine_soft zoom_soft zoom
telecine_soft grain_soft grain
telecine_soft still_soft still

echo "varnelo: $varnelo"
echo "ffmpeg: $(ffmpeg -hide_banner -version | head -n 1)"
echo "PSNR of every output frame against its film picture, dB: mean (of the MSE) and worst frame;"
echo "frames that differ / frames out; film frames lost and doubled.  varnelo: decimate with the"
echo "default settings; ffmpeg: -vf fieldmatch,decimate (soft telecine: repeatfields,fieldmatch,decimate)."
echo
printf '%-36s %36s | %36s\n' "clip ($size, 300 frames)" "varnelo decimate" "ffmpeg fieldmatch,decimate"
printf '%-36s %8s %8s %9s %3s %3s | %8s %8s %9s %3s %3s\n' "" mean worst differ lst dbl mean worst differ lst dbl
row "testsrc2, lossless" testsrc2 testsrc2
row "testsrc2 + grain, lossless" grain grain
row "demo pan, lossless" demo demo
row "demo pan, lossless, bottom first" demo_bff demo
row "fine lines and text, lossless" lines lines
row "testsrc2, MPEG-2" testsrc2_mpeg2 testsrc2
row "demo pan, MPEG-2" demo_mpeg2 demo
row "demo pan, MPEG-2, bottom first" demo_mpeg2_bff demo
row "demo zoom + grain, MPEG-2, GOP 6" zoom_mpeg2_g6 zoom
row "demo zoom + grain, MPEG-2, GOP 15" zoom_mpeg2 zoom
row "demo zoom + grain, MPEG-2, GOP 30" zoom_mpeg2_g30 zoom
row "testsrc2 + grain, MPEG-2" grain_mpeg2 grain
row "demo pan, H.264 interlaced" demo_h264 demo
row "demo zoom + grain, H.264 interlaced" zoom_h264 zoom
soft_row "demo pan and still, soft telecine" demo_soft demo
soft_row "demo zoom + grain, soft telecine" zoom_soft zoom
soft_row "testsrc2 + grain, soft telecine" grain_soft grain
soft_row "testsrc2, 4 s still, grain, soft" still_soft still
