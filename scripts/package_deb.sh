#!/usr/bin/env bash
# Makes the Debian package dist/varnelo_VERSION_ARCH.deb of the varnelo
# command from a Linux build: the command (stripped) in /usr/bin, its manual
# page and bash completion (made by the build from the help texts), and
# README, copyright and changelog under /usr/share/doc/varnelo.  It depends
# on the libraries the command is linked with (dpkg-shlibdeps) and on those
# of FFmpeg it loads when first used, by the sonames it asks for, which
# dpkg-shlibdeps cannot see.  Builds nothing: run scripts/build.sh first.
#   scripts/package_deb.sh [BUILD-DIR] [-o DIST-DIR]     (default: build/linux, dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/linux
dist=$root/dist
while [ $# -gt 0 ]; do
  case "$1" in
    -o) [ $# -ge 2 ] || { echo "package_deb: -o needs a directory"; exit 2; }; dist=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done

fail() { echo "package_deb: $*" >&2; exit 1; }

for tool in dpkg-deb dpkg-gencontrol dpkg-shlibdeps dpkg-query dpkg-architecture strip strings objdump gzip; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/setup.sh installs it)"
done
binary=$build/varnelo
header=$build/generated/varnelo_version.h
for file in "$binary" "$build/varnelo.1" "$build/varnelo.bash-completion"; do
  [ -f "$file" ] || fail "$file not built (scripts/build.sh)"
done
[ -f "$header" ] || fail "$header missing: $build is not a build of this project"
version=$(sed -n 's/^#define VARNELO_VERSION "\(.*\)"$/\1/p' "$header")
[ -n "$version" ] || fail "no version in $header"
architecture=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# The project has no mail address of its own yet: a name under the reserved
# .example domain, which the packaging tools accept and no mail reaches.
maintainer="Varnelo developers <dev@varnelo.example>"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
package=$staging/package
umask 022
doc=$package/usr/share/doc/varnelo
mkdir -p "$package/DEBIAN" "$package/usr/bin" "$package/usr/share/man/man1" \
  "$package/usr/share/bash-completion/completions" "$doc"

strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$package/usr/bin/varnelo" "$binary"
chmod 0755 "$package/usr/bin/varnelo"
gzip -9n <"$build/varnelo.1" >"$package/usr/share/man/man1/varnelo.1.gz"
cp "$build/varnelo.bash-completion" "$package/usr/share/bash-completion/completions/varnelo"
gzip -9n <"$root/README.md" >"$doc/README.md.gz"

# The same tree gives the same package: dates from the last commit.
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)

# The licence in the form Debian reads.
{
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: varnelo\n'
  printf 'Comment: The command has no third-party code linked in.  The libraries it\n'
  printf ' loads (FFmpeg'"'"'s, FreeType, fontconfig, libpng, the GCC runtimes) come from\n'
  printf ' their own packages, each with its copyright file beside this one.\n\n'
  printf 'Files: *\nCopyright: %s\nLicense: Expat\n' "$(sed -n 's/^Copyright (c) //p' "$root/LICENSE")"
  sed -n '/^Permission is hereby granted/,$p' "$root/LICENSE" | sed -e 's/^$/./' -e 's/^/ /'
} >"$doc/copyright"

# The package's description and fields, in the form Debian's tools read:
# dpkg-gencontrol makes DEBIAN/control from them, with the version from the
# changelog, the Installed-Size it measures and the dependencies
# dpkg-shlibdeps finds.
source=$staging/source
mkdir -p "$source/debian"
{
  printf 'varnelo (%s) unstable; urgency=medium\n\n' "$version"
  printf '  * Release %s, built from commit %s.\n\n' "$version" \
    "$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  printf ' -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "@$stamp")"
} >"$source/debian/changelog"
gzip -9n <"$source/debian/changelog" >"$doc/changelog.gz"
cat >"$source/debian/control" <<EOF
Source: varnelo
Section: video
Priority: optional
Maintainer: $maintainer

Package: varnelo
Architecture: any
Depends: \${shlibs:Depends}, \${loaded:Depends}
Description: turn telecined 30 fps video back into 24 fps film
 In every group of five frames of telecined video (TV and DVD recordings of
 film), one frame repeats the picture of a neighbour.  The varnelo command
 finds it and drops it, keeping the four film pictures, with the very code of
 the Varnelo plug-in of the video editor.  It reads recordings (transport
 streams, VOB, MKV, MP4: whatever FFmpeg's libraries read) and Y4M, and writes
 a finished film file with the recording's sound, or Y4M.
EOF

# The sonames the binary names but is not linked with: those it opens itself
# (FFmpeg's), each as its package's shlibs file says; dpkg-shlibdeps sees
# only the libraries it is linked with.
loaded_sonames() {
  comm -23 <(strings -a "$binary" | grep -E '^lib[a-z0-9_+-]+\.so\.[0-9]+$' | sort -u) \
    <(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }' | sort -u)
}
loaded_library_depends() {
  local soname name major owner dependency
  for soname in $(loaded_sonames); do
    name=${soname%%.so.*}
    major=${soname##*.so.}
    owner=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | sed -n '1s/:.*//p')
    [ -n "$owner" ] || fail "no installed package has $soname, which varnelo loads"
    dependency=$(awk -v n="$name" -v m="$major" '$1 == n && $2 == m { $1 = $2 = ""; sub(/^ +/, ""); print; exit }' \
      "$(dpkg-query --control-path "$owner" shlibs)")
    [ -n "$dependency" ] || fail "$owner declares no dependency for $soname"
    printf '%s\n' "$dependency"
  done
}
substvars=$source/debian/substvars
(cd "$source" && dpkg-shlibdeps -T"$substvars" "$package/usr/bin/varnelo" 2>/dev/null) ||
  fail "dpkg-shlibdeps cannot read $binary"
grep -q '^shlibs:Depends=.' "$substvars" || fail "dpkg-shlibdeps found no dependencies of $binary"
loaded=$(loaded_library_depends | paste -sd, | sed 's/,/, /g')
[ -n "$loaded" ] || fail "$binary names no library it opens itself (FFmpeg's)"
printf 'loaded:Depends=%s\n' "$loaded" >>"$substvars"
(cd "$source" && dpkg-gencontrol -P"$package" -T"$substvars") || fail "dpkg-gencontrol failed"

(cd "$package" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$package/DEBIAN/md5sums"
find "$package" -exec touch -h -d "@$stamp" {} +

mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
deb_name=varnelo_${version}_${architecture}.deb
partial=$dist/.$deb_name.partial
rm -f "$partial"
SOURCE_DATE_EPOCH=$stamp dpkg-deb --root-owner-group -Zxz --build "$package" "$partial" >/dev/null ||
  { rm -f "$partial"; fail "dpkg-deb failed"; }
mv -f "$partial" "$dist/$deb_name"
echo "package: $dist/$deb_name"
