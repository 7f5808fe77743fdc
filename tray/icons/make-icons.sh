#!/usr/bin/env bash
# Draws the status item's icons (64 × 64, 8-bit RGBA PNG) with ImageMagick:
#   dorv-tray.png           a dark rounded square bearing three light rising
#                           bars; opaque over the whole rounded square
#   dorv-tray-symbolic.png  the same shape in one grey with the bars cut out,
#                           for panels that draw icons in their own colour
# Run it again after changing the drawing, then commit both files.
set -euo pipefail
cd "$(dirname "$0")"

size=64 radius=14
ink='#141417' light='#F4F4F1' symbolic='#BEBEBE'
square="roundrectangle 0,0 $((size - 1)),$((size - 1)) $radius,$radius"
bars=(
  "roundrectangle 14,36 23,48 2,2"
  "roundrectangle 28,27 37,48 2,2"
  "roundrectangle 42,16 51,48 2,2"
)
png_out=(-strip -depth 8 -define png:color-type=6 -define png:exclude-chunks=date,time)

bar_draws=()
for bar in "${bars[@]}"; do bar_draws+=(-draw "$bar"); done

convert -size ${size}x${size} xc:none \
  -fill "$ink" -draw "$square" \
  -fill "$light" "${bar_draws[@]}" \
  "${png_out[@]}" dorv-tray.png

# The bars are punched out of the square by drawing them fully transparent.
convert -size ${size}x${size} xc:none \
  -fill "$symbolic" -draw "$square" \
  \( -size ${size}x${size} xc:none -fill white "${bar_draws[@]}" \) \
  -compose DstOut -composite \
  "${png_out[@]}" dorv-tray-symbolic.png
