#!/usr/bin/env bash
# `varnelo decimate` reading a TV-like recording directly against FFmpeg's
# field matcher and decimator on the same file:
#
#   varnelo decimate rec.ts -o out.y4m
#   ffmpeg -i rec.ts -vf fieldmatch,decimate -f yuv4mpegpipe out.y4m
#
#   bench/recording_vs_ffmpeg.sh [--long] [VARNELO] [ROUNDS]
#
# The recording: film pictures (FFmpeg's test source with grain) telecined
# 3:2 and coded as interlaced 1440x1080 MPEG-2 in a transport stream with
# MP2 audio, as broadcast.  Each tool runs ROUNDS times (default 3),
# alternately; the script prints the median wall time, frames per second,
# CPU time and peak memory of each, and the ratio FFmpeg / varnelo (above 1:
# varnelo is faster).  It also watches $TMPDIR during a varnelo run: a file
# input must leave nothing there.
#
# Then the length axis: the recording concatenated to LENGTHS times its
# length (default "1 10"), each decimated by both tools to Y4M on standard
# output; printed per length: time per frame, peak memory, and the ratios of
# the longest to the shortest (time per frame and memory must not grow).
# The load of the machine is printed before and after each part; BUSY=1
# runs a libx264 encode of another clip beside every run (a busy machine).
#
# --long adds the memory case: recordings of SHORT_FRAMES (2,000) and
# LONG_FRAMES (20,000) frames, made with a fast encoder setting (the long one
# takes some minutes and about 1 GB), each decimated whole; the peak memory
# of the long run should be within 10 % of the short one's.
#
# Environment: FRAMES (frames of the speed recording, default 600), LENGTHS,
# BUSY, WORKDIR
# (default a temporary directory, removed at the end).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

long=0
if [[ "${1:-}" == "--long" ]]; then
    long=1
    shift
fi
varnelo="${1:-$default_varnelo}"
rounds="${2:-3}"
frames="${FRAMES:-600}"
short_frames="${SHORT_FRAMES:-2000}"
long_frames="${LONG_FRAMES:-20000}"
lengths="${LENGTHS:-1 10}"

need_varnelo "$varnelo"
need_tools ffmpeg /usr/bin/time
use_workdir varnelo-bench

# A broadcast-like recording of `frames` frames: 1440x1080 interlaced MPEG-2
# at about 18 Mbit/s (`fast` uses a fixed quantiser and no B-frames, for the
# long clips).
make_recording() {  # frames path [fast]
    local video=(-c:v mpeg2video -flags +ilme+ildct -top 1 -bf 2 -g 15 -b:v 18M -maxrate 25M -bufsize 9M)
    [[ "${3:-}" == fast ]] && video=(-c:v mpeg2video -flags +ilme+ildct -top 1 -bf 0 -g 15 -q:v 6)
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i "testsrc2=size=1440x1080:rate=24000/1001,noise=alls=6:allf=t" \
        -f lavfi -i "sine=sample_rate=48000" \
        -vf "telecine=pattern=23" -frames:v "$1" "${video[@]}" -c:a mp2 -shortest "$2"
}

# Frames of a 1440x1080 4:2:0 8-bit Y4M file.
y4m_frames() {
    local header size
    header=$(head -c 512 "$1" | head -n 1 | wc -c)
    size=$(stat -c %s "$1")
    echo $(((size - header) / (1440 * 1080 * 3 / 2 + 6)))
}

start_busy_work
print_setup
echo

rec="$workdir/recording.ts"
make_recording "$frames" "$rec"
echo "recording: 1440x1080 telecined MPEG-2 transport stream with audio, $frames frames," \
    "$(($(stat -c %s "$rec") / 1048576)) MB"
v="$workdir/varnelo.txt"
f="$workdir/ffmpeg.txt"
: >"$v"
: >"$f"
print_load "before"
for ((r = 1; r <= rounds; r++)); do
    rm -f "$workdir"/out_*.y4m
    timed "$v" "$varnelo" decimate "$rec" -o "$workdir/out_varnelo.y4m" -y --quiet
    timed "$f" ffmpeg -hide_banner -loglevel error -nostdin -y -i "$rec" -vf fieldmatch,decimate \
        -f yuv4mpegpipe "$workdir/out_ffmpeg.y4m"
