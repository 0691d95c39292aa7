#!/usr/bin/env bash
# Runs the Windows test programs (tests/wine/*.cpp) of a 64-bit build under
# wine64, each with the plug-in built beside it.  Builds nothing.
#   scripts/wine_tests.sh [build-dir]     (default: build/win64)
# The wine prefix is our own: $VARNELO_WINEPREFIX, else one under $TMPDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win64}
[ -d "$build" ] || { echo "wine_tests: no build directory $build"; exit 1; }
build=$(cd "$build" && pwd)

wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || { echo "wine_tests: wine64 not found"; exit 1; }
[ -f "$build/varnelo.auf" ] || { echo "wine_tests: $build/varnelo.auf not built"; exit 1; }

export WINEPREFIX=${VARNELO_WINEPREFIX:-${TMPDIR:-/tmp}/varnelo-wine-$(id -u)}
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"

failed=()
ran=0
for src in "$root"/tests/wine/*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  exe=$build/$name.exe
  if [ ! -f "$exe" ]; then
    echo "wine_tests: $name.exe not built (configure with -DVARNELO_WINE_TESTS=ON)"
    failed+=("$name")
    continue
  fi
  echo "== $name"
  ran=$((ran + 1))
  if (cd "$build" && timeout 900 "$wine" "$exe"); then
    echo "== $name: passed"
  else
    echo "== $name: FAILED (exit status $?)"
    failed+=("$name")
  fi
done

[ "$ran" -gt 0 ] || [ ${#failed[@]} -gt 0 ] || { echo "wine_tests: no test program in tests/wine"; exit 1; }
if [ ${#failed[@]} -gt 0 ]; then
  echo "wine_tests: failed: ${failed[*]}"
  exit 1
fi
echo "wine_tests: all $ran passed"
