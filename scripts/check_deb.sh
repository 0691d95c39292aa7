#!/usr/bin/env bash
# Checks the Debian package as a user meets it: lintian finds no error in it;
# apt-get installs it with what it depends on, which is the packages of the
# libraries the command needs or opens, no more; the installed command runs
# its demo; man finds and renders the installed manual page; bash-completion
# loads the installed completion; apt-get removes it again, files and all.
# Installs on this machine (as root, or through sudo): a varnelo package
# installed before is replaced and removed.
#   scripts/check_deb.sh dist/varnelo_VERSION_ARCH.deb
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: check_deb.sh PACKAGE.deb"; exit 2; }
deb=$(realpath "$1")
[ -f "$deb" ] || { echo "check_deb: $1: no such file"; exit 1; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
failures=0
fail() { echo "check_deb: FAILED: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lintian --fail-on error "$deb" 2>"$work/lintian.err" || fail "lintian: $(cat "$work/lintian.err")"

# README's figures of the package are this package's, within 5 % (a change of
# README itself moves them by a few bytes); scripts/package_figures.sh writes them.
figures=$(bash "$(dirname "$0")/package_figures.sh" "$deb")
read -r readme_download readme_installed < <(grep -oE '[0-9]+ KB to download, [0-9]+ KB installed' \
  "$(dirname "$0")/../README.md" | awk '{ print $1, $5 }')
read -r download installed < <(awk '{ print $1, $5 }' <<<"$figures")
near() { [ -n "$1" ] && [ $(( ($1 - $2) * ($1 - $2) * 400 )) -le $(( $2 * $2 )) ]; }
near "${readme_download:-}" "$download" && near "${readme_installed:-}" "$installed" ||
  fail "README gives ${readme_download:-no} KB to download, ${readme_installed:-no} KB installed; the package: $figures (bash scripts/package_figures.sh $1 --write README.md)"

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; echo "check_deb: FAILED: apt-get cannot install $deb"; exit 1; }

# Depends names the package of every library the command needs or opens
# (every soname in the binary), and no other.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
needed=$(strings -a /usr/bin/varnelo | grep -E '^lib[a-z0-9_+-]+\.so\.[0-9]+(\.[0-9]+)*$' | sort -u |
  while read -r soname; do dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | sed -n '1s/:.*//p'; done | sort -u)
declared=$(dpkg-query -W -f='${Depends}' varnelo | tr ',' '\n' | awk '{ print $1 }' | sort -u)
if [ -z "$needed" ] || [ "$needed" != "$declared" ]; then
  fail "Depends: [$(paste -sd' ' <<<"$declared")], the libraries' packages: [$(paste -sd' ' <<<"$needed")]"
fi

# Run as a user runs it: found on the PATH, from a directory of their own.
[ "$(command -v varnelo)" = /usr/bin/varnelo ] || fail "varnelo is not /usr/bin/varnelo on the PATH"
(cd "$work" && varnelo demo -o demo >demo.txt 2>&1) || fail "varnelo demo: $(cat "$work/demo.txt")"
grep -q "^against the truth: film pictures lost" "$work/demo.txt" || fail "varnelo demo reported no result"
[ -s "$work/demo/demo_output.y4m" ] || fail "varnelo demo wrote no output clip"

page=/usr/share/man/man1/varnelo.1.gz
[ -f "$page" ] || fail "$page not installed (does /etc/dpkg/dpkg.cfg.d exclude /usr/share/man?)"
[ "$(man -w varnelo 2>/dev/null)" = "$page" ] || fail "man does not find $page"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>"$work/man.err" | grep -q "^SYNOPSIS" ||
  fail "man -l $page renders no page: $(cat "$work/man.err")"

loaded=$(bash -c 'source /usr/share/bash-completion/bash_completion && _completion_loader varnelo; complete -p varnelo' 2>&1)
[ "$loaded" = "complete -F _varnelo varnelo" ] || fail "bash-completion does not load the completion: $loaded"

$sudo apt-get purge -y -qq varnelo >"$work/apt.log" 2>&1 || fail "apt-get cannot remove varnelo: $(cat "$work/apt.log")"
for file in /usr/bin/varnelo "$page" /usr/share/bash-completion/completions/varnelo /usr/share/doc/varnelo; do
  [ ! -e "$file" ] || fail "$file is left after the removal"
done

[ "$failures" -eq 0 ] || exit 1
echo "check_deb: $(basename "$deb") installs, runs, documents itself, completes, removes, and passes lintian"
