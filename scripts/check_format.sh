#!/usr/bin/env bash
# Checks that C++ files follow .clang-format.
#   scripts/check_format.sh          every tracked C++ file
#   scripts/check_format.sh BASE     the C++ files changed since commit BASE
# Prints the files that differ (and the first lines of the difference) and
# fails if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format || command -v clang-format-14 || true)
[ -n "$formatter" ] || { echo "check_format: clang-format not found"; exit 1; }

if [ $# -gt 0 ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$1" -- '*.cpp' '*.h')
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi

bad=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! diff -q "$f" <("$formatter" --style=file "$f") >/dev/null; then
    echo "check_format: $f does not follow .clang-format:"
    diff "$f" <("$formatter" --style=file "$f") | head -n 12 || true
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "check_format: ${#files[@]} files follow .clang-format"
exit $bad
