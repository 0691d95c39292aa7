#!/usr/bin/env bash
# README's example block of the command runs as it stands: its last group
# (the demo and the recording FFmpeg makes of its clip) first, then every
# other line, in a scratch folder, with "build/linux/varnelo" the command
# under test.  Each must end with status 0 and write what it names.
#   readme_examples_test.sh VARNELO README.md
set -uo pipefail
varnelo=$(realpath "$1")
readme=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "readme_examples_test: FAILED: $*"; exit 1; }

block=$(python3 - "$readme" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
match = re.search(r"```sh\n(# The main job.*?)```", text, re.S)
groups = match.group(1).strip().split("\n\n")
lines = lambda g: [l for l in g.split("\n") if l and not l.startswith("#")]
print("\n".join(lines(groups[-1]) + [l for g in groups[:-1] for l in lines(g)]))
PY
) || fail "no example block in $readme"
[ "$(wc -l <<<"$block")" -ge 10 ] || fail "only $(wc -l <<<"$block") example lines"
mkdir -p "$work/build/linux"
ln -s "$varnelo" "$work/build/linux/varnelo"
cd "$work" || exit 1
while IFS= read -r line; do
  bash -c "$line" </dev/null >"$work/out.txt" 2>&1 || fail "$line: $(tail -3 "$work/out.txt")"
  for target in $(grep -oE '(-o|--plot|--log|--json) [^ ]+' <<<"$line" | awk '{ print $2 }'); do
    [ -e "$target" ] || fail "$line wrote no $target"
  done
done <<<"$block"
echo "readme_examples_test: $(wc -l <<<"$block") examples ran"
