#!/usr/bin/env bash
# End-to-end speed and memory of `varnelo decimate` against FFmpeg on the
# same job: telecined Y4M clips made with FFmpeg's test sources, two frames
# in five combed, put back to film (FFmpeg: `-vf fieldmatch,decimate`), and a
# progressive clip with one frame in five repeated (FFmpeg: `-vf decimate`).
#
#   bench/decimate_vs_ffmpeg.sh [VARNELO] [ROUNDS]
#
# VARNELO is the varnelo binary (default: build/linux/varnelo beside this
# script's repository), ROUNDS the timed runs of each tool per case (default
# 5).  The two tools run alternately, round after round, so that a change in
# the machine's load hits both.  Each case prints the median wall time, the
# frames per second (input frames / median time), the median CPU time, the
# largest peak resident memory of the runs, and the ratio FFmpeg time /
# varnelo time (above 1: varnelo is faster).
#
# Cases: progressive 1440 x 1080; telecined 1440 x 1080 on all processors and
# on two (taskset -c 0,1, both tools); telecined 1920 x 1080; and the memory
# of a long 640 x 360 clip after 2,000 and after 20,000 frames.  Each speed
# case prints the machine's load before and after its runs.
#
# Environment: FRAMES (frames of the speed clips, default 300), LONG_FRAMES
# (default 20000), SHORT_FRAMES (default 2000), CASES (default "progressive
# 1440 1920 memory"), BASELINE (another varnelo binary, e.g. the one before a
# change, run in the same rounds), VARNELO_ARGS and BASELINE_ARGS (options
# added to each binary's decimate: e.g. VARNELO_ARGS=--plugin-defaults, to
# compare the plug-in's defaults with a binary from before decimate tuned by
# default; without them each binary runs its own default route), BUSY=1 (a libx264 encode of another clip
# runs beside every run: the machine of a user with other work), WORKDIR
# (default a temporary directory, removed at the end; the long clip needs
# about 7 GB).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

varnelo="${1:-$default_varnelo}"
rounds="${2:-5}"
frames="${FRAMES:-300}"
long_frames="${LONG_FRAMES:-20000}"
short_frames="${SHORT_FRAMES:-2000}"
cases="${CASES:-progressive 1440 1920 memory}"
baseline="${BASELINE:-}"
read -r -a varnelo_args <<<"${VARNELO_ARGS:-}"
read -r -a baseline_args <<<"${BASELINE_ARGS:-}"
wanted() { [[ " $cases " == *" $1 "* ]]; }

need_varnelo "$varnelo"
[[ -z "$baseline" ]] || need_varnelo "$baseline"
if ! command -v ffmpeg >/dev/null; then
    echo "installing ffmpeg" >&2
    apt-get update -qq && apt-get install -y -qq ffmpeg >/dev/null
fi
if [[ ! -x /usr/bin/time ]]; then
    echo "installing time" >&2
    apt-get update -qq && apt-get install -y -qq time >/dev/null
fi

use_workdir varnelo-bench

# A film source at 24000/1001 fps with moving content and grain, telecined
# 3:2 to 30000/1001 fps: two frames in five mix the fields of two pictures.
make_clip() {  # size frames path
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=$1:rate=24000/1001,noise=alls=6:allf=t" \
        -vf "telecine=pattern=23" -frames:v "$2" -pix_fmt yuv420p -f yuv4mpegpipe "$3"
}

# The same film made 30000/1001 by repeating one frame in five, progressive.
make_progressive_clip() {  # size frames path
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=$1:rate=24000/1001,noise=alls=6:allf=t" \
        -vf "fps=30000/1001" -frames:v "$2" -pix_fmt yuv420p -f yuv4mpegpipe "$3"
}

