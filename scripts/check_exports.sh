#!/usr/bin/env bash
# The 32-bit plug-in must export exactly GetFilterTable and GetFilterTable@0
# and import nothing but Windows system DLLs.
set -euo pipefail
dll=${1:-build/win32/varnelo.auf}
objdump=i686-w64-mingw32-objdump
[ -f "$dll" ] || { echo "check_exports: $dll not found"; exit 1; }

exports=$($objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR>1 {print $NF}' | sort)
expected=$(printf 'GetFilterTable\nGetFilterTable@0\n')
if [ "$exports" != "$expected" ]; then
  echo "check_exports: FAIL exports are:"; echo "$exports"; exit 1
fi

allowed='^(KERNEL32|USER32|GDI32|msvcrt)\.dll$'
bad=0
while read -r name; do
  if ! [[ "$name" =~ $allowed ]]; then echo "check_exports: FAIL imports $name"; bad=1; fi
done < <($objdump -p "$dll" | awk '/DLL Name:/ {print $3}')
[ $bad -eq 0 ] || exit 1
echo "check_exports: $dll exports exactly GetFilterTable, GetFilterTable@0 and imports only system DLLs"
