#!/usr/bin/env bash
# Sets up, builds every flavour and runs every test: the format check, the
# include order check, the Linux tests, the same tests under AddressSanitizer +
# UndefinedBehaviorSanitizer and built with clang (and LLVM's OpenMP
# runtime), the export/import check of the 32-bit plug-in, the Windows tests
# against the 64-bit build under wine64 and against the 32-bit build (the
# plug-in users install) under wine32 through qemu, the release zip and its
# checks, the Debian package of the command (installed with apt-get ON THIS
# MACHINE, run, read and removed again, replacing and then removing a varnelo
# package installed before; and lintian on it), the review page of varnelo inspect in
# headless Chromium, a minute of fuzzing for each fuzz target
# and a short run of the benchmarks so they cannot rot.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "${VARNELO_SKIP_SETUP:-0}" = 1 ] || bash scripts/setup.sh
bash scripts/build.sh

passed=0
failed=0
record() {  # name, exit status[, time]
  local took=${3:+ in $3 s}
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "== $1: ok$took"
  else failed=$((failed + 1)); echo "== $1: FAILED$took"; fi
}

run_timed() {  # name, command...
  local name=$1 start status=0
  shift
  start=$(date +%s.%N)
  "$@" || status=$?
  record "$name" "$status" "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')"
}

run_ctest() {  # preset
  local log status=0 total fails
  log=$(mktemp)
  ctest --preset "$1" >"$log" 2>&1 || status=$?
  grep -E 'tests passed|tests failed|\*\*\*Failed|\*\*\*Exception|Timeout|Errors while running' "$log" || true
  [ "$status" -eq 0 ] || tail -n 200 "$log"
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  fails=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  rm -f "$log"
  [ -n "$total" ] || { record "ctest $1" 1; return; }
  passed=$((passed + total - fails))
  failed=$((failed + fails))
  [ "$status" -eq 0 ] || [ "$fails" -gt 0 ] || failed=$((failed + 1))
  echo "== ctest $1: $((total - fails)) of $total passed"
}

status=0; bash scripts/check_format.sh >/tmp/varnelo_format_check.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || cat /tmp/varnelo_format_check.txt
record "C++ files follow .clang-format" $status

status=0; python3 scripts/check_layers.py >/tmp/varnelo_layers_check.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || cat /tmp/varnelo_layers_check.txt
record "includes follow the folder table of ARCHITECTURE.md" $status

run_ctest linux

# What each folder's objects leave undefined resolves in folders it may use
# (the objects of the build just tested).
status=0; python3 scripts/check_links.py build/linux >/tmp/varnelo_links_check.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || cat /tmp/varnelo_links_check.txt
record "symbols resolve in folders each folder may use" $status
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest linux-sanitize
run_ctest linux-clang

status=0; bash scripts/check_exports.sh build/win32/varnelo.auf || status=$?
record "32-bit exports and imports" $status

# The review page of varnelo inspect in headless Chromium; the screenshot of
# its group view is kept in build/linux/browser_artefacts.
run_timed "review page in headless Chromium" bash tests/browser/run_browser_test.sh build/linux/varnelo \
  build/linux/browser_artefacts
run_timed "Windows tests, 64-bit build under wine64" bash scripts/wine_tests.sh build/win64
run_timed "Windows tests, 32-bit build under wine32 and qemu-i386" bash scripts/wine_tests.sh build/win32

deb=""
package_and_check() {
  local report zip
  report=$(bash scripts/package.sh build/win32 --linux build/linux) || { echo "$report"; return 1; }
  echo "$report"
  zip=$(sed -n 's/^package: \(.*\.zip\)$/\1/p' <<<"$report")
  deb=$(sed -n 's/^package: \(.*\.deb\)$/\1/p' <<<"$report")
  bash scripts/check_package.sh "$zip" build/win32
}
run_timed "release zip" package_and_check
# The Debian package installed, run, read and removed on this machine.
echo "test: installing the Debian package on this machine with apt-get, then removing it (scripts/check_deb.sh)"
run_timed "Debian package" bash scripts/check_deb.sh "$deb"

# The media input under libFuzzer, a bounded time per target
# (VARNELO_FUZZ_SECONDS, default 60).
run_timed "fuzzing the media input" bash scripts/fuzz.sh "${VARNELO_FUZZ_SECONDS:-60}"

if [ -x build/linux/varnelo_bench ]; then
  # The kernel and conversion benchmarks, briefly; the whole-clip ones
  # (tune against decimate) take minutes and run by hand.
  status=0; build/linux/varnelo_bench --benchmark_min_time=0.01 --benchmark_filter='-(BM_Tune|BM_Decimate)' \
    >/tmp/varnelo_bench_ci.txt 2>&1 || status=$?
  record "benchmarks build and run" $status
fi

echo "summary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
