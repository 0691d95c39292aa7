#!/usr/bin/env bash
# The manual page made from the help texts: man renders it without a
# warning, and it holds every option of every subcommand's help (read here
# from the help itself), the exit status of each, the environment and the
# main job of the README as the installed command runs it.
#   manpage_test.sh VARNELO MANPAGE
set -uo pipefail
varnelo=$1
page=$2
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -bx)
[ -n "$text" ] || { echo "FAILED: man renders nothing of $page"; exit 1; }

# The part of the page under a heading, up to the next heading.
section() {  # heading
  awk -v h="$1" '/^[A-Z]/ { on = ($0 == h) ; next } on' <<<"$text"
}
# A subcommand's part of COMMANDS.
command_part() {  # command
  section COMMANDS | awk -v c="$1" '/^   [a-z]+$/ { on = ($1 == c); next } on'
}

for heading in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "EXIT STATUS" ENVIRONMENT EXAMPLES; do
  [ -n "$(section "$heading")" ] || fail "no section $heading"
done
for command in decimate preview tune inspect demo; do
  part=$(command_part "$command")
  [ -n "$part" ] || { fail "COMMANDS has no $command"; continue; }
  for option in $("$varnelo" "$command" --help | grep -oE '^  -[^ ]+(, -[^ ]+)?' | tr -d ' ' | tr ',' ' '); do
    grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<<"$part" || fail "$command: $option is not in its part of the page"
  done
  section "EXIT STATUS" | grep -qE "^       $command( |$)" || fail "EXIT STATUS has no $command"
done
section "EXIT STATUS" | grep -q "130 interrupted" || fail "EXIT STATUS does not say 130"
for variable in TMPDIR OMP_NUM_THREADS; do
  section ENVIRONMENT | grep -q "^       $variable" || fail "ENVIRONMENT has no $variable"
done
section EXAMPLES | grep -qx "  *varnelo decimate out/demo/recording.ts -o film.mkv" ||
  fail "EXAMPLES lacks the main job as the installed command runs it"
section EXAMPLES | grep -q "build/" && fail "EXAMPLES names a build directory"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "manual page: all checks passed"
