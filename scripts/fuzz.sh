#!/usr/bin/env bash
# Runs the libFuzzer targets of the media input for a bounded time each, from
# seed files made here with FFmpeg: the Y4M reader (y4m_fuzz) and recordings
# read through FFmpeg's libraries (recording_fuzz).
#
#   scripts/fuzz.sh [SECONDS]      (default 60 per target)
#
# Needs the fuzz preset built (bash scripts/build.sh fuzz).  An input that
# crashes a target is kept in build/fuzz/findings/; copy it to
# tests/fixtures/fuzz/<target>/ so that the tests replay it, then fix the
# cause.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
for target in y4m_fuzz recording_fuzz; do
  [ -x "$build/$target" ] || { echo "fuzz: $build/$target not built (bash scripts/build.sh fuzz)"; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/varnelo-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/y4m" "$work/recording" "$build/findings"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
src="testsrc2=size=48x32:rate=24000/1001"

# Y4M seeds: every layout, with and without frame parameters.
for fmt in yuv420p yuv422p yuv444p gray yuv420p10le; do
  ff -f lavfi -i "$src" -vf telecine -frames:v 4 -pix_fmt "$fmt" -strict -1 -f yuv4mpegpipe "$work/y4m/$fmt.y4m"
done
printf 'YUV4MPEG2 W4 H2 F30000:1001 It A1:1 C420jpeg XTAG=1\nFRAME Ixyz\n012345678901FRAME\n012345678901' \
  >"$work/y4m/params.y4m"

# Recordings: the containers and codecs the command meets, small.
ff -f lavfi -i "$src" -vf telecine -frames:v 12 -c:v mpeg2video -flags +ilme+ildct -bf 2 -g 6 "$work/recording/m2v.ts"
ff -f lavfi -i "$src" -vf telecine -frames:v 12 -c:v mpeg2video -bf 2 -g 6 -f vob "$work/recording/m2v.vob"
ff -f lavfi -i "$src" -vf telecine -frames:v 12 -c:v libx264 -bf 2 -g 6 "$work/recording/h264.mkv"
ff -f lavfi -i "$src" -vf telecine -frames:v 12 -c:v libx264 -bf 2 -g 6 "$work/recording/h264.ts"
# (x265 needs a picture of at least one 64x64 block.)
ff -f lavfi -i "testsrc2=size=64x64:rate=24000/1001" -vf telecine -frames:v 8 -pix_fmt yuv420p10le -c:v libx265 \
  -x265-params log-level=error:keyint=4:bframes=2 "$work/recording/hevc10.mp4"
ff -f lavfi -i "$src" -frames:v 4 -pix_fmt nv12 -c:v rawvideo "$work/recording/nv12.mkv"
for target in y4m recording; do
  [ -d "tests/fixtures/fuzz/${target}_fuzz" ] && cp tests/fixtures/fuzz/"${target}_fuzz"/* "$work/$target/" 2>/dev/null || true
done

status=0
for target in y4m_fuzz recording_fuzz; do
  corpus="$work/${target%_fuzz}"
  echo "fuzz: $target for ${seconds} s from $(ls "$corpus" | wc -l) seeds"
  if ! "$build/$target" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
      -artifact_prefix="$build/findings/$target-" -print_final_stats=1 >"$work/$target.log" 2>&1; then
    status=1
    echo "fuzz: $target found a problem:"
    grep -E "ERROR|SUMMARY|artifact|Test unit written" "$work/$target.log" | head -n 20
  else
    grep -E "stat::number_of_executed_units|cov:" "$work/$target.log" | tail -n 2
  fi
done
exit $status
