#!/usr/bin/env bash
# Draws the default album cover (a stylised vinyl record on flat yellow) with ImageMagick.
# The picture is committed; run this only to change it.
set -euo pipefail
out="${1:-$(dirname "$0")/../web/assets/album-cover.jpg}"

grooves=()
for r in 250 285 320 355 390 420; do
  grooves+=(-draw "circle 512,512 $((512 + r)),512")
done

note() { # x y: one eighth note of the record's yellow
  local x=$1 y=$2
  echo "ellipse $x,$y 22,16 0,360 rectangle $((x + 16)),$((y - 86)) $((x + 24)),$y polygon $((x + 16)),$((y - 86)) $((x + 58)),$((y - 60)) $((x + 58)),$((y - 44)) $((x + 24)),$((y - 66))"
}

convert -size 1024x1024 xc:'#F6C945' \
  -fill '#1A2342' -stroke none -draw 'circle 512,512 952,512' \
  -fill none -stroke '#2B3763' -strokewidth 6 "${grooves[@]}" \
  -stroke none -fill '#E2423C' -draw 'circle 512,512 672,512' \
  -fill '#C7322E' -draw 'circle 512,512 600,512' \
  -fill '#E2423C' -draw 'circle 512,512 590,512' \
  -fill '#3ED3E6' -draw 'circle 512,512 548,512' \
  -fill '#1A2342' -draw 'circle 512,512 522,512' \
  -fill '#F6C945' -draw "$(note 300 330)" -draw "$(note 700 760)" -draw "$(note 760 340)" -draw "$(note 250 720)" \
  -strip -interlace Plane -sampling-factor 4:2:0 -quality 86 "$out"
