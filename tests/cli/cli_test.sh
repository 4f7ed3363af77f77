#!/usr/bin/env bash
# resource-delver-cli over a real archive: real PNG files among other bytes come out byte for
# byte, and each kind of ending gives its message and exit code.
# Usage: cli_test.sh FIXTURES CLI...: CLI is the program, behind the emulator that runs it in a
# cross build (qemu-aarch64-static, wine64). A program ending in .exe is the Windows one, run
# under Wine: it ends its lines with CR LF, and the checks of what only POSIX has (/dev/full,
# SIGTERM) give way to Windows' own (the NUL device, a path with a drive and backslashes).
set -u
fixtures=$1
cli=("${@:2}")
work=$(mktemp -d)
trap 'fusermount -u "$work/fat" 2> /dev/null; rm -rf "$work"' EXIT
failures=0
windows=$([[ ${cli[-1]} == *.exe ]] && echo 1 || echo 0)

check() {  # check DESCRIPTION EXPECTED ACTUAL
  local actual=$3
  [ "$windows" = 1 ] && actual=${actual//$'\r'/}
  if [ "$2" != "$actual" ]; then
    echo "FAIL: $1: expected [$2], got [$actual]"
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

out=$("${cli[@]}" -q "$work/archive.dat" 2> "$work/err"); rc=$?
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
out=$("${cli[@]}" -o "$work/out" --prefix "img_" --no-fixed-length "$work/archive.dat"); rc=$?
check "exit code with options" 0 "$rc"
check "names with a prefix and no padding" "img_1.png img_2.png img_3.png" \
  "$(cd "$work/out" && echo *)"
"${cli[@]}" -o "$work/out" --digits 2 "$work/archive.dat" > /dev/null
check "names with two digits" "01.png 02.png 03.png" "$(cd "$work/out" && echo 0*)"

(cd "$work" && "${cli[@]}" archive.dat > /dev/null)
check "a bare name writes into the current folder" 0 "$?"

# Names outside ASCII, for the input and for the folder given with -o.
mkdir "$work/Bilder äöü ✓" "$work/Ausgabe 图"
cp "$work/archive.dat" "$work/Bilder äöü ✓/Spiel ü.dat"
out=$("${cli[@]}" -q "$work/Bilder äöü ✓/Spiel ü.dat"); rc=$?
check "exit code with a name outside ASCII" 0 "$rc"
cmp -s "${pngs[2]}" "$work/Bilder äöü ✓/000003.png" ||
  { echo "FAIL: no 000003.png beside an input named outside ASCII"; failures=$((failures + 1)); }
"${cli[@]}" -q -o "$work/Ausgabe 图" "$work/archive.dat" > /dev/null
check "an output folder named outside ASCII" "000001.png 000002.png 000003.png" \
  "$(cd "$work/Ausgabe 图" && echo *)"

if [ "$windows" = 1 ]; then
  # A path as Windows writes it: a drive and backslashes; the files go beside the input.
  mkdir "$work/drive"
  cp "$work/archive.dat" "$work/drive/archive.dat"
  path=$("${cli[@]:0:${#cli[@]}-1}" winepath -w "$work/drive/archive.dat" | tr -d '\r')
  "${cli[@]}" -q "$path" > /dev/null
  check "a Windows path writes beside the input" "000001.png 000002.png 000003.png archive.dat" \
    "$(cd "$work/drive" && echo *)"
fi

err=$("${cli[@]}" "$work/missing.dat" 2>&1 >/dev/null); rc=$?
check "exit code of a failed run" 1 "$rc"
check "message of a missing file" "resource-delver-cli: $work/missing.dat: File not found." "$err"
err=$("${cli[@]}" "$work/nowhere/missing.dat" 2>&1 >/dev/null)
check "message of a missing folder" \
  "resource-delver-cli: $work/nowhere/missing.dat: Invalid filename." "$err"
err=$("${cli[@]}" "$work" 2>&1 >/dev/null)
check "message of a folder as input" "resource-delver-cli: $work: File access denied." "$err"
device=$([ "$windows" = 1 ] && echo NUL || echo /dev/stdin)
err=$(cat "$work/archive.dat" | "${cli[@]}" "$device" 2>&1 >/dev/null); rc=$?
check "exit code of a device as input" 1 "$rc"
check "message of a device as input" \
  "resource-delver-cli: $device: Not a regular file or block device." "$err"

# An input that carries an output's name is never written over.
mkdir "$work/named"
cp "$work/archive.dat" "$work/named/000002.png"
err=$("${cli[@]}" -q "$work/named/000002.png" 2>&1 >/dev/null); rc=$?
check "exit code of an input under an output name" 1 "$rc"
check "message of an input under an output name" \
  "resource-delver-cli: $work/named/000002.png: Output would replace the input file." "$err"
cmp -s "$work/archive.dat" "$work/named/000002.png" ||
  { echo "FAIL: the input under an output name changed"; failures=$((failures + 1)); }

if [ "$windows" = 0 ] && [ -w /dev/full ]; then
  err=$("${cli[@]}" -q "$work/archive.dat" 2>&1 > /dev/full); rc=$?
  check "exit code when the result cannot be printed" 1 "$rc"
  check "message when the result cannot be printed" \
    "resource-delver-cli: standard output: The disk is full (I/O error 28)." "$err"
fi

: > "$work/empty.dat"
check "an empty file" "0 PNG Files extracted." "$("${cli[@]}" "$work/empty.dat")"

# A gzip of the archive: a run that does not look inside says how to, after its result.
gzip -c "$work/archive.dat" > "$work/archive.dat.gz"
mkdir "$work/gz.out" "$work/gz.in"
out=$("${cli[@]}" -q -o "$work/gz.out" "$work/archive.dat.gz" 2> "$work/err")
check "a compressed input's result" "0 PNG Files extracted." "$out"
check "a compressed input's hint" \
  "resource-delver-cli: The file is compressed (gzip): --inflate finds the images inside" \
  "$(cat "$work/err")"
out=$("${cli[@]}" -q --inflate -o "$work/gz.in" "$work/archive.dat.gz" 2> "$work/err")
check "a compressed input looked inside" "3 PNG Files extracted." "$out"
check "no hint when looked inside" "" "$(cat "$work/err")"

# What a run found, and the choices of what it keeps. broken.dat holds a false start whose
# stream swallows a whole image, then another image: the default carve writes the false
# start as a file not whole; the chunk walk finds both images.
mkdir "$work/found"
{ printf '\211PNG\003\032'; cat "${pngs[2]}" "${pngs[0]}"; } > "$work/found/broken.dat"
tab=$'\t'
listing=$("${cli[@]}" --list "$work/found/broken.dat"); rc=$?
check "exit code of --list" 0 "$rc"
check "--list writes no file" "broken.dat" "$(cd "$work/found" && echo *)"
check "--list" "number${tab}name${tab}offset${tab}length${tab}width${tab}height${tab}status${tab}inner signature${tab}skipped
1${tab}000001.png${tab}0${tab}$((6 + $(wc -c < "${pngs[2]}")))${tab}-${tab}-${tab}broken at 0: bad signature${tab}6${tab}-
2${tab}000002.png${tab}$((6 + $(wc -c < "${pngs[2]}")))${tab}$(wc -c < "${pngs[0]}")${tab}16${tab}16${tab}whole${tab}-${tab}-" \
  "$listing"
out=$("${cli[@]}" -q --report "$work/report.tsv" "$work/found/broken.dat" 2> "$work/err"); rc=$?
check "exit code of a run with files not whole" 0 "$rc"
check "result of a run with files not whole" "2 PNG Files extracted." "$out"
check "the line on files not whole" \
  "resource-delver-cli: 1 of 2 files is not a whole PNG image: 000001.png (--whole-images finds the images inside)" \
  "$(cat "$work/err")"
check "--report holds the listing" "${listing//$'\r'/}" "$(cat "$work/report.tsv")"
# A report's lines end as the system's text does: CR LF on Windows, as standard output's.
check "lines of the report that end in CR LF" "$([ "$windows" = 1 ] && echo 3 || echo 0)" \
  "$(grep -c $'\r$' "$work/report.tsv")"
check "a report's first bytes, without --report-bom" "number" "$(head -c 6 "$work/report.tsv")"
"${cli[@]}" -q -o "$work/found" --report "$work/bom.csv" --report-bom "$work/found/broken.dat" \
  > /dev/null 2>&1
check "a report's first bytes, with --report-bom" "efbbbf6e" "$(head -c 4 "$work/bom.csv" | od -An -tx1 | tr -d ' ')"
# --only takes the streams of those numbers as a listing with the same options numbers them,
# and writes only their files.
mkdir "$work/only"
cat "${pngs[0]}" "${pngs[1]}" "${pngs[0]}" "${pngs[2]}" "${pngs[1]}" "${pngs[2]}" > "$work/only/many.dat"
for extra in "" "--skip-duplicates"; do
  # shellcheck disable=SC2086
  full=$("${cli[@]}" --list $extra "$work/only/many.dat" | grep -v '^-' | tail -n +2)
  # shellcheck disable=SC2086
  some=$("${cli[@]}" --list $extra --only 2,3-3 "$work/only/many.dat" | tail -n +2)
  check "--only against the listing [$extra]" "$(echo "${full//$'\r'/}" | sed -n '2,3p')" "$some"
done
out=$("${cli[@]}" -q --only 2,4-5 "$work/only/many.dat"); rc=$?
check "exit code of --only" 0 "$rc"
check "result of --only" "3 PNG Files extracted." "$out"
check "files of --only" "000002.png 000004.png 000005.png many.dat" "$(cd "$work/only" && echo *)"
cmp -s "${pngs[2]}" "$work/only/000004.png" ||
  { echo "FAIL: --only wrote another stream under 000004.png"; failures=$((failures + 1)); }

# A chain that is whole with a CRC that does not match (IHDR's) is whole, and says so.
mkdir "$work/crc"
{ head -c 29 "${pngs[0]}"; printf '\377\377\377\377'; tail -c +34 "${pngs[0]}"; } > "$work/crc/bad.dat"
check "--list of a bad CRC" "whole, 1 bad CRC" "$("${cli[@]}" --list "$work/crc/bad.dat" | cut -f 7 | tail -n 1)"
err=$("${cli[@]}" -q --report "$work/found/000007.png" "$work/found/broken.dat" 2>&1); rc=$?
check "exit code of a report under an output's name" 2 "$rc"
check "message of a report under an output's name" \
  "resource-delver-cli: --report: $work/found/000007.png is a name the run writes" \
  "$(echo "$err" | head -n 1)"

# A report is never an input, by whatever name it is given: refused before anything is
# written, and the input stays as it was. Other spellings of one file: a path through "..",
# a hard link, the input through a symbolic link, -o, and one input of several; on Windows
# also the name in other case.
rm -rf "$work/same" && mkdir -p "$work/same/sub" "$work/same/out"
cp "$work/archive.dat" "$work/same/game.pak"
cp "$work/archive.dat" "$work/same/other.pak"
ln "$work/same/game.pak" "$work/same/hard.pak"
spellings=("$work/same/sub/../game.pak|$work/same/game.pak"
           "$work/same/hard.pak|$work/same/game.pak"
           "$work/same/game.pak|-o|$work/same/out|$work/same/game.pak"
           "$work/same/game.pak|-o|$work/same/out|$work/same/other.pak|$work/same/game.pak")
[ "$windows" = 1 ] && spellings+=("$work/same/GAME.PAK|$work/same/game.pak")
[ "$windows" = 0 ] && ln -s game.pak "$work/same/link.pak" &&
  spellings+=("$work/same/game.pak|$work/same/link.pak")
for spelling in "${spellings[@]}"; do
  IFS='|' read -r -a args <<< "$spelling"
  report=${args[0]} args=("${args[@]:1}")
  err=$("${cli[@]}" -q --report "$report" "${args[@]}" 2>&1 > /dev/null); rc=$?
  check "exit code of a report that is an input [$spelling]" 2 "$rc"
  check "message of a report that is an input [$spelling]" \
    "resource-delver-cli: --report: $report is an input of the run" "$(echo "$err" | head -n 1)"
  cmp -s "$work/archive.dat" "$work/same/game.pak" ||
    { echo "FAIL: the report replaced its input [$spelling]"; failures=$((failures + 1)); }
  check "files written beside a report that is an input [$spelling]" "" \
    "$(find "$work/same" -name '*.png' -o -name '*.part')"
done

if [ "$windows" = 0 ]; then
  # A report named by a link replaces the link as a name; what it points at stays.
  echo "the user's own file" > "$work/same/precious.txt"
  ln -s precious.txt "$work/same/linked.tsv"
  "${cli[@]}" -q --report "$work/same/linked.tsv" -o "$work/same/out" "$work/found/broken.dat" \
    > /dev/null 2>&1
  check "what a link under the report's name pointed at" "the user's own file" \
    "$(cat "$work/same/precious.txt")"
  check "the report that replaced a link" "file $(printf 'number\tname')" \
    "$([ -L "$work/same/linked.tsv" ] && echo link || echo file) $(head -n 1 "$work/same/linked.tsv" | cut -f 1-2)"

  # A report that cannot be written ends the run at once, with the system's code (here the
  # file-size limit), and leaves no file under its name nor a temporary one.
  rm -rf "$work/rlimit" && mkdir "$work/rlimit"
  cp "${pngs[0]}" "$work/rlimit/many.dat"
  for _ in $(seq 13); do cat "$work/rlimit/many.dat" "$work/rlimit/many.dat" > "$work/rlimit/2" &&
    mv "$work/rlimit/2" "$work/rlimit/many.dat"; done
  err=$(ulimit -f 16; "${cli[@]}" -q --report "$work/rlimit/report.tsv" -o "$work/rlimit" \
    "$work/rlimit/many.dat" 2>&1 > /dev/null); rc=$?
  check "exit code when the report cannot be written" 1 "$rc"
  check "message when the report cannot be written" \
    "resource-delver-cli: $work/rlimit/report.tsv: The file is larger than the system allows (I/O error 27)." \
    "$err"
  written=$(find "$work/rlimit" -name '*.png' | wc -l)
  [ "$written" -lt 4096 ] ||
    { echo "FAIL: the run went on after the report failed ($written files)"; failures=$((failures + 1)); }
  check "files left by a report that cannot be written" "" \
    "$(find "$work/rlimit" -name 'report.tsv' -o -name '*.part')"
fi

# A report that is standard output ("-") holds the table alone; the result line goes to
# stderr.
table=$("${cli[@]}" --list "$work/found/broken.dat")
table=${table//$'\r'/}
rm -rf "$work/stream" && mkdir "$work/stream"
out=$("${cli[@]}" -q -o "$work/stream" --report - "$work/found/broken.dat" 2> "$work/err" | cat)
check "--report - into a pipe" "$table" "$out"
check "the result line of --report -" "2 PNG Files extracted." "$(grep extracted "$work/err")"
if [ "$windows" = 0 ]; then
  # A report named by a FIFO, a terminal, a device or a link to one is written into, as tee
  # writes: the FIFO's reader gets the table and the FIFO stays a FIFO; /dev/stdout stays
  # what it was and its pipe or file gets the table, with nothing else.
  link_before=$([ -L /dev/stdout ] && echo link || echo other)
  out=$("${cli[@]}" -q -o "$work/stream" --report /dev/stdout "$work/found/broken.dat" \
    2> "$work/err" | cat)
  check "--report /dev/stdout into a pipe" "$table" "$out"
  check "the result line of --report /dev/stdout" "2 PNG Files extracted." \
    "$(grep extracted "$work/err")"
  "${cli[@]}" -q -o "$work/stream" --report /dev/stdout "$work/found/broken.dat" \
    > "$work/stream/out.tsv" 2> /dev/null
  check "--report /dev/stdout into a file" "$table" "$(cat "$work/stream/out.tsv")"
  check "/dev/stdout after a report" "$link_before" "$([ -L /dev/stdout ] && echo link || echo other)"
  "${cli[@]}" -q -o "$work/stream" --report /dev/fd/3 "$work/found/broken.dat" \
    3> "$work/stream/fd3.tsv" > /dev/null 2>&1
  check "--report /dev/fd/3 into a file" "$table" "$(cat "$work/stream/fd3.tsv")"
  if [ -e /proc/self/fd ]; then
    out=$("${cli[@]}" -q -o "$work/stream" --report /proc/self/fd/1 "$work/found/broken.dat" \
      2> /dev/null | cat)
    check "--report /proc/self/fd/1 into a pipe" "$table" "$out"
  fi
  mkfifo "$work/stream/ff"
  cat "$work/stream/ff" > "$work/stream/got.tsv" &
  reader=$!
  "${cli[@]}" -q -o "$work/stream" --report "$work/stream/ff" "$work/found/broken.dat" \
    > /dev/null 2>&1; rc=$?
  wait "$reader"
  check "exit code of a report into a FIFO" 0 "$rc"
  check "what the FIFO's reader got" "$table" "$(cat "$work/stream/got.tsv")"
  check "the FIFO after a report" "fifo" "$([ -p "$work/stream/ff" ] && echo fifo)"
  check "a report into /dev/null" "0" \
    "$("${cli[@]}" -q -o "$work/stream" --report /dev/null "$work/found/broken.dat" > /dev/null 2>&1; echo $?)"
fi

# Every report and folder a run writes is checked before the first file is written: a report
# that is a folder, in a folder that is missing or no folder, or one that would be made under
# /dev, is bad usage naming the path and the reason, and nothing is written.
rm -rf "$work/refused" && mkdir "$work/refused"
refusals=("$work|$work: Is a folder."
          "$work/nowhere/x.tsv|$work/nowhere: No such folder."
          "$work/archive.dat/x.tsv|$work/archive.dat: Not a folder.")
[ "$windows" = 0 ] && refusals+=("/dev/rd-test-$$.tsv|/dev/rd-test-$$.tsv: No file is made or replaced in /dev.")
for refusal in "${refusals[@]}"; do
  report=${refusal%%|*}
  err=$("${cli[@]}" -q -o "$work/refused" --report "$report" "$work/archive.dat" 2>&1 > /dev/null); rc=$?
  check "a report refused [$report]" "2 resource-delver-cli: --report: ${refusal#*|}" \
    "$rc $(echo "$err" | head -n 1)"
  check "what a run with a refused report wrote [$report]" "" "$(ls -A "$work/refused")"
done
[ "$windows" = 0 ] && rm -f "/dev/rd-test-$$.tsv"

err=$("${cli[@]}" -q --report "$work/found/000007.PNG" "$work/found/broken.dat" 2>&1); rc=$?
check "a report under an output's name in other case" \
  "2 resource-delver-cli: --report: $work/found/000007.PNG is a name the run writes" \
  "$rc $(echo "$err" | head -n 1)"
rm -f "$work/found/"*.png
"${cli[@]}" -q --whole-images "$work/found/broken.dat" > /dev/null 2> "$work/err"
check "--whole-images writes the whole images" "000001.png 000002.png broken.dat" \
  "$(cd "$work/found" && echo *)"
cmp -s "${pngs[2]}" "$work/found/000001.png" && cmp -s "${pngs[0]}" "$work/found/000002.png" ||
  { echo "FAIL: --whole-images did not write the two images"; failures=$((failures + 1)); }
check "--whole-images: no file not whole" "" "$(cat "$work/err")"

# An image whose signature was zeroed comes out with it put back, only with --repair-headers.
mkdir "$work/repair"
{ printf 'head\0\0\0\0\0\0\0\0'; tail -c +9 "${pngs[0]}"; } > "$work/repair/zeroed.dat"
check "without --repair-headers" "0 PNG Files extracted." \
  "$("${cli[@]}" -q -o "$work/repair" "$work/repair/zeroed.dat")"
check "--repair-headers lists it" "4 repaired header" \
  "$("${cli[@]}" --list --repair-headers "$work/repair/zeroed.dat" | cut -f3,7 | sed -n 2p | tr '\t' ' ')"
"${cli[@]}" -q --repair-headers -o "$work/repair" "$work/repair/zeroed.dat" > /dev/null
cmp -s "${pngs[0]}" "$work/repair/000001.png" ||
  { echo "FAIL: --repair-headers did not write the image as it was"; failures=$((failures + 1)); }

mkdir "$work/filters"
cat "${pngs[0]}" "${pngs[0]}" "${pngs[2]}" "${pngs[1]}" > "$work/filters/twice.dat"
listing=$("${cli[@]}" --list --skip-duplicates --min-width 4 "$work/filters/twice.dat")
check "--skip-duplicates and --min-width: what is skipped" \
  "- same as 000001.png narrower than 4 pixels -" \
  "$(echo "${listing//$'\r'/}" | tail -n +2 | cut -f 9 | tr '\n' ' ' | sed 's/ $//')"
"${cli[@]}" -q --skip-duplicates --min-width 4 "$work/filters/twice.dat" > /dev/null
check "skipped images take no number" "000001.png 000002.png twice.dat" \
  "$(cd "$work/filters" && echo *)"
cmp -s "${pngs[1]}" "$work/filters/000002.png" ||
  { echo "FAIL: the second file kept is not the third image"; failures=$((failures + 1)); }
"${cli[@]}" -q -o "$work/filters" --min-height 20 --min-bytes 1 "$work/filters/twice.dat" > /dev/null
cmp -s "${pngs[1]}" "$work/filters/000001.png" ||
  { echo "FAIL: --min-height kept more than the 24-pixel image"; failures=$((failures + 1)); }

# Several inputs: each numbered from 1, beside itself or in DIR/NAME/ with -o.
mkdir -p "$work/many-in/a" "$work/many-in/b" "$work/many-out"
cp "$work/archive.dat" "$work/many-in/a/one.dat"
cp "$work/found/broken.dat" "$work/many-in/b/two.dat"
out=$("${cli[@]}" -q "$work/many-in/a/one.dat" "$work/many-in/b/two.dat" 2> /dev/null); rc=$?
check "exit code of two inputs" 0 "$rc"
check "result lines of two inputs" "$work/many-in/a/one.dat: 3 PNG Files extracted.
$work/many-in/b/two.dat: 2 PNG Files extracted." "$out"
check "two inputs write beside themselves" "000001.png 000002.png 000003.png one.dat | 000001.png 000002.png two.dat" \
  "$(cd "$work/many-in/a" && echo *) | $(cd "$work/many-in/b" && echo *)"
cp "$work/archive.dat" "$work/many-in/a/three.dat"
err=$("${cli[@]}" -q "$work/many-in/a/one.dat" "$work/many-in/a/three.dat" 2>&1); rc=$?
check "exit code of two inputs in one folder" 2 "$rc"
check "message of two inputs in one folder" \
  "resource-delver-cli: $work/many-in/a/one.dat and $work/many-in/a/three.dat would write into the same folder (use -o)" \
  "$(echo "$err" | head -n 1)"
out=$("${cli[@]}" -q -o "$work/many-out" "$work/many-in/a/one.dat" "$work/missing.dat" \
  "$work/many-in/a/three.dat" 2> "$work/err"); rc=$?
check "exit code when one of three inputs fails" 1 "$rc"
check "the others still run" "000001.png 000002.png 000003.png | 000001.png 000002.png 000003.png" \
  "$(cd "$work/many-out/one.dat" && echo *) | $(cd "$work/many-out/three.dat" && echo *)"
check "the failure of one input" "resource-delver-cli: $work/missing.dat: File not found." "$(cat "$work/err")"
# A file where an input's folder would be made: bad usage, found before any input runs.
rm -rf "$work/taken" && mkdir "$work/taken" && : > "$work/taken/one.dat"
err=$("${cli[@]}" -q -o "$work/taken" "$work/many-in/a/one.dat" "$work/many-in/a/three.dat" 2>&1 \
  > /dev/null); rc=$?
check "a file where an input's folder goes" \
  "2 resource-delver-cli: $work/taken/one.dat: Not a folder." "$rc $(echo "$err" | head -n 1)"
check "what a run refused for a file where a folder goes wrote" "one.dat" \
  "$(cd "$work/taken" && echo *)"

# A table stays a table: a tab, a newline and a backslash in an input's name are escaped in
# its column, in the listing as in the report. Windows names cannot hold them.
if [ "$windows" = 0 ]; then
  rm -rf "$work/odd" && mkdir "$work/odd"
  odd=$'tab\there\nnew \\ line.dat'
  cp "${pngs[0]}" "$work/odd/$odd"
  cp "${pngs[2]}" "$work/odd/plain.dat"
  row="${tab}1${tab}000001.png${tab}0${tab}"
  expected="input${tab}number${tab}name${tab}offset${tab}length${tab}width${tab}height${tab}status${tab}inner signature${tab}skipped
tab\\there\\nnew \\\\ line.dat${row}$(wc -c < "${pngs[0]}")${tab}16${tab}16${tab}whole${tab}-${tab}-
plain.dat${row}$(wc -c < "${pngs[2]}")${tab}3${tab}5${tab}whole${tab}-${tab}-"
  check "--list of an input named with a tab and a newline" "$expected" \
    "$("${cli[@]}" --list "$work/odd/$odd" "$work/odd/plain.dat")"
  mkdir "$work/odd-out"
  "${cli[@]}" -q -o "$work/odd-out" --report "$work/odd.tsv" "$work/odd/$odd" "$work/odd/plain.dat" \
    > /dev/null
  check "--report of an input named with a tab and a newline" "$expected" "$(cat "$work/odd.tsv")"
fi


# No input is ever another input's output: one in an earlier or a later input's folder under
# a name that run writes is refused before anything is written, as are two inputs whose
# folders the file system takes for one (on Windows: names in other case, a trailing dot).
rm -rf "$work/cross" && mkdir -p "$work/cross/out/a.pak" "$work/cross/d1" "$work/cross/d2"
cp "$work/archive.dat" "$work/cross/a.pak"
cp "$work/archive.dat" "$work/cross/out/a.pak/000002.png"
for order in "a.pak out/a.pak/000002.png" "out/a.pak/000002.png a.pak"; do
  read -r first second <<< "$order"
  err=$(cd "$work/cross" && "${cli[@]}" -q -o out "$first" "$second" 2>&1 > /dev/null); rc=$?
  check "exit code of an input that another input writes [$order]" 2 "$rc"
  check "message of an input that another input writes [$order]" \
    "resource-delver-cli: out/a.pak/000002.png is a name the run of a.pak writes" \
    "$(echo "$err" | head -n 1)"
  cmp -s "$work/archive.dat" "$work/cross/out/a.pak/000002.png" ||
    { echo "FAIL: an input was written over by another's run [$order]"; failures=$((failures + 1)); }
  check "what the refused run wrote [$order]" "a.pak" "$(cd "$work/cross/out" && echo *)"
done
if [ "$windows" = 1 ]; then
  cp "$work/archive.dat" "$work/cross/d1/X.PAK"
  cp "$work/archive.dat" "$work/cross/d2/x.pak"
  cp "$work/archive.dat" "$work/cross/d1/y.pak"
  cp "$work/archive.dat" "$work/cross/d2/y.pak"
  for pair in "d1/X.PAK d2/x.pak" "d1/y.pak d2/y.pak."; do
    read -r first second <<< "$pair"
    rm -rf "$work/cross/folded" && mkdir "$work/cross/folded"
    err=$(cd "$work/cross" && "${cli[@]}" -q -o folded "$first" "$second" 2>&1 > /dev/null); rc=$?
    check "exit code of inputs whose folders are one [$pair]" 2 "$rc"
    check "message of inputs whose folders are one [$pair]" \
      "resource-delver-cli: $first and $second would write into the same folder" \
      "$(echo "$err" | head -n 1)"
    check "what inputs whose folders are one wrote [$pair]" "" \
      "$(cd "$work/cross/folded" && find . -mindepth 1)"
  done
fi

# An input that gives no file leaves no folder of its own.
rm -rf "$work/cross/some" && mkdir "$work/cross/some"
"${cli[@]}" -q -o "$work/cross/some" "$work/archive.dat" "$work/empty.dat" > /dev/null
check "folders of an input with images and one without" "archive.dat" \
  "$(cd "$work/cross/some" && echo *)"

# A listing prints its header only once an input is open.
out=$("${cli[@]}" --list "$work/missing.dat" 2> /dev/null); rc=$?
check "a listing of an input that does not open" "1 []" "$rc [$out]"

if [ "$windows" = 0 ]; then
  # /dev/stdin is the file behind it: its files go beside that file, none into /dev.
  rm -rf "$work/stdin" && mkdir "$work/stdin"
  cp "$work/archive.dat" "$work/stdin/pack.pak"
  out=$("${cli[@]}" -q --prefix "rd-test-$$-" /dev/stdin < "$work/stdin/pack.pak" 2>&1); rc=$?
  check "a run of /dev/stdin" "0 3 PNG Files extracted." "$rc $out"
  check "files of /dev/stdin" "pack.pak rd-test-$$-000001.png rd-test-$$-000002.png rd-test-$$-000003.png" \
    "$(cd "$work/stdin" && echo *)"
  check "files of /dev/stdin in /dev" "" "$(ls /dev/rd-test-$$-* 2> /dev/null)"
  rm -f /dev/rd-test-$$-*
  # A file in /proc needs -o, as a device does.
  if [ -f /proc/cpuinfo ]; then
    err=$("${cli[@]}" -q /proc/cpuinfo 2>&1 > /dev/null); rc=$?
    check "a file in /proc without -o" \
      "1 resource-delver-cli: /proc/cpuinfo: A file in /proc needs an output folder (-o)." "$rc $err"
  fi
fi

# On a file system that folds case and gives each spelling of a name its own inode (FUSE's
# vfat driver), names in other case are still one file: an input named like an output, a
# report named like an input, two inputs whose folders fold together. Only where this
# machine can mount one.
fat=$work/fat
fat_skip=""
if [ "$windows" = 1 ]; then
  fat_skip="Windows folds case itself (checked above)"
elif ! command -v fusefat > /dev/null || ! command -v mkfs.vfat > /dev/null; then
  fat_skip="fusefat or mkfs.vfat is not installed"
elif ! { [ -w /dev/fuse ] && mkdir "$fat" && truncate -s 16M "$work/fat.img" &&
         mkfs.vfat "$work/fat.img" > /dev/null 2>&1 &&
         fusefat -o rw+ "$work/fat.img" "$fat" > /dev/null 2>&1; }; then
  fat_skip="no FUSE file system can be mounted here"
fi
if [ -z "$fat_skip" ]; then
  mkdir -p "$fat/inp" "$fat/d1" "$fat/d2" "$fat/out"
  cp "$work/archive.dat" "$fat/inp/000002.PNG"
  err=$("${cli[@]}" -q "$fat/inp/000002.PNG" 2>&1 > /dev/null); rc=$?
  check "an input named like an output in other case, folded" \
    "1 resource-delver-cli: $fat/inp/000002.png: Output would replace the input file." "$rc $err"
  cmp -s "$work/archive.dat" "$fat/inp/000002.PNG" ||
    { echo "FAIL: an input in other case was written over"; failures=$((failures + 1)); }
  cp "$work/archive.dat" "$fat/game.pak"
  err=$("${cli[@]}" -q --report "$fat/GAME.PAK" -o "$fat/out" "$fat/game.pak" 2>&1 > /dev/null)
  check "a report named like an input in other case, folded" \
    "2 resource-delver-cli: --report: $fat/GAME.PAK is an input of the run" \
    "$? $(echo "$err" | head -n 1)"
  cmp -s "$work/archive.dat" "$fat/game.pak" ||
    { echo "FAIL: a report in other case replaced its input"; failures=$((failures + 1)); }
  cp "$work/archive.dat" "$fat/d1/X.PAK"
  cp "$work/archive.dat" "$fat/d2/x.pak"
  err=$("${cli[@]}" -q -o "$fat/out" "$fat/d1/X.PAK" "$fat/d2/x.pak" 2>&1 > /dev/null)
  check "inputs whose folders fold together" \
    "2 resource-delver-cli: $fat/d1/X.PAK and $fat/d2/x.pak would write into the same folder" \
    "$? $(echo "$err" | head -n 1)"
  check "what inputs whose folders fold together wrote" "" "$(cd "$fat/out" && find . -mindepth 1)"
  fusermount -u "$fat"
else
  echo "skipped the checks on a file system that folds case: $fat_skip"
fi

# A prefix is part of a name: one holding a separator is bad usage, and nothing is written.
separated=("../escape_" "sub/dir_")
[ "$windows" = 1 ] && separated+=('back\slash_')
for args in "" "--digits 9 $work/archive.dat" "--digits 3 --no-fixed-length $work/archive.dat" \
            "--digits 010 $work/archive.dat" "--digits abc $work/archive.dat" \
            "-o $work/nowhere $work/archive.dat" "--bogus $work/archive.dat" \
            "--min-bytes 9223372036854775808 $work/archive.dat" "--min-bytes -5 $work/archive.dat" \
            "--min-bytes 0x10 $work/archive.dat" "--min-width 4294967296 $work/archive.dat" \
            "--only 0 $work/archive.dat" "--only 5-3 $work/archive.dat" \
            "--only 2,,4 $work/archive.dat" "--only x $work/archive.dat" \
            "${separated[@]/#/--prefix }"; do
  [[ $args == --prefix* ]] && args="$args -o $work/out $work/archive.dat"
  # shellcheck disable=SC2086
  "${cli[@]}" $args > "$work/out.txt" 2> "$work/err"; rc=$?
  check "exit code of bad usage [$args]" 2 "$rc"
  check "lines of bad usage [$args]" 2 "$(wc -l < "$work/err")"
  check "hint of bad usage [$args]" "Try 'resource-delver-cli --help' for more information." \
    "$(tail -n 1 "$work/err")"
done

check "files written by a prefix with a separator" "" \
  "$(find "$work" -name '*escape_*' -o -name '*dir_0*' -o -name '*slash_*')"
err=$("${cli[@]}" --digits abc "$work/archive.dat" 2>&1 | head -n 1)
check "message of a number that is none" \
  "resource-delver-cli: --digits: a whole number from 1 to 8 is needed, not \"abc\"" "$err"
for bytes in 9223372036854775808 -5; do
  err=$("${cli[@]}" --min-bytes "$bytes" "$work/archive.dat" 2>&1 | head -n 1)
  check "message of --min-bytes $bytes" \
    "resource-delver-cli: --min-bytes: a whole number from 0 to 2^63 - 1 is needed, not \"$bytes\"" \
    "$err"
done

# A prefix that cannot start a plain file name is bad usage, and the line says why: on every
# system a control character, which would split the listing's rows; on Windows also a
# drive, a stream, a pattern or a device.
rm -rf "$work/names" && mkdir "$work/names"
refused=($'tab\there' "a prefix cannot hold a tab" $'new\nline' "a prefix cannot hold a newline")
[ "$windows" = 1 ] && refused+=("C:" "a prefix cannot hold ':' on Windows"
  "a*" "a prefix cannot hold '*' on Windows" "img." "a prefix cannot end in a dot on Windows"
  "COM" "COM1.png is the name of a device on Windows"
  "nul.x" "nul.x1.png is the name of a device on Windows")
for ((i = 0; i < ${#refused[@]}; i += 2)); do
  "${cli[@]}" -q -o "$work/names" --digits 1 --prefix "${refused[i]}" "$work/archive.dat" \
    > /dev/null 2> "$work/err"; rc=$?
  check "exit code of the prefix [${refused[i]}]" 2 "$rc"
  check "message of the prefix [${refused[i]}]" "resource-delver-cli: --prefix: ${refused[i + 1]}
Try 'resource-delver-cli --help' for more information." "$(cat "$work/err")"
done
check "files written by refused prefixes" "" "$(ls -A "$work/names")"

# Numbers are decimal whatever zeros lead them; an empty value after "=" is the empty prefix.
rm -rf "$work/args" && mkdir "$work/args"
"${cli[@]}" -q -o "$work/args" --digits 08 "$work/archive.dat" > /dev/null
check "names with --digits 08" "00000001.png 00000002.png 00000003.png" \
  "$(cd "$work/args" && echo *)"
rm -rf "$work/args" && mkdir "$work/args"
"${cli[@]}" -q -o "$work/args" --no-fixed-length --prefix= "$work/archive.dat" > /dev/null
check "names with an empty prefix after =" "1.png 2.png 3.png" "$(cd "$work/args" && echo *)"

# A listing is a filter: once its reader has gone it ends at once and quietly (by SIGPIPE on
# POSIX, with its status 141 on Windows).
many=$work/many-streams.dat
for _ in $(seq 3000); do cat "${pngs[0]}"; done > "$many"
"${cli[@]}" --list "$many" 2> "$work/err" | head -n 1 > /dev/null
check "status of a listing whose reader has gone" 141 "${PIPESTATUS[0]}"
check "message of a listing whose reader has gone" "" "$(cat "$work/err")"

if [ "$windows" = 0 ]; then
  # A folder where nothing can be created: /proc refuses a new name with ENOENT, a path
  # not found, which is no file that is missing.
  if [ -e /proc/self ]; then
    err=$("${cli[@]}" -q -o /proc "$work/archive.dat" 2>&1 >/dev/null)
    check "message of a folder where nothing can be created" \
      "resource-delver-cli: /proc/000001.png: Invalid filename." "$err"
  fi

  # Over the file-size limit the write fails with its code; the file is dropped and the
  # files before it stay.
  rm -rf "$work/limit" && mkdir "$work/limit"
  { cat "${pngs[0]}"; printf '\211PNG'; head -c 20000 /dev/zero; printf 'END\256crc'; } \
    > "$work/limit.dat"
  err=$(ulimit -f 8; "${cli[@]}" -q -o "$work/limit" "$work/limit.dat" 2>&1 >/dev/null); rc=$?
  check "exit code over the file-size limit" 1 "$rc"
  check "message over the file-size limit" \
    "resource-delver-cli: $work/limit/000002.png: I/O error 27." "$err"
  check "files left over the file-size limit" "000001.png" "$(cd "$work/limit" && echo *)"

  # A closed pipe on standard output: the result cannot be printed, which is a failure
  # with its message, as a full disk is (the pipe has no reader before the program starts).
  mkfifo "$work/pipe"
  exec 3<> "$work/pipe" 4> "$work/pipe"
  exec 3<&-
  err=$("${cli[@]}" -q -o "$work/out" "$work/archive.dat" 2>&1 >&4); rc=$?
  exec 4>&-
  check "exit code on a closed pipe" 1 "$rc"
  check "message on a closed pipe" \
    "resource-delver-cli: standard output: The pipe's reader has gone (I/O error 32)." "$err"

  # A listing that cannot be written for another reason than a reader gone (above) fails
  # with its line.
  if [ -w /dev/full ]; then
    err=$("${cli[@]}" --list "$many" 2>&1 > /dev/full); rc=$?
    check "a listing on a full disk" \
      "1 resource-delver-cli: standard output: The listing cannot be written." "$rc $err"
  fi

  # On a terminal the progress line keeps its width from the first drawing to the last.
  if command -v script > /dev/null; then
    { head -c 3000000 /dev/zero; cat "${pngs[1]}"; } > "$work/progress.dat"
    printf -v command '%q ' "${cli[@]}" -o "$work/out" "$work/progress.dat"
    widths=$(script -qfc "$command" /dev/null 2> /dev/null | tr '\r' '\n' | grep '\]' |
             sed 's/\x1b\[K//' | awk '{ print length($0) }' | sort -u | tr '\n' ' ')
    [[ $widths =~ ^[0-9]+\ $ ]] ||
      { echo "FAIL: the progress line changed its width: [$widths]"; failures=$((failures + 1)); }
  fi

  # A block device has no folder of its own: without -o nothing is written. Only where this
  # machine lets a test attach a loop device. The prefix of this run's own tells its files
  # from any others, and a program that writes them anyway has them removed.
  if device=$(losetup --find --show "$work/archive.dat" 2> /dev/null); then
    beside="$(dirname "$device")/rd-test-$$-"
    err=$("${cli[@]}" -q --prefix "rd-test-$$-" "$device" 2>&1 >/dev/null); rc=$?
    check "exit code of a device without -o" 1 "$rc"
    check "message of a device without -o" \
      "resource-delver-cli: $device: A device needs an output folder (-o)." "$err"
    check "files beside a device" "" "$(ls "$beside"* 2> /dev/null)"
    rm -f "$beside"*
    rm -rf "$work/device" && mkdir "$work/device"
    out=$("${cli[@]}" -q -o "$work/device" "$device"); rc=$?
    losetup -d "$device"
    check "a device with -o" "0 3 PNG Files extracted." "$rc $out"
  fi
fi

check "version" "resource-delver-cli 0.95" "$("${cli[@]}" --version)"
"${cli[@]}" --help | grep -q "Usage:"
check "help" 0 "$?"
check "lines of --help wider than 79 columns" "" \
  "$("${cli[@]}" --help | tr -d '\r' | awk 'length($0) > 79')"

# Stopped part way through many images by SIGINT or SIGTERM: every file left is whole, none
# is left half written under a temporary name, and the program ends by the signal. Where the
# emulator cannot deliver a signal to the program, RD_TEST_SKIP_STOP_SIGNALS says why and
# these checks are left out.
unit=$work/unit.dat
{ cat "${pngs[0]}"; printf 'between images'; } > "$unit"
for _ in $(seq 17); do cat "$unit" "$unit" > "$unit.2" && mv "$unit.2" "$unit"; done
# Waits until the run has written 100 files into $work/many.
await_files() {
  for _ in $(seq 200); do
    [ -e "$work/many/000100.png" ] && break
    sleep 0.05
  done
}
# Under Wine SIGINT is Ctrl+C, and SIGTERM ends the program at once, as it would end any.
signals=(INT TERM)
[ "$windows" = 1 ] && signals=(INT)
[ -n "${RD_TEST_SKIP_STOP_SIGNALS:-}" ] && signals=()
for signal in "${signals[@]}"; do
  rm -rf "$work/many" && mkdir "$work/many"
  "${cli[@]}" -q -o "$work/many" "$unit" > "$work/out.txt" 2> "$work/err" &
  pid=$!
  await_files
  kill -s "$signal" "$pid"
  wait "$pid"; rc=$?
  expected=$([ "$signal" = INT ] && echo 130 || echo 143)
  check "exit code when stopped by SIG$signal" "$expected" "$rc"
  written=$(find "$work/many" -name '*.png' | wc -l)
  check "message when stopped by SIG$signal" "Run stopped: $written PNG Files extracted." \
    "$(cat "$work/out.txt")"
  [ "$written" -ge 100 ] && [ "$written" -lt 131072 ] ||
    { echo "FAIL: SIG$signal did not stop the run part way ($written files)"; failures=$((failures + 1)); }
  check "files not whole after SIG$signal" "" \
    "$(find "$work/many" -name '*.png' ! -size "$(stat -c %s "${pngs[0]}")c")"
  check "temporary files after SIG$signal" "" "$(find "$work/many" -name '*.part')"
done

# A stopped listing keeps its standard output to the table: the stop is told on stderr. The
# table goes into a pipe read only after a second, so the listing is still under way when
# the signal comes.
if [ "$windows" = 0 ] && [ ${#signals[@]} -gt 0 ]; then
  rm -f "$work/fifo" && mkfifo "$work/fifo"
  { sleep 1; cat; } < "$work/fifo" > "$work/list.txt" &
  reader=$!
  "${cli[@]}" --list "$unit" > "$work/fifo" 2> "$work/err" &
  pid=$!
  sleep 0.3
  # On a loaded machine (or under a sanitizer) the program may not have reached its handler
  # yet: the signal waits for SIGINT to be caught (bit 2 of the mask, from the right).
  for _ in $(seq 200); do
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$pid/status" 2> /dev/null)
    [ -n "$mask" ] && (( (16#$mask >> 1) & 1 )) && break
    sleep 0.05
  done
  kill -s INT "$pid"
  wait "$pid"; rc=$?
  wait "$reader"
  check "exit code of a listing stopped by SIGINT" 130 "$rc"
  check "what a stopped listing says on stderr" "resource-delver-cli: Run stopped." \
    "$(cat "$work/err")"
  check "lines of a stopped listing that are not rows" "" \
    "$(tail -n +2 "$work/list.txt" | grep -v "^[0-9]*"$'\t'"[0-9]*\.png"$'\t')"
  [ "$(wc -l < "$work/list.txt")" -gt 100 ] ||
    { echo "FAIL: the stopped listing printed no rows"; failures=$((failures + 1)); }
fi

# Ctrl+C in a terminal signals the whole foreground group: a shell script that ran the
# program stops with it instead of going on to its next line. The script runs in a group of
# its own, with SIGINT not ignored (as a background command's is).
if [ "$windows" = 0 ] && [ ${#signals[@]} -gt 0 ]; then
  rm -rf "$work/many" && mkdir "$work/many"
  # shellcheck disable=SC2016
  setsid env --default-signal=INT bash -c '"$@" -q -o "$0/many" "$0/unit.dat" > /dev/null; echo next' \
    "$work" "${cli[@]}" > "$work/script.txt" 2>&1 &
  pid=$!
  await_files
  kill -s INT -- "-$pid"
  wait "$pid"; rc=$?
  check "exit code of a script stopped by SIGINT" 130 "$rc"
  check "what a script stopped by SIGINT printed" "" "$(cat "$work/script.txt")"
fi
[ -n "${RD_TEST_SKIP_STOP_SIGNALS:-}" ] &&
  echo "skipped the stop-signal checks: $RD_TEST_SKIP_STOP_SIGNALS"

# --names entry over a tar.gz made by tar itself: pax and GNU long names, and names that would
# leave the output folder or that the system refuses, each made safe inside it.
long=$(printf 'deep%.0s' {1..30})
mkdir -p "$work/tree/icons" "$work/tree/$long" "$work/named"
cp "${pngs[0]}" "$work/tree/icons/red.png"
cp "${pngs[1]}" "$work/tree/$long/gradient.png"
cp "${pngs[2]}" "$work/tree/up.png"
cp "${pngs[0]}" "$work/tree/root.png"
cp "${pngs[1]}" "$work/tree/"$'a\nb.png'
cp "${pngs[2]}" "$work/tree/CON.png"
for format in pax gnu; do
  (cd "$work/tree" && tar -P --format=$format -czf "../names-$format.tar.gz" \
    --transform 's,^up.png$,../x.png,;s,^root.png$,/etc/x.png,' \
    icons/red.png "$long/gradient.png" up.png root.png $'a\nb.png' CON.png)
  rm -rf "$work/named" && mkdir "$work/named"
  out=$("${cli[@]}" -q --inflate --names entry -o "$work/named" "$work/names-$format.tar.gz"); rc=$?
  check "exit code of --names entry over a $format tar" 0 "$rc"
  con=CON.png
  [ "$windows" = 1 ] && con=_CON.png
  check "files written by name from a $format tar" \
    "$(printf '%s\n' "./$con" ./a_b.png "./$long/gradient.png" ./etc/x.png ./icons/red.png ./x.png)" \
    "$(cd "$work/named" && find . -type f | LC_ALL=C sort)"
  cmp -s "${pngs[1]}" "$work/named/$long/gradient.png" ||
    { echo "FAIL: the long-named member differs"; failures=$((failures + 1)); }
  [ -e "$work/x.png" ] && { echo "FAIL: ../x.png was written outside"; failures=$((failures + 1)); }
  out=$("${cli[@]}" --list --inflate --names entry "$work/names-$format.tar.gz" | cut -f2,10 | sed -n 4p)
  check "the listing of a $format tar names the file written and the member" \
    "x.png"$'\t'"tar member ../x.png" "${out%% at *}"
done

# Base64 text (coreutils' base64): a data URI in an HTML page and a mail's 76-column CR LF
# lines give the fixtures byte for byte with --base64, and nothing without it.
mkdir "$work/b64" "$work/b64.out"
{
  printf '<html><img src="data:image/png;base64,'
  base64 -w 0 "${pngs[0]}"
  printf '"></html>\nContent-Transfer-Encoding: base64\r\n\r\n'
  base64 -w 76 "${pngs[1]}" | sed 's/$/\r/'
  printf '\r\n--boundary--\r\n'
} > "$work/b64/page.eml"
check "base64 text without --base64" "0 PNG Files extracted." "$("${cli[@]}" -q -o "$work/b64.out" "$work/b64/page.eml")"
out=$("${cli[@]}" -q --base64 -o "$work/b64.out" "$work/b64/page.eml" 2> "$work/err")
check "base64 text with --base64" "2 PNG Files extracted." "$out"
cmp -s "${pngs[0]}" "$work/b64.out/000001.png" && cmp -s "${pngs[1]}" "$work/b64.out/000002.png" ||
  { echo "FAIL: the images of base64 text differ"; failures=$((failures + 1)); }
check "where base64 text lies" "base64 at 0x26" \
  "$("${cli[@]}" --list --base64 "$work/b64/page.eml" | cut -f10 | sed -n 2p)"

[ "$failures" -eq 0 ] && echo "all command-line checks passed"
exit $((failures > 0))
