#!/usr/bin/env bash
# Makes the release zip dist/varnelo-VERSION-win32.zip from a 32-bit build:
# the plug-in (stripped), the readme in Japanese (Shift-JIS with CRLF line ends, as the
# editor's users expect) and in English (UTF-8 with a byte order mark, CRLF),
# the licence and the notices of the runtimes linked into the plug-in.
# VERSION is the project version the plug-in was built with.  Then the
# Debian package of the varnelo command, dist/varnelo_VERSION_ARCH.deb, from
# the Linux build (scripts/package_deb.sh).  Builds nothing: run
# scripts/build.sh win32 linux first.
#   scripts/package.sh [BUILD-DIR] [--linux LINUX-BUILD-DIR] [-o DIST-DIR]
#                                          (default: build/win32, build/linux, dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win32
linux_build=$root/build/linux
dist=$root/dist
while [ $# -gt 0 ]; do
  case "$1" in
    -o) [ $# -ge 2 ] || { echo "package: -o needs a directory"; exit 2; }; dist=$2; shift 2 ;;
    --linux) [ $# -ge 2 ] || { echo "package: --linux needs a directory"; exit 2; }; linux_build=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done

fail() { echo "package: $*"; exit 1; }

for tool in zip iconv i686-w64-mingw32-strip i686-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/setup.sh installs it)"
done
dll=$build/varnelo.auf
header=$build/generated/varnelo_version.h
[ -f "$dll" ] || fail "$dll not built (scripts/build.sh win32)"
[ -f "$header" ] || fail "$header missing: $build is not a build of this project"
version=$(sed -n 's/^#define VARNELO_VERSION "\(.*\)"$/\1/p' "$header")
[ -n "$version" ] || fail "no version in $header"
[ "$(i686-w64-mingw32-objdump -f "$dll" | sed -n 's/.*file format //p')" = pei-i386 ] ||
  fail "$dll is not a 32-bit Windows DLL"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
files=$staging/files
mkdir "$files"

# Text for Windows: the version filled in, CRLF line ends.
windows_text() {  # source
  sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$1"
}

# Debug information of the static runtimes halves the download for nothing.
i686-w64-mingw32-strip -o "$files/varnelo.auf" "$dll"
windows_text "$root/packaging/readme_ja.txt" | iconv -f UTF-8 -t CP932 >"$files/readme.txt" ||
  fail "packaging/readme_ja.txt has characters outside Shift-JIS"
{ printf '\xEF\xBB\xBF'; windows_text "$root/packaging/readme_en.txt"; } >"$files/readme_en.txt"
windows_text "$root/LICENSE" >"$files/LICENSE.txt"
windows_text "$root/packaging/third_party_notices.txt" >"$files/THIRD_PARTY_NOTICES.txt"

# The same bytes give the same zip: every file dated by the last commit.
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
touch -d "@$stamp" "$files"/*

mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
zip_name=varnelo-$version-win32.zip
partial=$dist/.$zip_name.partial
rm -f "$partial"
(cd "$files" && TZ=UTC zip -q -X -D "$partial" \
  varnelo.auf readme.txt readme_en.txt LICENSE.txt THIRD_PARTY_NOTICES.txt) || { rm -f "$partial"; fail "zip failed"; }
mv -f "$partial" "$dist/$zip_name"
echo "package: $dist/$zip_name"
bash "$root/scripts/package_deb.sh" "$linux_build" -o "$dist"
