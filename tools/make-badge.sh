#!/usr/bin/env bash
# Draws res/ImageBadge.png, the 156 x 64 badge on the Info page: a rounded navy plate with a green shield tick,
# "FREEWARE" and "100 % offline", on a transparent background. Run by hand after changing the design; the PNG is
# committed, so the build does not need ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../res/ImageBadge.png}
convert -size 156x64 xc:none \
    \( -size 154x62 gradient:'#1f3f8f-#0a1d4f' \
       \( -size 154x62 xc:black -fill white -draw 'roundrectangle 0,0 153,61 10,10' \) \
       -alpha off -compose CopyOpacity -composite \) -geometry +1+1 -compose Over -composite \
    -fill none -stroke '#8fb1ff' -strokewidth 1 -draw 'roundrectangle 3.5,3.5 151.5,59.5 8,8' \
    -stroke none -fill '#2fae4f' -draw 'path "M 14,14 L 34,10 L 54,14 L 54,31 Q 54,46 34,55 Q 14,46 14,31 Z"' \
    -fill none -stroke white -strokewidth 4 -draw 'stroke-linecap round stroke-linejoin round polyline 24,32 31,39 44,24' \
    -stroke none -fill white -font DejaVu-Sans-Bold -pointsize 13 -annotate +61+28 'FREEWARE' \
    -fill '#cfe0ff' -font DejaVu-Sans -pointsize 10.5 -annotate +61+44 '100 %% offline' \
    -fill '#8fb1ff' -font DejaVu-Sans -pointsize 8 -annotate +61+55 'Tarnwick Sigilbox' \
    -strip -define png:color-type=6 -define png:bit-depth=8 "PNG32:$out"
echo "badge written to $out"
