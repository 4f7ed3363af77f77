#!/usr/bin/env bash
# The benchmark: builds its inputs, then measures side by side in one run
#   - scanning 1 GB (in the page cache) against plain 10,000,000-byte reads of it,
#   - extracting 20,000 small streams against tar -x writing the same 20,000 files,
#   - both against foremost -t png and scalpel, where installed,
#   - peak resident memory of the 1 GB scan, and of extracting one stream of 500 MiB,
#   - the desktop window's Start command (under Xvfb) against the command line on 20,000 streams.
#   - --list and --whole-images against the default run, on the 1 GB file and on 20,000 streams.
# Usage: run.sh BUILD_DIR WORK_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)/bin
mkdir -p "$2"
work=$(cd "$2" && pwd)
cd "$work"
cli=$bin/resource-delver-cli
timeit=$bin/timeit

[ -f big.bin ] && [ -f small.bin ] || { echo "making inputs in $work"; "$bin/make_inputs" .; }
cat big.bin small.bin > /dev/null  # into the page cache

row() { printf '%-44s %10s %10s   %s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

row "measurement" "seconds" "peak KiB" "against"
read -r t_read m_read < <("$timeit" 5 "" -- "$bin/read_loop" big.bin)
row "read 1 GB in 10,000,000-byte reads" "$t_read" "$m_read"
read -r t_scan m_scan < <("$timeit" 5 "rm -rf big.out && mkdir big.out" -- "$cli" -q -o big.out big.bin)
row "resource-delver-cli on 1 GB (300 images)" "$t_scan" "$m_scan" \
  "$(ratio "$t_scan" "$t_read") of the reads (goal <= 1.1x); $((m_scan / 1024)) MiB (goal <= 16)"
[ "$(ls big.out | wc -l)" -eq 300 ] || echo "  (expected 300 files, found $(ls big.out | wc -l))"

if [ ! -f long.bin ]; then
  # One stream of 500 MiB, mostly a hole: its start marker at 0, its end 500 MiB later.
  printf '\211PNG' > long.bin
  truncate -s $((500 * 1024 * 1024 - 7)) long.bin
  printf 'END\256crc' >> long.bin
fi
read -r t_long m_long < <("$timeit" 1 "rm -rf long.out && mkdir long.out" -- "$cli" -q -o long.out long.bin)
row "resource-delver-cli on one 500 MiB stream" "$t_long" "$m_long" "$((m_long / 1024)) MiB (goal <= 16)"
cmp -s long.bin long.out/000001.png || echo "  (the 500 MiB stream came out different)"
rm -rf long.out

if [ ! -f small.tar ]; then
  rm -rf small.ref && mkdir small.ref && "$cli" -q -o small.ref small.bin > /dev/null
  tar -cf small.tar -C small.ref .
fi
read -r t_tar _ < <("$timeit" 3 "rm -rf tar.out && mkdir tar.out" -- tar -xf small.tar -C tar.out)
row "tar -x of the 20,000 files" "$t_tar" "-"
read -r t_small _ < <("$timeit" 3 "rm -rf small.out && mkdir small.out" -- "$cli" -q -o small.out small.bin)
row "resource-delver-cli on 20,000 streams" "$t_small" "-" \
  "$(ratio "$t_small" "$t_tar") of tar -x (goal <= 1.2x)"
[ "$(ls small.out | wc -l)" -eq 20000 ] || echo "  (expected 20000 files, found $(ls small.out | wc -l))"

if command -v foremost > /dev/null; then
  for input in big small; do
    read -r t _ < <("$timeit" 1 "rm -rf fm.out" -- foremost -Q -t png -i $input.bin -o fm.out)
    ours=$([ $input = big ] && echo "$t_scan" || echo "$t_small")
    row "foremost -t png on $input.bin" "$t" "-" \
      "ours is $(ratio "$t" "$ours") faster (goal >= 5x); found $(ls fm.out/png 2>/dev/null | wc -l)"
  done
fi
if command -v scalpel > /dev/null; then
  printf 'png\ty\t20000000\t\\x89PNG\t\\x45\\x4e\\x44\\xae\\x42\\x60\\x82\n' > scalpel.conf
  for input in big small; do
    read -r t _ < <("$timeit" 1 "rm -rf sc.out" -- scalpel -c scalpel.conf -o sc.out $input.bin)
    ours=$([ $input = big ] && echo "$t_scan" || echo "$t_small")
    found=$(find sc.out -name '*.png' | wc -l)
    row "scalpel on $input.bin" "$t" "-" "ours is $(ratio "$t" "$ours") faster (goal >= 5x); found $found"
  done
fi

if [ -x "$bin/gui_bench" ] && command -v xvfb-run > /dev/null; then
  rm -rf gui && mkdir gui && cp small.bin gui/
  t_gui=$(QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$bin/gui_bench" gui/small.bin 5 2> /dev/null)
  read -r t_beside _ < <("$timeit" 5 "rm -f gui/*.png" -- "$cli" -q gui/small.bin)
  row "resource-delver-cli, files beside the input" "$t_beside" "-"
  row "the window's Start command (Xvfb)" "$t_gui" "-" \
    "$(ratio "$t_gui" "$t_beside") of the command line (goal <= 1.3x)"
fi

# The listing and the chunk-walking carve against the default run, from alternating runs
# (the median of five pairs' ratios).
# pair_ratio TIMEIT PAIRS PREP "A..." "B...": runs A and B one after the other PAIRS times,
# each after the shell command PREP, and prints the median of B's time over A's and the
# median times of A and B: "1.02 0.512 0.522". A and B are split into words.
pair_ratio() {
  local timeit=$1 pairs=$2 prep=$3 a=$4 b=$5 i ta tb
  local ratios=() as=() bs=()
  for ((i = 0; i < pairs; i++)); do
    # shellcheck disable=SC2086
    read -r ta _ < <("$timeit" 1 "$prep" -- $a)
    # shellcheck disable=SC2086
    read -r tb _ < <("$timeit" 1 "$prep" -- $b)
    ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", b / a }')")
    as+=("$ta")
    bs+=("$tb")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  printf '%.3f %s %s\n' "$(median "${ratios[@]}")" "$(median "${as[@]}")" "$(median "${bs[@]}")"
}
for input in big small; do
  read -r r_list t_default t_list < <(pair_ratio "$timeit" 5 "rm -rf carve.out && mkdir carve.out" \
    "$cli -q -o carve.out $input.bin" "$cli -q --list $input.bin")
  row "resource-delver-cli --list on $input.bin" "$t_list" "-" "${r_list}x of the default run ($t_default s)"
  read -r r_whole t_default t_whole < <(pair_ratio "$timeit" 5 "rm -rf carve.out && mkdir carve.out" \
    "$cli -q -o carve.out $input.bin" "$cli -q --whole-images -o carve.out $input.bin")
  row "resource-delver-cli --whole-images on $input.bin" "$t_whole" "-" \
    "${r_whole}x of the default run ($t_default s) (goal <= 1.2x)"
done
rm -rf carve.out
