#!/usr/bin/env bash
# Draws the program's art: the 540x100 banner (8-bit palette BMP) with the program's name in
# its lower right corner and its 1080x200 twin for screens of two device pixels per pixel
# (banner@2x.png), drawn with ImageMagick; and, from the hand-written icon.svg, the
# 32x32 program icon (a 256-colour PNG for the window), the desktop icons in icons/ at the
# sizes of the hicolor theme, and the Windows icon (icon.ico) at every size Windows asks for.
# Run it after changing the pictures and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")"
source ../scripts/lib.sh
need "${art_packages[@]}"
font=DejaVu-Sans-Bold

# banner SCALE FILE [OPTION...]: a dusk gradient with faint strata, a row of "ore" crystals,
# the name at lower right, drawn SCALE times its size (every coordinate and size with it) and
# written to FILE with ImageMagick's OPTIONs.
banner() {
  local s=$1
  # x: a coordinate list scaled, e.g. "0,70 90,58" -> "0,140 180,116" at scale 2.
  x() { local out=() p; for p in $1; do out+=("$((${p%,*} * s)),$((${p#*,} * s))"); done; echo "${out[*]}"; }
  convert -size "$((540 * s))x$((100 * s))" gradient:'#1b2a49'-'#3d6e8f' \
    \( -size "$((540 * s))x$((100 * s))" xc:none -fill '#ffffff14' \
       -draw "polygon $(x '0,70 90,58 200,66 330,52 460,61 540,55 540,100 0,100')" \
       -fill '#00000022' -draw "polygon $(x '0,84 120,76 260,88 400,79 540,86 540,100 0,100')" \) \
    -composite \
    -fill '#f2c14e' -draw "polygon $(x '28,80 40,52 52,80')" -draw "polygon $(x '48,84 58,62 68,84')" \
    -fill '#e07a5f' -draw "polygon $(x '70,86 84,46 98,86')" \
    -fill '#81b29a' -draw "polygon $(x '96,88 106,66 116,88')" \
    -font "$font" -pointsize $((30 * s)) -fill '#00000080' -gravity southeast \
    -annotate "+$((10 * s))+$((10 * s))" 'Kestro Resource Delver' \
    -fill '#f4f1de' -annotate "+$((12 * s))+$((12 * s))" 'Kestro Resource Delver' \
    -font DejaVu-Sans -pointsize $((11 * s)) -fill '#f4f1decc' \
    -annotate "+$((14 * s))+$((46 * s))" 'PNG stream extractor' \
    -colors 256 "${@:3}" "$2"
}
banner 1 BMP3:banner.bmp -type Palette
banner 2 PNG8:banner@2x.png

# Icon: rendered from the SVG, which draws a gem on a dark tile in a 32-pixel grid.
for size in 16 32 48 64 128 256; do
  rsvg-convert -w $size -h $size icon.svg -o icons/$size.png
done
convert icons/32.png -colors 256 -depth 8 PNG8:icon.png

# The Windows icon: every size that Explorer, the taskbar, Alt+Tab and Settings draw at 100%
# to 200% scaling, each 32-bit with alpha (icotool), the 256 px one stored as PNG as Windows
# Vista and later read it. The 32 px entry is icon.png, the window's own picture.
ico=$(mktemp -d)
trap 'rm -rf "$ico"' EXIT
entries=()
for size in 16 20 24 32 40 48 64 256; do
  if [ $size = 32 ]; then
    convert icon.png -define png:exclude-chunks=date,time PNG32:"$ico/$size.png"
  else
    rsvg-convert -w $size -h $size icon.svg -o "$ico/$size.png"
    convert "$ico/$size.png" -define png:exclude-chunks=date,time PNG32:"$ico/$size.png"
  fi
  if [ $size = 256 ]; then entries+=(-r "$ico/$size.png"); else entries+=("$ico/$size.png"); fi
done
icotool -c -b 32 -o icon.ico "${entries[@]}"
