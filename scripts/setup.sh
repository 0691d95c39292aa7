#!/usr/bin/env bash
# Installs everything Varnelo needs to build, test, run and package on Debian 12.
# The 32-bit plug-in is tested under wine32, whose i386 loader runs through
# qemu's user-mode emulation (from bookworm-backports: qemu 7.2 starts every
# 32-bit process about a minute slower).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev googletest libbenchmark-dev
  libfreetype-dev libfontconfig1-dev libpng-dev fonts-dejavu-core
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 wine32:i386
  ffmpeg libavformat-dev libavcodec-dev libswscale-dev libavfilter-dev libavutil-dev time python3 zip unzip
  clang clang-format libclang-rt-14-dev libomp-14-dev
  dpkg-dev lintian man-db bash-completion
  mkvtoolnix
  libcpp-httplib-dev nlohmann-json3-dev chromium
)
# The browser test's npm: Debian's, unless a Node.js with its own npm (such
# as NodeSource's, which conflicts with Debian's npm) is there already.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
backports_packages=(qemu-user-static)
backports_minimum_version=1:8

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

installed() {  # package
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

installed_from_backports() {  # package
  local version
  installed "$1" || return 1
  version=$(dpkg-query -W -f='${Version}' "$1")
  dpkg --compare-versions "$version" ge "$backports_minimum_version"
}

sources_changed=0

add_i386_architecture() {
  dpkg --print-foreign-architectures | grep -qx i386 && return
  echo "setup: adding the i386 architecture"
  $sudo dpkg --add-architecture i386
  sources_changed=1
}

source_files() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && echo "$f"
  done
}

# The URI of the first enabled source of the suite "bookworm", one-line or
# deb822 format.
bookworm_mirror() {
  local f
  while read -r f; do
    case "$f" in
      *.sources)
        awk 'BEGIN { RS = ""; FS = "\n" }
             {
               uris = ""; suite = 0; enabled = 1; deb = 0
               for (i = 1; i <= NF; i++) {
                 if ($i ~ /^#/) continue
                 split($i, kv, ":"); key = tolower(kv[1]); value = substr($i, length(kv[1]) + 2)
                 n = split(value, words, /[ \t]+/)
                 for (j = 1; j <= n; j++) {
                   if (key == "uris" && words[j] != "" && uris == "") uris = words[j]
                   if (key == "suites" && words[j] == "bookworm") suite = 1
                   if (key == "types" && words[j] == "deb") deb = 1
                   if (key == "enabled" && tolower(words[j]) == "no") enabled = 0
                 }
               }
               if (uris != "" && suite && enabled && deb) { print uris; exit }
             }' "$f"
        ;;
      *)
        awk '$1 == "deb" {
               i = 2
               if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
               if ($(i + 1) == "bookworm") { print $i; exit }
             }' "$f"
        ;;
    esac
  done < <(source_files) | head -n 1
}

add_backports_source() {
  local mirror list=/etc/apt/sources.list.d/bookworm-backports.sources
  if source_files | xargs -r grep -l -E '^[^#]*bookworm-backports' >/dev/null 2>&1; then return; fi
  mirror=$(bookworm_mirror)
  [ -n "$mirror" ] || { echo "setup: no apt source of bookworm found to add bookworm-backports beside"; exit 1; }
  echo "setup: adding bookworm-backports from $mirror"
  printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\n' "$mirror" | $sudo tee "$list" >/dev/null
  sources_changed=1
}

add_i386_architecture
add_backports_source

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_backports=()
for p in "${backports_packages[@]}"; do
  installed_from_backports "$p" || missing_backports+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [ ${#missing_backports[@]} -eq 0 ] && [ "$sources_changed" -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

$sudo apt-get update -qq
apt_install() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_install "${missing[@]}"
fi
if [ ${#missing_backports[@]} -gt 0 ]; then
  echo "setup: installing ${missing_backports[*]} from bookworm-backports"
  apt_install -t bookworm-backports "${missing_backports[@]}"
fi
