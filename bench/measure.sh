# Shared by the benchmark scripts (sourced): runs of a command timed under
# /usr/bin/time and their figures.  Needs $workdir.

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g | tail -n 1; }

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
        "$(awk -v f="$3" -v t="$wall" 'BEGIN { print (t > 0 ? f / t : 0) }')" "$cpu" \
        "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
}
