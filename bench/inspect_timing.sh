#!/usr/bin/env bash
# The review of varnelo inspect on a recording, timed from outside as the
# page uses it: the start until the address is printed (the whole recording
# decided); a group shown (its JSON, then its seven pictures at a quarter of
# their size fetched together, as the group view asks for them), both after
# a jump to a group far from the last one (a click on the timeline: nothing
# of it prepared) and while walking a list of groups with a pause between
# them (the next suspect: the page names it, and the server prepares it
# meanwhile); an edit decided again (a drop moved); and the most memory held.
# Group times are the median and the 90th percentile; one client process
# with kept connections makes the requests, as a browser does.
#   bash bench/inspect_timing.sh VARNELO RECORDING [GROUPS] [PAUSE_S]
set -euo pipefail
varnelo=$(realpath "$1")
recording=$(realpath "$2")
groups=${3:-15}
pause=${4:-0.5}
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

start=$(date +%s.%N)
"$varnelo" inspect "$recording" --edits "$work/edits" --quiet >"$work/address" 2>"$work/err" &
pid=$!
until grep -q '^http://' "$work/address" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || { cat "$work/err"; exit 1; }
  sleep 0.05
done
ready_ms=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", (b - a) * 1000 }')

python3 - "$(head -1 "$work/address")" "$groups" "$pause" >"$work/figures" <<'PY'
import concurrent.futures, http.client, json, sys, threading, time, urllib.parse

address, groups, pause = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
parts = urllib.parse.urlsplit(address)
token = urllib.parse.parse_qs(parts.query)["t"][0]
local = threading.local()

def get(path, method="GET", body=None):
    if not hasattr(local, "conn"):
        local.conn = http.client.HTTPConnection(parts.hostname, parts.port)
    sep = "&" if "?" in path else "?"
    headers = {"Content-Type": "application/json"} if body else {}
    local.conn.request(method, path + sep + "t=" + token, body=body, headers=headers)
    answer = local.conn.getresponse()
    data = answer.read()
    if answer.status != 200:
        raise SystemExit(f"{path}: {answer.status} {data[:200]!r}")
    return data

frames = json.loads(get("/api/state"))["frames"]
group_count = (frames + 4) // 5
pool = concurrent.futures.ThreadPoolExecutor(7)

def show(g, near=()):
    t0 = time.perf_counter()
    get(f"/api/group?g={g}&scale=4&near=" + ",".join(map(str, near)))
    numbers = range(max(5 * g - 1, 0), min(5 * g + 5, frames - 1) + 1)
    list(pool.map(lambda n: get(f"/frame.png?n={n}&view=matched&scale=4"), numbers))
    return (time.perf_counter() - t0) * 1000

def spread(ms):
    ms = sorted(ms)
    return f"{ms[(len(ms) - 1) // 2]:.0f} / {ms[min(len(ms) - 1, -(-9 * len(ms) // 10) - 1)]:.0f}"

# Jumps: groups spread over the recording, back and forth.
jumps = [show((k * 7 % (groups + 1)) * group_count // (groups + 2) + k) for k in range(1, groups + 1)]
# A walk: every 13th group from a third of the way, each looked at for `pause`.
walk, g = [], group_count // 3
for k in range(groups):
    following = min(g + 13, group_count - 1)
    walk.append(show(g, [following]))
    time.sleep(pause)
    g = following
edits = []
for k in (1, 2, 3):
    t0 = time.perf_counter()
    get("/api/edit", "POST", json.dumps({"op": "drop", "group": k * group_count // 4, "position": 2}))
    edits.append((time.perf_counter() - t0) * 1000)
print(f"{frames} frames; a group shown (median / p90 of {groups}, ms): after a jump {spread(jumps)},",
      f"walking with {pause} s pauses {spread(walk)}; an edit decided again in {sorted(edits)[1]:.0f} ms (median of 3)")
PY
peak_mb=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
kill -INT "$pid"
wait "$pid" || true
pid=""
echo "inspect: page ready after $ready_ms ms; $(cat "$work/figures"); peak memory $peak_mb MB;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
