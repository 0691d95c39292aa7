#!/usr/bin/env bash
# Runs the Windows test programs (tests/wine/*.cpp) of a Windows build under
# wine, each with the plug-in built beside it or the one given.  Builds
# nothing.  A 32-bit build runs under the i386 wine loader, which this x86-64
# kernel starts through qemu's user-mode emulation (scripts/i386_binfmt.sh).
#   scripts/wine_tests.sh [BUILD-DIR] [--plugin FILE.auf]     (default: build/win64)
# The wine prefix is our own: $VARNELO_WINEPREFIX, else one for this checkout
# under $TMPDIR, made after wine32 was installed so that it serves 32-bit
# programs too.  Its wineserver is stopped at the end.  A step that cannot
# run fails with one line naming it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=$root/build/win64
plugin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --plugin) [ $# -ge 2 ] || { echo "wine_tests: --plugin needs a file"; exit 2; }; plugin=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done

fail() { echo "wine_tests: $*"; exit 1; }

[ -d "$build" ] || fail "no build directory $build"
build=$(cd "$build" && pwd)
[ -f "$build/varnelo.auf" ] || fail "$build/varnelo.auf not built"
if [ -n "$plugin" ]; then
  [ -f "$plugin" ] || fail "no plug-in $plugin"
  plugin=$(cd "$(dirname "$plugin")" && pwd)/$(basename "$plugin")
fi

# The machine field of a PE file's header: 014c for i386, 8664 for x86-64.
pe_machine() {
  local offset
  offset=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  od -An -t x2 -j $((offset + 4)) -N 2 "$1" | tr -d ' '
}

wine64=$(command -v wine64 || true)
[ -n "$wine64" ] || [ ! -x /usr/lib/wine/wine64 ] || wine64=/usr/lib/wine/wine64
[ -n "$wine64" ] || fail "wine64 not found (scripts/setup.sh installs it)"

case "$(pe_machine "$build/varnelo.auf")" in
  8664) bits=64; wine=$wine64 ;;
  014c) bits=32; wine=/usr/lib/wine/wine ;;
  *) fail "$build/varnelo.auf is neither a 32-bit nor a 64-bit Windows DLL" ;;
esac
if [ -n "$plugin" ] && [ "$(pe_machine "$plugin")" != "$(pe_machine "$build/varnelo.auf")" ]; then
  fail "$plugin is not a $bits-bit plug-in like the test programs of $build"
fi

export WINEPREFIX=${VARNELO_WINEPREFIX:-${TMPDIR:-/tmp}/varnelo-wine-$(id -u)-$(printf '%s' "$root" | cksum | cut -d' ' -f1)}
export WINEDEBUG=-all
wineserver=$(dirname "$wine64")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
trap '"$wineserver" -k 2>/dev/null || true' EXIT

if [ "$bits" = 32 ]; then
  [ -x "$wine" ] || fail "the 32-bit wine loader $wine is missing (scripts/setup.sh installs wine32:i386)"
  binfmt_report=$(bash "$root/scripts/i386_binfmt.sh" 2>&1) || fail "$(tail -n 1 <<<"$binfmt_report")"
  "$wine" --version >/dev/null 2>&1 || fail "the 32-bit wine loader does not start under qemu-i386"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine64" wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix $WINEPREFIX"
fi
if [ "$bits" = 32 ] && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  # A prefix made before wine32 was installed lacks the 32-bit system files:
  # without its update stamp, wine installs them again.
  rm -f "$WINEPREFIX/.update-timestamp"
  "$wine64" wineboot -u >/dev/null 2>&1 || true
  [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ] ||
    fail "the prefix $WINEPREFIX has no 32-bit system files and wineboot could not add them"
fi

now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

failed=()
ran=0
start_all=$(now)
for src in "$root"/tests/wine/*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  exe=$build/$name.exe
  if [ ! -f "$exe" ]; then
    echo "wine_tests: $name.exe not built (configure with -DVARNELO_WINE_TESTS=ON)"
    failed+=("$name")
    continue
  fi
  echo "== $name ($bits-bit)"
  ran=$((ran + 1))
  start=$(now)
  status=0
  (cd "$build" && timeout 900 "$wine" "$exe" ${plugin:+"$plugin"}) || status=$?
  if [ "$status" -eq 0 ]; then
    echo "== $name ($bits-bit): passed in $(seconds_since "$start") s"
  else
    echo "== $name ($bits-bit): FAILED (exit status $status)"
    failed+=("$name")
  fi
done

[ "$ran" -gt 0 ] || [ ${#failed[@]} -gt 0 ] || fail "no test program in tests/wine"
if [ ${#failed[@]} -gt 0 ]; then
  fail "$bits-bit: failed: ${failed[*]}"
fi
echo "wine_tests: all $ran $bits-bit test programs passed in $(seconds_since "$start_all") s${plugin:+ with $plugin}"
