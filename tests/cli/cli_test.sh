#!/usr/bin/env bash
# resource-delver-cli over a real archive: real PNG files among other bytes come out byte for
# byte, and each kind of ending gives its message and exit code.
# Usage: cli_test.sh CLI FIXTURES
set -u
cli=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

pngs=("$fixtures/red16.png" "$fixtures/gradient40x24.png" "$fixtures/alpha3x5.png")
{
  printf 'resource archive header\0\0\0'
  cat "${pngs[0]}"
  head -c 5000 /dev/zero | tr '\0' 'Q'
  cat "${pngs[1]}" "${pngs[2]}"
  printf 'END\256 trailing bytes with a stray end marker'
} > "$work/archive.dat"

out=$("$cli" -q "$work/archive.dat" 2> "$work/err"); rc=$?
check "exit code of a good run" 0 "$rc"
check "message of a good run" "3 PNG Files extracted." "$out"
check "stderr of a good run" "" "$(cat "$work/err")"
for i in 1 2 3; do
  if ! cmp -s "${pngs[$((i - 1))]}" "$work/00000$i.png"; then
    echo "FAIL: 00000$i.png differs from ${pngs[$((i - 1))]}"
    failures=$((failures + 1))
  fi
done

mkdir "$work/out"
out=$("$cli" -o "$work/out" --prefix "img_" --no-fixed-length "$work/archive.dat"); rc=$?
check "exit code with options" 0 "$rc"
check "names with a prefix and no padding" "img_1.png img_2.png img_3.png" \
  "$(cd "$work/out" && echo *)"
"$cli" -o "$work/out" --digits 2 "$work/archive.dat" > /dev/null
check "names with two digits" "01.png 02.png 03.png" "$(cd "$work/out" && echo 0*)"

(cd "$work" && "$cli" archive.dat > /dev/null)
check "a bare name writes into the current folder" 0 "$?"

err=$("$cli" "$work/missing.dat" 2>&1 >/dev/null); rc=$?
check "exit code of a failed run" 1 "$rc"
check "message of a missing file" "resource-delver-cli: File not found." "$err"
err=$("$cli" "$work/nowhere/missing.dat" 2>&1 >/dev/null)
check "message of a missing folder" "resource-delver-cli: Invalid filename." "$err"
err=$("$cli" "$work" 2>&1 >/dev/null)
check "message of a folder as input" "resource-delver-cli: File access denied." "$err"

: > "$work/empty.dat"
check "an empty file" "0 PNG Files extracted." "$("$cli" "$work/empty.dat")"

for args in "" "--digits 9 $work/archive.dat" "--digits 3 --no-fixed-length $work/archive.dat" \
            "-o $work/nowhere $work/archive.dat" "--bogus $work/archive.dat"; do
  # shellcheck disable=SC2086
  "$cli" $args > "$work/out.txt" 2> "$work/err"; rc=$?
  check "exit code of bad usage [$args]" 2 "$rc"
  grep -q "Usage:" "$work/err" || { echo "FAIL: no usage for [$args]"; failures=$((failures + 1)); }
done

check "version" "0.95" "$("$cli" --version)"
"$cli" --help | grep -q "Usage:"
check "help" 0 "$?"

[ "$failures" -eq 0 ] && echo "all command-line checks passed"
exit $((failures > 0))
