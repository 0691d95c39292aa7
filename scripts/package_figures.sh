#!/usr/bin/env bash
# The figures README gives of the Debian package, measured on the package:
# "N KB to download, M KB installed" (the .deb's size; its Installed-Size).
# With --write README.md the README's sentence is set to them; without it
# they are printed.  scripts/check_deb.sh fails when README's are stale.
#   scripts/package_figures.sh PACKAGE.deb [--write README.md]
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 3 ] || { echo "usage: package_figures.sh PACKAGE.deb [--write README.md]"; exit 2; }
deb=$1
download=$(( ($(stat -c %s "$deb") + 1023) / 1024 ))
installed=$(dpkg-deb -f "$deb" Installed-Size)
figures="$download KB to download, $installed KB installed"
if [ $# -eq 3 ]; then
  [ "$2" = --write ] || { echo "package_figures: expected --write README.md"; exit 2; }
  sed -i -E "s/[0-9]+ KB to download, [0-9]+ KB installed/$figures/" "$3"
  grep -q "$figures" "$3" || { echo "package_figures: $3 has no sentence of the package's figures"; exit 1; }
fi
echo "$figures"
