#!/usr/bin/env bash
# The bash completion made from the help texts, run as bash runs it on a tab:
# every option of every subcommand's help (read here from the help itself)
# is offered, and values complete as their help says.
#   completion_test.sh VARNELO COMPLETION-FILE
set -uo pipefail
varnelo=$(realpath "$1")
completion=$(realpath "$2")
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed"; exit 1; }
# shellcheck disable=SC1090
source "$completion"
# Outside a real completion there are no options of the reply to set.
compopt() { :; }

# The candidates for the line up to the cursor, one a line, sorted: the words
# split as bash splits them for completion ("=" a word of its own).
candidates() {  # line
  local line=$1 word rest
  local -a split_words=()
  set -f
  for word in $line; do
    rest=$word
    while [[ $rest == *=* ]]; do
      [ -n "${rest%%=*}" ] && split_words+=("${rest%%=*}")
      split_words+=("=")
      rest=${rest#*=}
    done
    [ -n "$rest" ] && split_words+=("$rest")
  done
  set +f
  [[ $line == *" " ]] && split_words+=("")
  COMP_WORDS=("${split_words[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _varnelo varnelo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {  # line, the candidates expected (space-separated; "" for none)
  local got want
  got=$(candidates "$1" | tr '\n' ' ' | sed 's/ *$//')
  want=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ *$//')
  [ "$got" = "$want" ] || fail "'$1': expected '$want', got '$got'"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/clips"
touch "$work/rec.ts" "$work/rec.y4m"
cd "$work" || exit 1

while IFS='|' read -r line want; do
  expect "$line" "$want"
done <<'EOF'
varnelo |decimate preview tune inspect demo -V -h --help --version
varnelo de|decimate demo
varnelo --v|--version
varnelo decimate --se|--set
varnelo decimate --set mse_|mse_same= mse_diff=
varnelo tune --set keep|keep_cycle_on_panic=
varnelo preview --set=show|show_judgement=
varnelo decimate --codec |libx264 libx265 ffv1
varnelo decimate --codec=libx26|libx264 libx265
varnelo decimate --preset very|veryfast veryslow
varnelo decimate --preset pl|placebo
varnelo decimate --field-order |tff bff
varnelo tune --field-order=b|bff
varnelo decimate --crf |
varnelo decimate --range 1|
varnelo decimate rec|rec.ts rec.y4m
varnelo decimate rec.ts -o rec.|rec.ts rec.y4m
varnelo demo -o |clips
varnelo demo |
varnelo frobnicate --|
EOF

# Every option a subcommand's help lists, and nothing else, after "-".
for command in decimate preview tune inspect demo; do
  listed=$("$varnelo" "$command" --help | grep -oE '^  -[^ ]+(, -[^ ]+)?' | tr -d ' ' | tr ',' '\n' | sort -u)
  [ -n "$listed" ] || fail "no options read from 'varnelo $command --help'"
  offered=$(candidates "varnelo $command -" | sort -u)
  [ "$offered" = "$listed" ] || fail "varnelo $command -: offered [$(paste -sd' ' <<<"$offered")], the help lists [$(paste -sd' ' <<<"$listed")]"
done

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "completion: all cases passed"
