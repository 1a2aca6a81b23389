#!/usr/bin/env bash
# Draws the nine pictures of Resources/ with ImageMagick (convert). Run from anywhere; writes into
# the folder of this script. The output is committed beside it.
#
# Geometry the drawing code relies on:
#   Normal.png, Selected.png  16 x 20   row tiles of the list (repeated every 16 pixels)
#   left.jpg, right.jpg        4 x 24   the title bar's ends
#   bar.jpg                   10 x 24   the title bar's fill
#   objects.jpg, objectsmo.jpg 66 x 24  the buttons, drawn at x = 4 of the bar: close under bar
#                                       x 6..22, roll up under 32..42, unroll under 53..66
#   Splash.png               500 x 300  the About window's background
#   dockitem.png             128 x 128  the application's icon
set -euo pipefail
cd "$(dirname "$0")"
export MAGICK_TIME_LIMIT=60
strip=(-strip -depth 8 -define png:exclude-chunks=date,time)
font=DejaVu-Sans-Bold

# An open arc over the top, from 215 to 325 degrees, as short lines: wave CX CY R
wave() {
  awk -v cx="$1" -v cy="$2" -v r="$3" 'BEGIN {
    k = 3.14159265 / 180
    for (a = 215; a < 325; a += 5)
      printf "line %.1f,%.1f %.1f,%.1f ", cx + r * cos(a * k), cy + r * sin(a * k), cx + r * cos((a + 5) * k), cy + r * sin((a + 5) * k)
  }'
}

# Title bar: a dark band, lighter at the top, as the window's near-black frame.
bar_gradient="gradient:#3a3a3a-#121212"
convert -size 10x24 "$bar_gradient" -fill '#4a4a4a' -draw 'line 0,0 9,0' \
  "${strip[@]}" -type TrueColor -quality 95 bar.jpg
convert -size 4x24 "$bar_gradient" -fill '#4a4a4a' -draw 'line 0,0 3,0' \
  -fill '#5a5a5a' -draw 'line 0,1 0,22' -fill '#2a2a2a' -draw 'point 0,0' \
  "${strip[@]}" -type TrueColor -quality 95 left.jpg
convert -size 4x24 "$bar_gradient" -fill '#4a4a4a' -draw 'line 0,0 3,0' \
  -fill '#060606' -draw 'line 3,1 3,22' -fill '#2a2a2a' -draw 'point 3,0' \
  "${strip[@]}" -type TrueColor -quality 95 right.jpg

# The three buttons (picture coordinates: close centred at x 10, roll up at 33, unroll at 55).
# $1 file, $2 ring colour, $3 close fill, $4 other fill, $5 mark colour
buttons() {
  convert -size 66x24 "$bar_gradient" -fill '#4a4a4a' -draw 'line 0,0 65,0' \
    -stroke "$2" -strokewidth 1 \
    -fill "$3" -draw 'circle 10,11 10,4' \
    -fill "$4" -draw 'circle 33,11 33,5' \
    -fill "$4" -draw 'circle 55,11 55,4' \
    -stroke "$5" -strokewidth 2 \
    -draw 'line 7,8 13,14' -draw 'line 13,8 7,14' \
    -strokewidth 1 -fill "$5" \
    -draw 'polygon 30,13 36,13 33,8' \
    -draw 'polygon 52,9 58,9 55,14' \
    "${strip[@]}" -type TrueColor -quality 95 "$1"
}
buttons objects.jpg '#6a6a6a' '#5a1e1e' '#2c2c2c' '#b0b0b0'
buttons objectsmo.jpg '#e0e0e0' '#d83a3a' '#3d6fb8' '#ffffff'

# Row tiles: light rows so the black cell text reads; the selected one in a clear blue.
convert -size 16x20 gradient:'#f2f2f2'-'#dedede' -fill '#c4c4c4' -draw 'line 0,19 15,19' \
  "${strip[@]}" PNG32:Normal.png
convert -size 16x20 gradient:'#6fa3e8'-'#2f6cc4' -fill '#1f4f99' -draw 'line 0,19 15,19' \
  -fill '#9cc2f2' -draw 'line 0,0 15,0' "${strip[@]}" PNG32:Selected.png

# About window background: near black with radio waves and the name.
convert -size 500x300 radial-gradient:'#262626'-'#050505' \
  -fill none -stroke '#2f4f7a' -strokewidth 3 \
  -draw "$(wave 120 170 30)" -draw "$(wave 120 170 55)" -draw "$(wave 120 170 80)" \
  -stroke none -fill '#6fa3e8' -draw 'circle 120,170 120,161' \
  -fill '#3a3a3a' -draw 'polygon 120,176 104,236 136,236' \
  -font "$font" -pointsize 72 -fill '#000000' -annotate +197+197 'Vellisk' \
  -fill '#f0f0f0' -annotate +194+194 'Vellisk' \
  -font DejaVu-Sans -pointsize 18 -fill '#8a8a8a' -annotate +198+228 'MP3 streaming server' \
  -fill '#3a3a3a' -draw 'rectangle 0,280 499,281' \
  "${strip[@]}" PNG32:Splash.png

# Application icon: a dark rounded tile with a blue mast sending waves; transparent corners.
convert -size 128x128 xc:none \
  -fill '#101010' -stroke '#3a3a3a' -strokewidth 2 -draw 'roundrectangle 4,4 123,123 22,22' \
  -fill none -stroke '#6fa3e8' -strokewidth 5 \
  -draw "$(wave 64 54 22)" -draw "$(wave 64 54 40)" \
  -stroke none -fill '#6fa3e8' -draw 'circle 64,54 64,46' \
  -fill '#d0d0d0' -draw 'polygon 64,58 48,100 80,100' \
  "${strip[@]}" PNG32:dockitem.png