done
echo "decimate ($rounds rounds each; frames out: varnelo $(y4m_frames "$workdir/out_varnelo.y4m")," \
    "ffmpeg $(y4m_frames "$workdir/out_ffmpeg.y4m"))"
report varnelo "$v" "$frames"
report ffmpeg "$f" "$frames"
print_ratio "$v" "$f"
print_load "after"
rm -f "$workdir"/out_*.y4m

# The same recording `times` times over, one stream with continuous times.
concatenated() {  # times path
    local list="$workdir/concat.txt"
    : >"$list"
    for ((i = 0; i < $1; i++)); do echo "file '$rec'" >>"$list"; done
    ffmpeg -hide_banner -loglevel error -nostdin -y -f concat -safe 0 -i "$list" -map 0 -c copy "$2"
}

echo
echo "length: the recording concatenated, to Y4M on standard output ($rounds rounds each)"
print_load "before"
declare -A per_frame peak_of
for times in $lengths; do
    clip="$workdir/length_$times.ts"
    concatenated "$times" "$clip"
    n=$((frames * times))
    : >"$v"
    : >"$f"
    for ((r = 1; r <= rounds; r++)); do
        timed "$v" "$varnelo" decimate "$clip" -o - --quiet
        timed "$f" ffmpeg -hide_banner -loglevel error -nostdin -i "$clip" -vf fieldmatch,decimate \
            -f yuv4mpegpipe -
    done
    echo " ${times}x ($n frames):"
    report varnelo "$v" "$n"
    report ffmpeg "$f" "$n"
    print_ratio "$v" "$f"
    per_frame[$times]="$(awk -v t="$(wall_of "$v")" -v n="$n" 'BEGIN { print t / n * 1000 }')"
    peak_of[$times]="$(cut -d' ' -f3 "$v" | largest)"
    printf '  varnelo: %.2f ms per frame\n' "${per_frame[$times]}"
    rm -f "$clip"
done
read -r first_length last_length <<<"$(echo $lengths | awk '{ print $1, $NF }')"
awk -v a="${per_frame[$first_length]}" -v b="${per_frame[$last_length]}" -v m="${peak_of[$first_length]}" \
    -v M="${peak_of[$last_length]}" -v s="${first_length}x" -v l="${last_length}x" \
    'BEGIN { printf "  varnelo %s / %s: time per frame %.2f, peak memory %.2f (1: nothing grows)\n", l, s, b / a, M / m }'
print_load "after"

# $TMPDIR during a run on a file: looked at every 20 ms.
tmp="$workdir/tmpdir"
mkdir -p "$tmp"
TMPDIR="$tmp" "$varnelo" decimate "$rec" -o "$workdir/out_tmp.y4m" -y --quiet &
pid=$!
seen=0
while kill -0 "$pid" 2>/dev/null; do
    n=$(find "$tmp" -mindepth 1 | wc -l)
    ((n > seen)) && seen=$n
    sleep 0.02
done
wait "$pid"
echo "files in \$TMPDIR during a run on the file: $seen"
rm -f "$workdir/out_tmp.y4m" "$rec"

((long)) || exit 0

echo
echo "memory, 1440x1080 (fast-coded recordings)"
peaks=()
for n in "$short_frames" "$long_frames"; do
    clip="$workdir/memory_$n.ts"
    make_recording "$n" "$clip" fast
    m="$workdir/memory.txt"
    : >"$m"
    timed "$m" "$varnelo" decimate "$clip" -o /dev/null --quiet
    read -r wall cpu peak <"$m"
    peaks+=("$peak")
    printf '  %6d frames (%5d MB): peak RSS %7.1f MB  (%.1f s, %.0f fps)\n' "$n" \
        "$(($(stat -c %s "$clip") / 1048576))" "$(megabytes "$peak")" "$wall" "$(per_second "$n" "$wall")"
    rm -f "$clip"
done
awk -v a="${peaks[0]}" -v b="${peaks[1]}" \
    'BEGIN { printf "  long / short: %.3f (goal: at most 1.10)\n", b / a }'
