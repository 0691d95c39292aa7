#!/usr/bin/env bash
# The review page of varnelo inspect in a real browser: Debian's headless
# Chromium driven by puppeteer-core (installed here by npm; no browser is
# downloaded).  Makes a clip with FFmpeg, starts inspect on it, walks the
# page by keyboard (next suspect, a drop moved, a stretch made video, save),
# checks that requests without the token or with a foreign Host are refused,
# then decimates with the saved edits file and checks the pictures.
#   run_browser_test.sh VARNELO [ARTEFACT-DIR]
# The screenshot of the group view goes to ARTEFACT-DIR (default
# build/linux/browser_artefacts).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
varnelo=$(realpath "$1")
artefacts=$(realpath -m "${2:-$here/../../build/linux/browser_artefacts}")
mkdir -p "$artefacts"
chromium=${CHROMIUM:-/usr/bin/chromium}
[ -x "$chromium" ] || { echo "run_browser_test: no $chromium (apt-get install chromium)"; exit 1; }

(cd "$here" && npm install --no-audit --no-fund --silent >/dev/null)

work=$(mktemp -d)
inspect_pid=""
cleanup() {
  [ -z "$inspect_pid" ] || kill "$inspect_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Film at 24000/1001 shown at 30000/1001 (every fourth picture twice), and a
# second film cut in three frames later in its cadence, so that the drop
# changes phase.
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=320x240:rate=24000/1001:duration=4" \
  -f lavfi -i "mandelbrot=size=320x240:rate=24000/1001" \
  -filter_complex "[0:v]fps=30000/1001,trim=start_frame=0:end_frame=63[a];[1:v]fps=30000/1001,trim=start_frame=0:end_frame=87,format=yuv420p[b];[a][b]concat=n=2:v=1,format=yuv420p[v]" \
  -map "[v]" -pix_fmt yuv420p "$work/clip.y4m"

"$varnelo" inspect "$work/clip.y4m" --edits "$work/clip.edits" --quiet >"$work/address" 2>"$work/inspect.err" &
inspect_pid=$!
for _ in $(seq 600); do
  grep -q '^http://' "$work/address" 2>/dev/null && break
  kill -0 "$inspect_pid" 2>/dev/null || { cat "$work/inspect.err"; exit 1; }
  sleep 0.1
done
address=$(head -1 "$work/address")

status=0
node "$here/inspect_page_test.mjs" "$address" "$chromium" "$work" "$artefacts" || status=$?
kill -INT "$inspect_pid"
wait "$inspect_pid" || { echo "inspect ended with $?"; cat "$work/inspect.err"; status=1; }
inspect_pid=""
[ "$status" -eq 0 ] || exit "$status"

# The saved edits, applied by decimate.
cat "$work/clip.edits"
"$varnelo" decimate "$work/clip.y4m" --edits "$work/clip.edits" --vfr --timecodes "$work/tc.txt" \
  -o "$work/out.y4m" --log "$work/log.csv" --quiet
node "$here/check_decimated.mjs" "$work/clip.y4m" "$work/out.y4m" "$work/clip.edits" "$work/log.csv"
echo "run_browser_test: ok (screenshot in $artefacts)"
