#!/usr/bin/env bash
# Draws the program's art: the 540x100 banner (8-bit palette BMP) with the program's name in
# its lower right corner, drawn with ImageMagick; and, from the hand-written icon.svg, the
# 32x32 program icon (256-colour ICO, and PNG for the window) and the desktop icons in
# icons/ at the sizes of the hicolor theme. Run it after changing the pictures and commit what
# it writes.
set -euo pipefail
cd "$(dirname "$0")"
source ../scripts/lib.sh
need "${art_packages[@]}"
font=DejaVu-Sans-Bold

# Banner: a dusk gradient with faint strata, a row of "ore" crystals, the name at lower right.
convert -size 540x100 gradient:'#1b2a49'-'#3d6e8f' \
  \( -size 540x100 xc:none -fill '#ffffff14' \
     -draw "polygon 0,70 90,58 200,66 330,52 460,61 540,55 540,100 0,100" \
     -fill '#00000022' -draw "polygon 0,84 120,76 260,88 400,79 540,86 540,100 0,100" \) \
  -composite \
  -fill '#f2c14e' -draw "polygon 28,80 40,52 52,80" -draw "polygon 48,84 58,62 68,84" \
  -fill '#e07a5f' -draw "polygon 70,86 84,46 98,86" \
  -fill '#81b29a' -draw "polygon 96,88 106,66 116,88" \
  -font "$font" -pointsize 30 -fill '#00000080' -gravity southeast \
  -annotate +10+10 'Kestro Resource Delver' \
  -fill '#f4f1de' -annotate +12+12 'Kestro Resource Delver' \
  -font DejaVu-Sans -pointsize 11 -fill '#f4f1decc' -annotate +14+46 'PNG stream extractor' \
  -colors 256 -type Palette BMP3:banner.bmp

# Icon: rendered from the SVG, which draws a gem on a dark tile in a 32-pixel grid.
for size in 16 32 48 64 128 256; do
  rsvg-convert -w $size -h $size icon.svg -o icons/$size.png
done
convert icons/32.png -colors 256 -depth 8 PNG8:icon.png
convert icon.png -colors 256 icon.ico
