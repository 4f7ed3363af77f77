#!/usr/bin/env bash
# The benchmark: builds its inputs, then measures side by side in one run
#   - scanning 1 GB against `dd bs=10M` and against plain 10,000,000-byte reads of it, on a
#     file written in many pieces and on the same bytes written in one write (whose pages
#     the system holds in larger blocks, so they read faster), in the page cache and cold,
#   - extracting 20,000 small streams against tar -x writing the same 20,000 files, in turns,
#   - running again into a folder holding the run's names, against a fresh folder and against
#     tar -x over its own output, on the 1 GB file and on a tar of the system's icons,
#   - both against foremost -t png and scalpel, where installed,
#   - peak resident memory of the 1 GB scan, and of extracting one stream of 500 MiB,
#   - the desktop window's Start command (under Xvfb) against the command line on 20,000 streams.
#   - --list and --whole-images against the default run, on the 1 GB file and on 20,000 streams,
#     and --repair-headers on the 1 GB file.
#   - --inflate on a zip of the icon themes' PNGs against unzip, on a .tar.bz2 of them against
#     tar -xjf, on the 1 GB file against the default run, and the peak memory of zlib bombs;
#     --inflate-raw on the 1 GB file against the default run and against the cost of probing
#     every offset with zlib.
#   - --base64 on the 1 GB file against the default run.
#   - --whole-images and --skip-duplicates on hostile inputs (bench/make_inputs.cc --chains and
#     --collisions) of 16 MiB against the same of 1 MiB, and a stop (SIGINT) during the first.
# A scan and what it is compared with run in turns (bench/pairs.cc), PAIRS times (default
# 10), and the ratio is the median of the pairs' ratios: both then meet the same load of the
# machine, which best times measured apart do not.
# Usage: run.sh BUILD_DIR WORK_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)/bin
mkdir -p "$2"
work=$(cd "$2" && pwd)
cd "$work"
cli=$bin/resource-delver-cli
timeit=$bin/timeit
pairs=$bin/pairs
count=${PAIRS:-10}

[ -f big.bin ] && [ -f small.bin ] || { echo "making inputs in $work"; "$bin/make_inputs" .; }
# The same gigabyte in one write call.
[ -f big-one-write.bin ] ||
  dd if=big.bin of=big-one-write.bin bs=1000000000 count=1 iflag=fullblock status=none
cat big.bin big-one-write.bin small.bin > /dev/null  # into the page cache