# Alternating rounds of the tools on one clip; cpus "all" or taskset's list.
compare() {  # label clip frames ffmpeg_filter cpus
    local label="$1" clip="$2" n="$3" filter="$4" pin=()
    [[ "$5" != all ]] && pin=(taskset -c "$5")
    local v="$workdir/varnelo.txt" f="$workdir/ffmpeg.txt" b="$workdir/baseline.txt"
    : >"$v"
    : >"$f"
    : >"$b"
    local load_before
    load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
    # Each run writes a new file: replacing the previous output would add the
    # file system's work of freeing it (and of flushing the replacement) to
    # the run, differently for the two ways of writing.
    for ((r = 1; r <= rounds; r++)); do
        rm -f "$workdir"/out_*.y4m
        timed "$v" "${pin[@]}" "$varnelo" decimate "$clip" -o "$workdir/out_varnelo.y4m" -y --quiet \
            "${varnelo_args[@]}"
        [[ -z "$baseline" ]] ||
            timed "$b" "${pin[@]}" "$baseline" decimate "$clip" -o "$workdir/out_baseline.y4m" --quiet \
                "${baseline_args[@]}"
        timed "$f" "${pin[@]}" ffmpeg -hide_banner -loglevel error -y -i "$clip" -vf "$filter" \
            -f yuv4mpegpipe "$workdir/out_ffmpeg.y4m"
    done
    echo "$label ($n frames, $rounds rounds each, ffmpeg -vf $filter${pin[*]:+, ${pin[*]}})"
    local load_after
    load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "  load before: $load_before, after: $load_after"
    report varnelo "$v" "$n"
    [[ -z "$baseline" ]] || report baseline "$b" "$n"
    report ffmpeg "$f" "$n"
    print_ratio "$v" "$f"
    local to_baseline=-
    [[ -z "$baseline" ]] || to_baseline="$(awk -v v="$(wall_of "$v")" -v b="$(wall_of "$b")" \
        'BEGIN { printf "%.2f", (v > 0 ? b / v : 0) }')"
    [[ -z "$baseline" ]] || echo "  ratio baseline / varnelo: $to_baseline"
    table_row "$label${varnelo_args[*]:+ (${varnelo_args[*]})}" \
        "$(awk -v v="$(wall_of "$v")" -v f="$(wall_of "$f")" 'BEGIN { printf "%.2f", (v > 0 ? f / v : 0) }')" \
        "$to_baseline" "${load_before%% *}" "${load_after%% *}"
}

start_busy_work
print_setup
[[ -z "${varnelo_args[*]}" ]] || echo "varnelo's options: ${varnelo_args[*]}"
[[ -z "${baseline_args[*]}" ]] || echo "baseline's options: ${baseline_args[*]}"
echo

if wanted progressive; then
    make_progressive_clip 1440x1080 "$frames" "$workdir/progressive.y4m"
    compare "1440x1080 progressive" "$workdir/progressive.y4m" "$frames" decimate all
    compare "1440x1080 progressive, two processors" "$workdir/progressive.y4m" "$frames" decimate 0,1
    rm -f "$workdir/progressive.y4m" "$workdir"/out_*.y4m
fi

if wanted 1440; then
    make_clip 1440x1080 "$frames" "$workdir/clip1440.y4m"
    compare "1440x1080 telecined" "$workdir/clip1440.y4m" "$frames" fieldmatch,decimate all
    compare "1440x1080 telecined, two processors" "$workdir/clip1440.y4m" "$frames" fieldmatch,decimate 0,1
    rm -f "$workdir/clip1440.y4m" "$workdir"/out_*.y4m
fi

if wanted 1920; then
    make_clip 1920x1080 "$frames" "$workdir/clip1920.y4m"
    compare "1920x1080 telecined" "$workdir/clip1920.y4m" "$frames" fieldmatch,decimate all
    rm -f "$workdir/clip1920.y4m" "$workdir"/out_*.y4m
fi

print_table
wanted memory || exit 0

# Memory: the same long 640 x 360 clip decimated for its first SHORT_FRAMES
# frames and whole.
make_clip 640x360 "$long_frames" "$workdir/long.y4m"
echo
echo "memory, 640x360"
peaks=()
for n in "$short_frames" "$long_frames"; do
    m="$workdir/memory.txt"
    : >"$m"
    timed "$m" "$varnelo" decimate "$workdir/long.y4m" -o /dev/null --range "0:$((n - 1))" --quiet
    read -r wall cpu peak <"$m"
    peaks+=("$peak")
    printf '  %6d frames: peak RSS %7.1f MB  (%.2f s, %.0f fps)\n' "$n" "$(megabytes "$peak")" "$wall" \
        "$(per_second "$n" "$wall")"
done
# The filter keeps a few small records per frame (its measures, marks and
# decisions in ordered maps): the growth per frame should be of that size.
awk -v a="${peaks[0]}" -v b="${peaks[1]}" -v n="$((long_frames - short_frames))" \
    'BEGIN { printf "  growth: %.1f MB, %.0f bytes per frame\n", (b - a) / 1024, (b - a) * 1024 / n }'
rm -f "$workdir/long.y4m"
