# Shared by the benchmark scripts (sourced): the setup every script makes,
# runs of a command timed under /usr/bin/time and their figures.  The timing
# needs $workdir (use_workdir sets it).

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The binary measured when a script is given none.
default_varnelo="$bench_dir/../build/linux/varnelo"

# Ends the script (status 2) unless $1 is a varnelo binary to run.
need_varnelo() {
    if [[ ! -x "$1" ]]; then
        echo "no varnelo binary at $1 (build it first or give its path)" >&2
        exit 2
    fi
}

# Ends the script (status 2) unless every tool named is there.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/setup.sh installs it)" >&2; exit 2; }
    done
}

# Sets workdir: $WORKDIR, else a new temporary directory named NAME-XXXXXX,
# removed when the script ends.
use_workdir() {  # name
    workdir="${WORKDIR:-}"
    if [[ -z "$workdir" ]]; then
        workdir="$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")"
        trap 'stop_busy_work; rm -rf "$workdir"' EXIT
    fi
    mkdir -p "$workdir"
    [[ -n "${WORKDIR:-}" ]] && trap 'stop_busy_work' EXIT
    return 0
}

# The machine and the tools measured ($varnelo, $baseline when set, FFmpeg).
print_setup() {
    echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "varnelo: $varnelo"
    [[ -n "${baseline:-}" ]] && echo "baseline: $baseline (the binary compared with)"
    echo "ffmpeg: $(ffmpeg -hide_banner -version | head -n 1)"
    if [[ -n "${busy_pid:-}" ]]; then echo "busy: a libx264 encode of another clip runs beside every run"; fi
}

# The machine's load now (1, 5 and 15 minutes), labelled.
print_load() {  # label
    echo "load $1: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# BUSY=1: keeps the machine busy while the script runs, as a user's other
# work would: FFmpeg encoding another clip with libx264 on every processor,
# again and again, until the script ends.  Sets busy_pid.
start_busy_work() {
    [[ "${BUSY:-0}" == 1 ]] || return 0
    (
        trap 'kill $child 2>/dev/null; exit 0' TERM
        while :; do
            ffmpeg -hide_banner -loglevel error -nostdin -f lavfi \
                -i "testsrc2=size=1920x1080:rate=25,noise=alls=8:allf=t" -frames:v 2000 \
                -c:v libx264 -preset medium -f null - &
            child=$!
            wait "$child"
        done
    ) &
    busy_pid=$!
    sleep 2  # the encoder under way before the first timed run
}

stop_busy_work() {
    [[ -n "${busy_pid:-}" ]] || return 0
    kill "$busy_pid" 2>/dev/null || true
    wait "$busy_pid" 2>/dev/null || true
    busy_pid=""
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g | tail -n 1; }
per_second() { awk -v f="$1" -v t="$2" 'BEGIN { print (t > 0 ? f / t : 0) }'; }  # frames seconds
megabytes() { awk -v k="$1" 'BEGIN { print k / 1024 }'; }  # kilobytes

# Runs a command under /usr/bin/time; appends "wall cpu peak_kb" to $1.
timed() {
    local out="$1"
    shift
    local t="$workdir/time.txt"
    if ! /usr/bin/time -f "%e %U %S %M" -o "$t" "$@" >/dev/null 2>"$workdir/stderr.txt"; then
        echo "failed: $*" >&2
        cat "$workdir/stderr.txt" >&2
        exit 1
    fi
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$t" >>"$out"
}

wall_of() { cut -d' ' -f1 "$1" | median; }

# One line: median wall time, frames per second, median processor time and
# the largest peak memory of the runs in results_file.
report() {  # label results_file frames
    local wall cpu peak
    wall="$(wall_of "$2")"
    cpu="$(cut -d' ' -f2 "$2" | median)"
    peak="$(cut -d' ' -f3 "$2" | largest)"
    printf '  %-8s median %7.2f s  %7.1f fps  cpu %7.2f s  peak RSS %7.1f MB\n' "$1" "$wall" \
        "$(per_second "$3" "$wall")" "$cpu" "$(megabytes "$peak")"
}

# Rows of the compact table printed at the end of a script (print_table),
# one per case: the figures README's speed table takes, with the load.
table_row() {  # route ratio_to_ffmpeg ratio_to_baseline load_before load_after
    printf '| %s | %s | %s | %s to %s |\n' "$1" "$2" "$3" "$4" "$5" >>"$workdir/table.md"
}

# The rows kept by table_row, as a Markdown table to paste into README.
print_table() {
    [[ -s "$workdir/table.md" ]] || return 0
    echo
    echo "table (ratios of median wall times, above 1: varnelo faster; load: 1-minute average before and after)${busy_pid:+, BUSY=1}"
    echo "| route | ffmpeg / varnelo | baseline / varnelo | load |"
    echo "|---|---|---|---|"
    cat "$workdir/table.md"
}

# The median wall time of FFmpeg's runs over varnelo's (above 1: varnelo is
# faster).
print_ratio() {  # varnelo_results ffmpeg_results
    awk -v v="$(wall_of "$1")" -v f="$(wall_of "$2")" \
        'BEGIN { printf "  ratio ffmpeg / varnelo: %.2f\n", (v > 0 ? f / v : 0) }'
}