row() { printf '%-44s %10s %10s   %s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

# Dropping the page cache before each run needs root; without it the cold rows are left out.
cold=""
if [ -w /proc/sys/vm/drop_caches ]; then
  cold="sync && echo 3 > /proc/sys/vm/drop_caches"
fi

row "measurement (median of $count pairs)" "seconds" "peak KiB" "against"
scan_prep="rm -rf big.out && mkdir big.out"
for input in big.bin big-one-write.bin; do
  name=$([ $input = big.bin ] && echo "written in pieces" || echo "written in one write")
  read -r r_dd t_scan t_dd m_scan < <("$pairs" "$count" "$scan_prep" "" -- \
    "$cli" -q -o big.out $input -- dd if=$input of=/dev/null bs=10M status=none)
  [ "$(ls big.out | wc -l)" -eq 300 ] || echo "  (expected 300 files, found $(ls big.out | wc -l))"
  read -r r_read _ t_read _ < <("$pairs" "$count" "$scan_prep" "" -- \
    "$cli" -q -o big.out $input -- "$bin/read_loop" $input)
  row "1 GB $name: dd bs=10M" "$t_dd" "-"
  row "  plain 10,000,000-byte reads" "$t_read" "-"
  row "  resource-delver-cli (300 images)" "$t_scan" "$m_scan" \
    "${r_dd}x of dd (goal <= 1.1x), ${r_read}x of the reads; $((m_scan / 1024)) MiB (goal <= 16)"
  [ $input = big.bin ] && t_big=$t_scan
  if [ -n "$cold" ]; then
    read -r r_cold t_cold t_dd_cold _ < <("$pairs" "$count" "$scan_prep && $cold" "$cold" -- \
      "$cli" -q -o big.out $input -- dd if=$input of=/dev/null bs=10M status=none)
    row "  cold: dd bs=10M" "$t_dd_cold" "-"
    row "  cold: resource-delver-cli" "$t_cold" "-" "${r_cold}x of dd (goal <= 1.05x)"
  fi
done
[ -n "$cold" ] || echo "  (no cold-cache rows: dropping the page cache needs root)"
t_scan=$t_big
cat big.bin small.bin > /dev/null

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
small_prep="rm -rf small.out tar.out && mkdir small.out tar.out"
read -r r_tar t_small t_tar _ < <("$pairs" "$count" "$small_prep" "$small_prep" -- \
  "$cli" -q -o small.out small.bin -- tar -xf small.tar -C tar.out)
row "tar -x of the 20,000 files" "$t_tar" "-"
row "resource-delver-cli on 20,000 streams" "$t_small" "-" "${r_tar}x of tar -x (goal <= 1.2x)"
[ "$(ls small.out | wc -l)" -eq 20000 ] || echo "  (expected 20000 files, found $(ls small.out | wc -l))"

# Running again into a folder that already holds the run's names (every file replaces an
# older one) against the same run into a fresh folder, and against tar -x over its own
# earlier output: the 1 GB file and a tar of the PNG files of the system's icon themes. The
# older files are those of the run before, as when a user runs twice; "on the disk" rows
# sync them first, as when the first run was long ago.
if [ ! -f icons.tar ]; then
  (cd / && find usr/share/icons -name '*.png' -type f | sort | tar -cf "$work/icons.tar" -T -) ||
    rm -f icons.tar
fi
again() {  # again LABEL INPUT: the rows of one input
  local label=$1 input=$2 fresh="rm -rf again.out && mkdir again.out"
  rm -rf again.over && mkdir again.over && "$cli" -q -o again.over "$input" > /dev/null
  read -r r_again t_again t_fresh _ < <("$pairs" "$count" "" "$fresh" -- \
    "$cli" -q -o again.over "$input" -- "$cli" -q -o again.out "$input")
  row "$label into a fresh folder" "$t_fresh" "-"
  row "  into a folder holding its names" "$t_again" "-" "${r_again}x of a fresh folder (goal <= 1.5x)"
  read -r r_synced t_synced _ _ < <("$pairs" "$count" "sync" "$fresh" -- \
    "$cli" -q -o again.over "$input" -- "$cli" -q -o again.out "$input")
  row "  into it, its older files on the disk" "$t_synced" "-" "${r_synced}x of a fresh folder"
  rm -rf again.out
}
again "resource-delver-cli, 1 GB file," big.bin
if [ -f icons.tar ]; then
  again "resource-delver-cli, icons.tar ($(tar -tf icons.tar | wc -l) PNGs)," icons.tar
  rm -rf tar.over && mkdir tar.over && tar -xf icons.tar -C tar.over
  tar_fresh="rm -rf tar.out && mkdir tar.out"
  read -r r_tar_again t_tar_again t_tar_fresh _ < <("$pairs" "$count" "" "$tar_fresh" -- \
    tar -xf icons.tar -C tar.over -- tar -xf icons.tar -C tar.out)
  row "tar -x of icons.tar into a fresh folder" "$t_tar_fresh" "-"
  row "  over its own earlier output" "$t_tar_again" "-" "${r_tar_again}x of a fresh folder"
  read -r r_ours_tar t_ours t_theirs _ < <("$pairs" "$count" "" "" -- \
    "$cli" -q -o again.over icons.tar -- tar -xf icons.tar -C tar.over)
  row "resource-delver-cli over its names, icons.tar" "$t_ours" "-" \
    "${r_ours_tar}x of tar -x over its own output, $t_theirs s (goal <= 1.5x)"
  read -r r_ours_tar t_ours t_theirs _ < <("$pairs" "$count" "sync" "sync" -- \
    "$cli" -q -o again.over icons.tar -- tar -xf icons.tar -C tar.over)
  row "  both over older files on the disk" "$t_ours" "-" \
    "${r_ours_tar}x of tar -x over its own output, $t_theirs s"
  rm -rf tar.over tar.out
fi
rm -rf again.over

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

# The listing and the chunk-walking carve against the default run.
for input in big small; do
  carve_prep="rm -rf carve.out && mkdir carve.out"
  read -r r_list t_list t_default _ < <("$pairs" "$count" "$carve_prep" "$carve_prep" -- \
    "$cli" -q --list $input.bin -- "$cli" -q -o carve.out $input.bin)
  row "resource-delver-cli --list on $input.bin" "$t_list" "-" "${r_list}x of the default run ($t_default s)"
  read -r r_whole t_whole t_default _ < <("$pairs" "$count" "$carve_prep" "$carve_prep" -- \
    "$cli" -q --whole-images -o carve.out $input.bin -- "$cli" -q -o carve.out $input.bin)
  row "resource-delver-cli --whole-images on $input.bin" "$t_whole" "-" \
    "${r_whole}x of the default run ($t_default s) (goal <= 1.2x)"
done
# Looking for scrambled headers as well (its markers searched over the whole input).
read -r r_repair t_repair t_default _ < <("$pairs" "$count" "$carve_prep" "$carve_prep" -- \
  "$cli" -q --repair-headers -o carve.out big.bin -- "$cli" -q -o carve.out big.bin)
row "resource-delver-cli --repair-headers on big.bin" "$t_repair" "-" \
  "${r_repair}x of the default run ($t_default s) (goal <= 1.2x)"
rm -rf carve.out

# Looking inside compressed data: a zip (zip -9) of the PNG files of the system's icon themes
# against unzip into an empty folder, every image unzip gives found byte for byte; the 1 GB
# file, whose only candidates are false ones, against the default run; and the peak memory
# of a zlib bomb (1 GiB of zeros in about 1 MiB) and of the same inside a gzip member.
if [ ! -f icons.zip ]; then
  find /usr/share/icons -name '*.png' -type f | sort | zip -9 -q icons.zip -@ || true
fi
if [ -f icons.zip ]; then
  icons_prep="rm -rf icons.out unzip.out && mkdir icons.out unzip.out"
  read -r r_zip t_zip t_unzip m_zip < <("$pairs" "$count" "$icons_prep" "$icons_prep" -- \
    "$cli" -q --inflate -o icons.out icons.zip -- unzip -o -q icons.zip -d unzip.out)
  eval "$icons_prep"
  "$cli" -q --inflate -o icons.out icons.zip > /dev/null
  unzip -o -q icons.zip -d unzip.out
  missing=$(comm -23 <(find unzip.out -type f -exec sha256sum {} + | cut -c1-64 | sort -u) \
    <(find icons.out -type f -exec sha256sum {} + | cut -c1-64 | sort -u) | wc -l)
  row "unzip -o -q of icons.zip ($(find unzip.out -type f | wc -l) PNGs)" "$t_unzip" "-"
  row "resource-delver-cli --inflate on icons.zip" "$t_zip" "$m_zip" \
    "${r_zip}x of unzip (goal <= 1.5x), $missing of unzip's images missing; $((m_zip / 1024)) MiB (goal <= 32)"
  rm -rf icons.out unzip.out
fi
# The same icons as a .tar.bz2 (bzip2 -9) against tar -xjf into an empty folder, every image
# tar gives found byte for byte.
if [ -f icons.tar ] && [ ! -f icons.tar.bz2 ]; then bzip2 -9 -c icons.tar > icons.tar.bz2; fi
if [ -f icons.tar.bz2 ]; then
  bz_prep="rm -rf icons.out tar.out && mkdir icons.out tar.out"
  read -r r_bz t_bz t_tar_bz m_bz < <("$pairs" "$count" "$bz_prep" "$bz_prep" -- \
    "$cli" -q --inflate -o icons.out icons.tar.bz2 -- tar -xjf icons.tar.bz2 -C tar.out)
  eval "$bz_prep"
  "$cli" -q --inflate -o icons.out icons.tar.bz2 > /dev/null
  tar -xjf icons.tar.bz2 -C tar.out
  missing=$(comm -23 <(find tar.out -type f -exec sha256sum {} + | cut -c1-64 | sort -u) \
    <(find icons.out -type f -exec sha256sum {} + | cut -c1-64 | sort -u) | wc -l)
  row "tar -xjf of icons.tar.bz2 ($(find tar.out -type f | wc -l) PNGs)" "$t_tar_bz" "-"
  row "resource-delver-cli --inflate on icons.tar.bz2" "$t_bz" "$m_bz" \
    "${r_bz}x of tar -xjf, $missing of tar's images missing; $((m_bz / 1024)) MiB (goal <= 32)"
  rm -rf icons.out tar.out
fi
read -r r_inflate t_inflate t_default m_inflate < <("$pairs" "$count" "$scan_prep" "$scan_prep" -- \
  "$cli" -q --inflate -o big.out big.bin -- "$cli" -q -o big.out big.bin)
row "resource-delver-cli --inflate on big.bin" "$t_inflate" "$m_inflate" \
  "${r_inflate}x of the default run ($t_default s) (goal <= 1.3x); $((m_inflate / 1024)) MiB (goal <= 32)"
# --inflate-raw probes every byte: its processor time per GiB (user and system seconds of one
# run, which a loaded machine stretches less than the wall time) against zlib's probe of
# every offset, about 53 ns an offset (57 s of one processor per GiB).
read -r r_raw t_raw t_plain m_raw < <("$pairs" "$count" "$scan_prep" "$scan_prep" -- \
  "$cli" -q --inflate-raw -o big.out big.bin -- "$cli" -q -o big.out big.bin)
rm -rf big.out && mkdir big.out
cpu_raw=$( { TIMEFORMAT='%U %S'; time "$cli" -q --inflate-raw -o big.out big.bin > /dev/null; } 2>&1 |
  awk '{ printf "%.1f", ($1 + $2) * 1073741824 / 1e9 }')
row "resource-delver-cli --inflate-raw on big.bin" "$t_raw" "$m_raw" \
  "${r_raw}x of the default run ($t_plain s); $cpu_raw processor s per GiB, $(ratio "$cpu_raw" 57)x of zlib's probe (goal <= 2x)"
for bomb in bomb nested-bomb; do
  [ -f $bomb.bin ] || "$bin/make_inputs" --$bomb $((1 << 30)) $bomb.bin
  read -r t_bomb m_bomb < <("$timeit" 3 "rm -rf bomb.out && mkdir bomb.out" -- \
    "$cli" -q --inflate -o bomb.out $bomb.bin 2> /dev/null)
  row "resource-delver-cli --inflate on a $bomb" "$t_bomb" "$m_bomb" \
    "$((m_bomb / 1024)) MiB (goal <= 32); ends at the limit, 64 times the input"
done
# An entry compressed as 1,000 zlib streams of 64 KiB one after another, its four images
# joined across them, against the same images in one stream.
for kind in joined joined-one; do
  [ -f $kind.bin ] || "$bin/make_inputs" --$kind $((1000 << 16)) $kind.bin
done
joined_prep="rm -rf bomb.out && mkdir bomb.out"
read -r r_joined t_joined t_one m_joined < <("$pairs" "$count" "$joined_prep" "$joined_prep" -- \
  "$cli" -q --inflate -o bomb.out joined.bin -- "$cli" -q --inflate -o bomb.out joined-one.bin)
row "resource-delver-cli --inflate, 1,000 joined streams" "$t_joined" "$m_joined" \
  "${r_joined}x of the images in one stream ($t_one s); $((m_joined / 1024)) MiB (goal <= 32)"
# Looking for base64 text of PNGs: the 1 GB file, which holds none, against the default run.
read -r r_base64 t_base64 t_default m_base64 < <("$pairs" "$count" "$scan_prep" "$scan_prep" -- \
  "$cli" -q --base64 -o big.out big.bin -- "$cli" -q -o big.out big.bin)
row "resource-delver-cli --base64 on big.bin" "$t_base64" "$m_base64" \
  "${r_base64}x of the default run ($t_default s) (goal <= 1.2x); $((m_base64 / 1024)) MiB"
rm -rf big.out bomb.out

# Hostile inputs: chains that share one long tail with no IEND, and streams that all have one
# length and one CRC-32. In proportion to the size, 16 MiB takes 16 times as long as 1 MiB.
for kind in chains collisions; do
  for size in 1 16; do
    [ -f $kind-$size.bin ] || "$bin/make_inputs" --$kind $((size << 20)) $kind-$size.bin
  done
done
for kind in chains collisions; do
  option=$([ $kind = chains ] && echo --whole-images || echo --skip-duplicates)
  read -r r_hostile t_16 t_1 _ < <("$pairs" "$count" "" "" -- \
    "$cli" -q --list $option $kind-16.bin -- "$cli" -q --list $option $kind-1.bin)
  row "resource-delver-cli --list $option, $kind" "$t_16" "-" \
    "16 MiB in ${r_hostile}x the time of 1 MiB ($t_1 s) (goal <= 20x)"
done
# Hostile headers for --inflate: 16 MiB in at most 20 times the time of 1 MiB, and a SIGTERM
# 0.5 s into the 16 MiB ends the run within 0.5 s.
for kind in gzip lz4 zstd xz zip zlib bzip2 lzma woff2 unity; do
  for size in 1 16; do
    [ -f headers-$kind-$size.bin ] ||
      "$bin/make_inputs" --headers-$kind $((size << 20)) headers-$kind-$size.bin
  done
  # The notices of streams passed over go to standard error, left out here.
  read -r r_hostile t_16 t_1 m_16 < <("$pairs" "$count" "" "" -- \
    sh -c "\"\$0\" -q --list --inflate headers-$kind-16.bin 2> /dev/null" "$cli" -- \
    sh -c "\"\$0\" -q --list --inflate headers-$kind-1.bin 2> /dev/null" "$cli")
  "$cli" -q --list --inflate headers-$kind-16.bin > /dev/null 2>&1 &
  pid=$!
  sleep 0.5
  asked=$(date +%s.%N)
  kill -TERM $pid 2> /dev/null || true
  wait $pid 2> /dev/null || true
  stop=$(awk -v a="$asked" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
  row "resource-delver-cli --list --inflate, $kind headers" "$t_16" "$m_16" \
    "16 MiB in ${r_hostile}x the time of 1 MiB ($t_1 s) (goal <= 20x); SIGTERM 0.5 s in ends it in $stop s (goal <= 0.5)"
done
# The window program closed 0.2 s into a run with Look Inside Compressed Data over each of
# the hostile inputs: how long it outlives its last window (median of 3).
if [ -x "$bin/gui_bench" ] && command -v xvfb-run > /dev/null; then
  for kind in gzip lz4 zstd xz zip zlib; do
    rm -rf close && mkdir close && ln headers-$kind-16.bin close/
    closes=()
    for _ in 1 2 3; do
      closes+=("$(QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
        "$bin/gui_bench" --close close/headers-$kind-16.bin 0.2 2> /dev/null || echo ended)")
    done
    row "the window closed during Look Inside, $kind headers" \
      "$(printf '%s\n' "${closes[@]}" | sort -n | sed -n 2p)" "-" \
      "seconds from the close to the program's end, median of 3 (goal <= 1)"
  done
  rm -rf close
fi
# A stop: SIGINT 0.1 s into the carve of the 16 MiB chains, and how long the program then lives.
stops=()
for _ in 1 2 3 4 5; do
  "$cli" -q --list --whole-images chains-16.bin > /dev/null 2>&1 &
  pid=$!
  sleep 0.1
  asked=$(date +%s.%N)
  kill -INT $pid 2> /dev/null || true
  wait $pid 2> /dev/null || true
  stops+=("$(awk -v a="$asked" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')")
done
row "a stop during --whole-images, chains" "$(printf '%s\n' "${stops[@]}" | sort -n | sed -n 3p)" "-" \
  "seconds from SIGINT to the end, median of 5 (goal <= 0.5)"

if [ -x "$bin/results_bench" ] && command -v xvfb-run > /dev/null; then
  # The Results window over 20,000 and over 200,000 real images (made once in results.images:
  # 20,000 files, the rows past them hard links to those).
  for count in 20000 200000; do
    declare -A results=()
    shown=$(printf "%'d" "$count" 2> /dev/null || echo "$count")
    while read -r key a b; do results[$key]="$a${b:+ $b}"; done < <(QT_QPA_PLATFORM=xcb \
      xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/results_bench" results.images "$count" 2> /dev/null)
    row "Results window, $shown images: first screen" "${results[first_screen]}" "-" \
      "goal <= 0.5 s; its thumbnails drawn at ${results[screen_thumbnails]} s"
    for view in grid table; do
      read -r cpu wall <<< "${results[${view}_frame]}"
      row "Results window, $shown images: scrolling the $view" "-" "-" \
        "longest frame ${cpu} ms on a core, ${wall} ms on the clock (goal <= 16)"
    done
    for view in grid table; do
      read -r cpu wall <<< "${results[${view}_follow]}"
      row "Results window, $shown images: a run's rows coming (${view})" "-" "-" \
        "longest frame ${cpu} ms on a core, ${wall} ms on the clock (goal <= 16)"
    done
    row "Results window, $shown images: a sort" "${results[sort]}" "-" "goal <= 0.5 s"
    row "Results window, $shown images: a change of filter" "${results[filter]}" "-" "goal <= 0.5 s"
    row "Results window, $shown images: memory growth" "-" \
      "$(awk -v m="${results[memory_growth]}" 'BEGIN { printf "%d", m * 1024 }')" \
      "${results[memory_growth]} MiB (goal <= 150)"
  done
  declare -A hostile
  while read -r key value; do hostile[$key]=$value; done < <(QT_QPA_PLATFORM=offscreen \
    "$bin/results_bench" --hostile hostile.images 2> /dev/null)
  row "Results window: thumbnail in 14 MB of zTXt" "${hostile[text_chunks]}" "-" \
    "the text chunks are passed over, not inflated"
  row "Results window: 1920x1920 16-bit RGBA decode" "-" \
    "$(awk -v m="${hostile[deep_peak]}" 'BEGIN { printf "%d", m * 1024 }')" \
    "peak ${hostile[deep_peak]} MiB (bound 16 MiB a decode)"
  rm -rf hostile.images
  # 100 images of 8192 x 8192 (RGBA 8 and 16 bit, palette, grey), made once in large.images.
  declare -A large
  while read -r key value; do large[$key]=$value; done < <(QT_QPA_PLATFORM=offscreen \
    "$bin/results_bench" --large large.images 100 2> /dev/null)
  row "Results window: 100 images of 8192x8192, all thumbnails" "${large[large_thumbnails]}" \
    "$(awk -v m="${large[large_peak]}" 'BEGIN { printf "%d", m * 1024 }')" \
    "$(awk -v t="${large[large_thumbnails]}" -v p="${large[large_megapixels]}" -v a="${large[libpng_alone]}" \
      'BEGIN { printf "%.2f s per 100 MP (goal <= 2), libpng alone %.2f s per 100 MP on one core", t * 100 / p, a * 100 / p }'); peak ${large[large_peak]} MiB (goal <= 150)"
  row "Results window: preview of an 8192x8192 image" "${large[preview]}" "-" "goal <= 1 s"

  rm -rf gui && mkdir gui && cp small.bin gui/
  read -r r_open t_open t_closed < <(QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$bin/results_bench" --run gui/small.bin 5 2> /dev/null)
  row "the Start command, Results window open" "$t_open" "-" \
    "${r_open}x of the run with it closed, $t_closed s (goal <= 1.3x)"
  rm -rf gui
fi
