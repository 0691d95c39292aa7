#!/usr/bin/env bash
# Checks the release zip made by scripts/package.sh: its name carries the
# build's project version, it holds exactly the files the readmes list, the
# readmes have their encodings and CRLF line ends and name every setting as
# the plug-in labels it, and the plug-in unpacked from it exports the filter
# table, imports only system DLLs, carries the version resource and passes
# the 32-bit Windows tests in the test host.
#   scripts/check_package.sh ZIP [BUILD-DIR]     (default: build/win32)
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
zip=${1:?usage: check_package.sh ZIP [BUILD-DIR]}
build=${2:-$root/build/win32}

problems=0
fail() { echo "check_package: FAIL $*"; problems=$((problems + 1)); }
stop() { echo "check_package: $*"; exit 1; }

for tool in unzip iconv i686-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || stop "$tool not found (scripts/setup.sh installs it)"
done
[ -f "$zip" ] || stop "no zip $zip"
header=$build/generated/varnelo_version.h
[ -f "$header" ] || stop "$header missing: build $build first"
version=$(sed -n 's/^#define VARNELO_VERSION "\(.*\)"$/\1/p' "$header")
[ "$(basename "$zip")" = "varnelo-$version-win32.zip" ] || fail "the zip is not named varnelo-$version-win32.zip"

expected_names=$(printf '%s\n' LICENSE.txt THIRD_PARTY_NOTICES.txt readme.txt readme_en.txt varnelo.auf)
names=$(unzip -Z1 "$zip" | sort)
[ "$names" = "$expected_names" ] || fail "the zip holds $(echo $names), want $(echo $expected_names)"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked" || stop "cannot unpack $zip"

# The labels of the settings window, as the readmes must name them.
labels=("MSE同" "MSE異" "SSIM異" "微小動き" "設定リセット" "判定キャッシュ消去" "連長より周期保存を優先"
  'Interace解除"自動"で前処理' "VFR対応(自動Field Shift偽装)" "パニック時に周期を保存する" "編集中は判定しない"
  "判定表示 (調整用)")

contains() {  # file, bytes
  grep -qF -- "$2" "$1"
}

# Every line ends in CR LF, the last one included, and no CR stands alone.
check_crlf() {  # name
  local file=$unpacked/$1 lf cr crlf
  lf=$(tr -cd '\n' <"$file" | wc -c)
  cr=$(tr -cd '\r' <"$file" | wc -c)
  crlf=$(grep -c $'\r$' "$file" || true)
  [ "$lf" -gt 0 ] && [ "$lf" -eq "$cr" ] && [ "$crlf" -eq "$lf" ] && [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "$1 does not end every line in CR LF ($lf LF, $cr CR, $crlf CR LF)"
}

check_japanese_readme() {
  local file=$unpacked/readme.txt label
  [ -f "$file" ] || return 0
  iconv -f CP932 -t UTF-8 "$file" >/dev/null 2>&1 || fail "readme.txt is not Shift-JIS text"
  ! iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "readme.txt reads as UTF-8, not Shift-JIS"
  [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" != efbbbf ] || fail "readme.txt starts with a UTF-8 byte order mark"
  check_crlf readme.txt
  contains "$file" "Varnelo $version" || fail "readme.txt does not name version $version"
  for label in "${labels[@]}"; do
    contains "$file" "$(printf '%s' "$label" | iconv -f UTF-8 -t CP932)" || fail "readme.txt does not name $label"
  done
}

check_english_readme() {
  local file=$unpacked/readme_en.txt label
  [ -f "$file" ] || return 0
  [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "readme_en.txt lacks the UTF-8 byte order mark"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "readme_en.txt is not UTF-8 text"
  check_crlf readme_en.txt
  contains "$file" "Varnelo $version" || fail "readme_en.txt does not name version $version"
  for label in "${labels[@]}"; do
    contains "$file" "$label" || fail "readme_en.txt does not name $label"
  done
}

check_licences() {
  [ -f "$unpacked/LICENSE.txt" ] && [ -f "$unpacked/THIRD_PARTY_NOTICES.txt" ] || return 0
  check_crlf LICENSE.txt
  check_crlf THIRD_PARTY_NOTICES.txt
  tr -d '\r' <"$unpacked/LICENSE.txt" | cmp -s - "$root/LICENSE" || fail "LICENSE.txt is not the project's LICENSE"
  contains "$unpacked/LICENSE.txt" "MIT License" || fail "LICENSE.txt is not the MIT licence"
  local notice
  for notice in "GCC RUNTIME LIBRARY EXCEPTION" "libgomp" "winpthreads" "mingw-w64 runtime" \
    "GNU GENERAL PUBLIC LICENSE"; do
    contains "$unpacked/THIRD_PARTY_NOTICES.txt" "$notice" || fail "THIRD_PARTY_NOTICES.txt lacks $notice"
  done
}

check_plugin() {
  local dll=$unpacked/varnelo.auf label
  [ -f "$dll" ] || return 0
  bash "$root/scripts/check_exports.sh" "$dll" >/dev/null || fail "$(bash "$root/scripts/check_exports.sh" "$dll" | head -n 1)"
  for label in "${labels[@]}"; do
    contains "$dll" "$(printf '%s' "$label" | iconv -f UTF-8 -t CP932)" || fail "the plug-in has no label $label"
  done
  # Loads in the 32-bit test host: the table, a session, the version resource.
  local report status=0
  report=$(bash "$root/scripts/wine_tests.sh" "$build" --plugin "$dll" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    grep -E '^(FAIL|== .*FAILED|wine_tests)' <<<"$report" || true
    fail "the unpacked plug-in fails the 32-bit Windows tests"
  else
    tail -n 1 <<<"$report"
  fi
}

check_japanese_readme
check_english_readme
check_licences
check_plugin

[ "$problems" -eq 0 ] || stop "$problems problem(s) in $zip"
echo "check_package: $zip holds the five files, readmes in Shift-JIS and UTF-8 with CRLF, version $version in the plug-in's resource, the exports, and a plug-in that passes the 32-bit tests"
