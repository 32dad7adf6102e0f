#!/usr/bin/env bash
# Draws every image of the installer's skin (skin/res/...) and the program
# icon (resources/quillon.ico) with ImageMagick and the WenQuanYi Micro Hei
# font (Debian packages imagemagick and fonts-wqy-microhei), then gives each
# skin image a palette where that leaves it looking the same (pngquant) and
# re-encodes it losslessly with zopflipng (Debian packages pngquant and
# zopfli). Each image comes
# at three scales, drawn (not resized) at each: NAME.png for 100 %,
# NAME@1.5x.png for 150 % and NAME@2x.png for 200 % displays; the window
# takes the one for its DPI. The output is committed, so a build needs no
# image tools; run this again after changing the design:
#
#   bash scripts/make_skin_images.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
res=$root/skin/res
FONT=${QUILLON_SKIN_FONT:-/usr/share/fonts/truetype/wqy/wqy-microhei.ttc}
[ -f "$FONT" ] || { echo "make_skin_images: font $FONT missing (fonts-wqy-microhei)" >&2; exit 1; }
command -v convert >/dev/null || { echo "make_skin_images: ImageMagick missing" >&2; exit 1; }
command -v zopflipng >/dev/null || { echo "make_skin_images: zopflipng missing (zopfli)" >&2; exit 1; }
command -v pngquant >/dev/null || { echo "make_skin_images: pngquant missing" >&2; exit 1; }

# Brand palette.
BLUE_LIGHT='#3D8BFF'
BLUE_DARK='#1A5CE0'
BLUE_HOT_LIGHT='#5A9CFF'
BLUE_HOT_DARK='#2A6CF0'
BLUE_PUSH_LIGHT='#1F63DB'
BLUE_PUSH_DARK='#1449B8'
TEXT_DARK='#243447'
TEXT_GREY='#7D8899'
LINE='#D5DDE8'

mkdir -p "$res/mainWnd/installBtnAnimate" "$res/common" "$res/MessageBoxWnd"

# The drawing below is in 1x units. At scale S the canvases, offsets and
# font sizes are multiplied by S here, and every -draw goes through the
# affine transform that maps a 1x pixel onto its S x S pixels (centres at
# S x + (S - 1) / 2), so that lines and curves are drawn at full resolution.
# -composite, -resize and -annotate leave an identity transform behind: a
# drawing after them sets "${AFF[@]}" again.
S=1
SUF=""
AFF=()
px() { awk -v v="$1" -v s="$S" 'BEGIN { printf "%d", int(v * s + 0.5) }'; }   # a length in whole pixels
len() { awk -v v="$1" -v s="$S" 'BEGIN { printf "%g", v * s }'; }            # a stroke or font size
sz() { echo "$(px "$1")x$(px "$2")"; }                                      # W H -> canvas size

# Same bytes for the same drawing: no time stamps, 8-bit RGBA. zlib's
# strongest level with adaptive filters: the images ship inside the
# installer (the same pixels 6 % smaller than ImageMagick's default).
PNG_DEFINES=(-define png:compression-level=9 -define png:compression-filter=5
             -define png:compression-strategy=1)
out() {
  local args=("$@") last=$(( $# - 1 ))
  convert "${AFF[@]}" "${args[@]:0:$last}" -depth 8 -strip -define png:exclude-chunks=date,time \
    "${PNG_DEFINES[@]}" "PNG32:${args[$last]}"
}

# A rounded rectangle WxH filled with a vertical gradient, radius R.
pill() { # W H R TOP BOTTOM OUT [extra draw args...]
  local w=$1 h=$2 r=$3 top=$4 bottom=$5 file=$6
  shift 6
  out -size "$(sz "$w" "$h")" gradient:"$top"-"$bottom" \
    \( -size "$(sz "$w" "$h")" xc:black -fill white -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) $r,$r" \) \
    -alpha off -compose CopyOpacity -composite "$@" "$file"
}

# Text centred on an image: IN SIZE COLOUR TEXT OUT [weight]
label_on() {
  local in=$1 size=$2 colour=$3 text=$4 file=$5 stroke=${6:-0}
  out "$in" -font "$FONT" -pointsize "$(len "$size")" -fill "$colour" -stroke "$colour" \
    -strokewidth "$(len "$stroke")" -gravity center -annotate +0+0 "$text" "$file"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

draw_skin() {

# ---------------------------------------------------------------- buttons
# The big install buttons carry their wording: normal, hot, pushed, and a
# disabled look for the custom page's button while a start is checked.
for kind in installBtn:立即安装 experienceBtn:立即体验; do
  name=${kind%%:*}
  text=${kind#*:}
  i=1
  for colours in "$BLUE_LIGHT:$BLUE_DARK" "$BLUE_HOT_LIGHT:$BLUE_HOT_DARK" "$BLUE_PUSH_LIGHT:$BLUE_PUSH_DARK"; do
    pill 200 46 23 "${colours%%:*}" "${colours#*:}" "$tmp/pill.png"
    label_on "$tmp/pill.png" 19 white "$text" "$res/mainWnd/$name$i$SUF.png" 0.6
    i=$((i + 1))
  done
  pill 200 46 23 '#C9D3E1' '#B9C4D4' "$tmp/pill.png"
  label_on "$tmp/pill.png" 19 white "$text" "$res/mainWnd/${name}4$SUF.png" 0.6
done

# Tip window buttons: a blue and a white pill, stretched as nine-patches
# (corner 16,0,16,0) so that any wording fits; the text comes from the skin.
i=1
for colours in "$BLUE_LIGHT:$BLUE_DARK" "$BLUE_HOT_LIGHT:$BLUE_HOT_DARK" "$BLUE_PUSH_LIGHT:$BLUE_PUSH_DARK"; do
  pill 100 32 16 "${colours%%:*}" "${colours#*:}" "$res/MessageBoxWnd/okBtn$i$SUF.png"
  i=$((i + 1))
done
i=1
for style in "white:$LINE" "#F3F7FE:$BLUE_LIGHT" "#E4EDFC:$BLUE_DARK"; do
  out -size "$(sz 100 32)" xc:none -fill "${style%%:*}" -stroke "${style#*:}" -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 98.5,30.5 15.5,15.5" "$res/MessageBoxWnd/cancelBtn$i$SUF.png"
  i=$((i + 1))
done

# Title buttons: white glyphs for the blue title band.
i=1
for back in none '#FFFFFF33' '#FFFFFF55'; do
  out -size "$(sz 24 24)" xc:none -fill "$back" -draw "roundrectangle 0,0 23,23 5,5" \
    -stroke white -strokewidth 1.6 -draw "line 7,12.5 17,12.5" "$res/common/minbtn$i$SUF.png"
  out -size "$(sz 24 24)" xc:none -fill "$back" -draw "roundrectangle 0,0 23,23 5,5" \
    -stroke white -strokewidth 1.6 -fill none -draw "stroke-linejoin round polyline 14,6.5 8.5,12 14,17.5" \
    "$res/mainWnd/backBtn$i$SUF.png"
  i=$((i + 1))
done
i=1
for back in none '#E8484D' '#C8363B'; do
  out -size "$(sz 24 24)" xc:none -fill "$back" -draw "roundrectangle 0,0 23,23 5,5" \
    -stroke white -strokewidth 1.6 -draw "line 7.5,7.5 16.5,16.5" -draw "line 16.5,7.5 7.5,16.5" \
    "$res/common/closebtn$i$SUF.png"
  i=$((i + 1))
done

# Folder button beside the install path: folder glyph and "浏览".
i=1
for style in "white:$LINE:$TEXT_DARK" "#F3F7FE:$BLUE_LIGHT:$BLUE_DARK" "#E4EDFC:$BLUE_DARK:$BLUE_DARK"; do
  IFS=: read -r fill border ink <<<"$style"
  out -size "$(sz 81 32)" xc:none -fill "$fill" -stroke "$border" -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 79.5,30.5 4,4" \
    -stroke none -fill "$ink" -draw "path 'M 15,10 L 20,10 L 22,12 L 31,12 L 31,22 L 15,22 Z'" \
    -fill "$fill" -draw "rectangle 16.5,14 29.5,20.5" \
    -fill "$ink" -font "$FONT" -pointsize "$(len 14)" -annotate "+$(px 37)+$(px 21)" '浏览' \
    "$res/mainWnd/chDirBtn$i$SUF.png"
  i=$((i + 1))
done

# The install path's edit box: normal and hot/focused frames (nine-patch 4).
i=1
for border in "$LINE" "$BLUE_LIGHT"; do
  out -size "$(sz 340 32)" xc:none -fill white -stroke "$border" -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 338.5,30.5 4,4" "$res/mainWnd/editBg$i$SUF.png"
  i=$((i + 1))
done

# Check boxes 14x14: empty, empty hot, ticked, ticked hot.
out -size "$(sz 14 14)" xc:none -fill white -stroke '#AEB8C7' -strokewidth 1 \
  -draw "roundrectangle 0.5,0.5 12.5,12.5 3,3" "$res/mainWnd/Cb1$SUF.png"
out -size "$(sz 14 14)" xc:none -fill white -stroke "$BLUE_LIGHT" -strokewidth 1 \
  -draw "roundrectangle 0.5,0.5 12.5,12.5 3,3" "$res/mainWnd/Cb3$SUF.png"
for pair in "2:$BLUE_DARK" "4:$BLUE_HOT_DARK"; do
  out -size "$(sz 14 14)" xc:none -fill "${pair#*:}" -draw "roundrectangle 0,0 13,13 3,3" \
    -fill none -stroke white -strokewidth 1.7 -draw "stroke-linejoin round polyline 3.2,7.2 5.8,9.8 10.8,4.2" \
    "$res/mainWnd/Cb${pair%%:*}$SUF.png"
done

# Progress bar: track and fill, 520 x 8, rounded ends.
out -size "$(sz 520 8)" xc:none -fill '#E4EAF3' -draw "roundrectangle 0,0 519,7 4,4" "$res/mainWnd/installPrg1$SUF.png"
out -size "$(sz 520 8)" gradient:"$BLUE_LIGHT"-"$BLUE_DARK" -rotate -90 -resize "$(sz 520 8)!" \
  \( -size "$(sz 520 8)" xc:black "${AFF[@]}" -fill white -draw "roundrectangle 0,0 519,7 4,4" \) \
  -alpha off -compose CopyOpacity -composite "$res/mainWnd/installPrg2$SUF.png"

# Finished: a green disc with a white tick, 80 x 80.
out -size "$(sz 80 80)" radial-gradient:'#43D291'-'#1C9E61' \
  \( -size "$(sz 80 80)" xc:black -fill white -draw "circle 39.5,39.5 39.5,1" \) -alpha off -compose CopyOpacity \
  -composite "${AFF[@]}" -compose Over -fill none -stroke white -strokewidth 6 \
  -draw "stroke-linecap round stroke-linejoin round polyline 24,41 35,52 57,29" \
  "$res/mainWnd/finished$SUF.png"

# Warning icon of the existing-installation prompt, 40 x 40.
out -size "$(sz 40 40)" xc:none -fill '#FFA62B' -draw "circle 20,20 20,1" \
  -fill white -draw "roundrectangle 18,9 22,24 2,2" -draw "circle 20,29.5 20,32" \
  "$res/MessageBoxWnd/icoWarn$SUF.png"

# ---------------------------------------------------------------- quill mark
# The product's mark: a white quill on a blue tile, at any size.
quill_path="path 'M 79,13 C 55,17 33,37 27,66 C 42,62 66,45 79,13 Z'"
shaft="line 73,20 20,82"
quill() { # SIZE TILE(yes|no) COLOUR OUT
  # Drawn on a 400-pixel canvas in 100-unit coordinates, then reduced.
  local size=$1 tile=$2 colour=$3 file=$4
  local args=(-size 400x400 xc:none)
  if [ "$tile" = yes ]; then
    args=(-size 400x400 gradient:"$BLUE_LIGHT"-"$BLUE_DARK"
          \( -size 400x400 xc:black -fill white -draw "roundrectangle 0,0 399,399 88,88" \)
          -alpha off -compose CopyOpacity -composite -compose Over)
  fi
  local vein=none
  [ "$tile" = yes ] && vein=$BLUE_DARK
  convert "${args[@]}" -fill "$colour" -stroke none -draw "scale 4,4 $quill_path" \
    -fill none -stroke "$colour" -strokewidth 4 -draw "stroke-linecap round scale 4,4 $shaft" \
    -stroke "$vein" -strokewidth 2 -draw "scale 4,4 line 70,24 40,56" \
    -filter Lanczos -resize "${size}x${size}" -depth 8 -strip "PNG32:$file"
}

# Welcome page logo, 360 x 140: mark, name and line.
quill "$(px 64)" no white "$tmp/mark.png"
out -size "$(sz 360 140)" xc:none "$tmp/mark.png" -geometry "+$(px 78)+$(px 16)" -composite \
  -font "$FONT" -fill white -pointsize "$(len 44)" -annotate "+$(px 150)+$(px 66)" 'Quillon' \
  -fill '#FFFFFFD0' -pointsize "$(len 16)" -gravity north -annotate "+0+$(px 102)" '轻盈书写 · 灵感随行' \
  "$res/mainWnd/logo$SUF.png"

# ---------------------------------------------------------------- backgrounds
# A hairline frame keeps the white windows apart from a white desktop (their
# drop shadow is faint).
FRAME='#00000024'
# -annotate leaves an identity transform behind: the frame sets it again.
FRAME600=("${AFF[@]}" -fill none -stroke "$FRAME" -strokewidth 1 -draw "rectangle 0.5,0.5 599.5,399.5")
# Blue title band of the inner pages with the page title.
band() { # OUT TITLE X
  out -size "$(sz 600 400)" xc:white \
    \( -size "$(sz 45 600)" gradient:"$BLUE_LIGHT"-"$BLUE_DARK" -rotate 90 \) -geometry +0+0 -composite "${AFF[@]}" \
    -fill '#FFFFFF14' -draw "circle 560,-40 560,60" -draw "circle 470,60 470,82" \
    -fill white -font "$FONT" -pointsize "$(len 15)" -annotate "+$(px "$3")+$(px 28)" "$2" "${FRAME600[@]}" "$1"
}
band "$res/mainWnd/bg2$SUF.png" '自定义安装' 44
band "$res/mainWnd/bg3$SUF.png" 'Quillon 安装程序' 16
band "$res/mainWnd/bg4$SUF.png" 'Quillon 安装程序' 16

# Welcome page: a tall blue hero with a soft wave into the white body.
out -size "$(sz 600 400)" xc:white \
  \( -size "$(sz 260 600)" gradient:"$BLUE_LIGHT"-"$BLUE_DARK" -rotate 90 \
     -fill '#FFFFFF12' -draw "circle 540,20 540,170" -draw "circle 70,230 70,330" \
     -fill '#FFFFFF0C' -draw "circle 600,230 600,290" \) -geometry +0+0 -composite "${AFF[@]}" \
  -fill white -stroke none -draw "path 'M 0,236 C 150,270 300,206 450,226 C 520,235 570,250 600,244 L 600,400 L 0,400 Z'" \
  -fill '#FFFFFF20' -draw "path 'M 0,222 C 160,250 320,196 460,214 C 530,223 575,232 600,228 L 600,244 C 570,250 520,235 450,226 C 300,206 150,270 0,236 Z'" \
  -fill '#FFFFFFCC' -font "$FONT" -pointsize "$(len 15)" -annotate "+$(px 16)+$(px 28)" 'Quillon 安装程序' \
  "${FRAME600[@]}" "$res/mainWnd/bg1$SUF.png"

# Tip windows: blue title band of 40 pixels, white body, a hairline frame.
for w in 360 400; do
  out -size "$(sz "$w" 180)" xc:white \
    \( -size "$(sz 40 "$w")" gradient:"$BLUE_LIGHT"-"$BLUE_DARK" -rotate 90 \) -geometry +0+0 -composite "${AFF[@]}" \
    -fill none -stroke "$FRAME" -strokewidth 1 -draw "rectangle 0.5,0.5 $((w - 1)).5,179.5" \
    "$res/MessageBoxWnd/bg$w$SUF.png"
done

# ---------------------------------------------------------------- animation
# 25 frames, 200 x 200: the quill mark in a track ring with a turning arc.
quill "$(px 76)" no "$BLUE_DARK" "$tmp/quill-blue.png"
out -size "$(sz 200 200)" xc:none -fill '#EEF3FB' -draw "circle 100,100 100,30" \
  -fill none -stroke '#E1E8F3' -strokewidth 8 -draw "circle 100,100 100,34" \
  "$tmp/quill-blue.png" -geometry "+$(px 62)+$(px 62)" -composite "$tmp/ring.png"
for i in $(seq 0 24); do
  # The arc is painted as a brush of discs along the circle: ImageMagick 6
  # strokes arcs and polylines with artefacts.
  brush=$(awk -v i="$i" 'BEGIN {
    pi = atan2(0, -1); r = 66; a0 = -90 + i * 14.4
    for (d = 0; d <= 100; d += 0.5) {
      a = (a0 + d) * pi / 180; x = 100 + r * cos(a); y = 100 + r * sin(a)
      printf "circle %.2f,%.2f %.2f,%.2f ", x, y, x + 4, y
    } }')
  out "$tmp/ring.png" -stroke none -fill "$BLUE_LIGHT" -draw "$brush" \
    "$res/mainWnd/installBtnAnimate/$(printf '%03d' "$i")$SUF.png"
done
}

for scale in 1:"" 1.5:@1.5x 2:@2x; do
  S=${scale%%:*}
  SUF=${scale#*:}
  AFF=()
  [ "$S" = 1 ] || AFF=(-affine "$(awk -v s="$S" 'BEGIN { t = (s - 1) / 2; printf "%g,0,0,%g,%g,%g", s, s, t, t }')")
  draw_skin
done

# ---------------------------------------------------------------- smaller files
# The images ship inside the installer, stored in its skin archive as they
# are: every byte of them is in the download.
#
# First a palette: pngquant maps the drawing to at most 256 colours with
# alpha, without dithering. The drawings are flat colours, lines and
# anti-aliased edges, so most need no more; the palette is kept only when no
# pixel's colour (premultiplied by its alpha, as the window draws it) or
# alpha moves by more than PALETTE_TOLERANCE steps of 255. The gradients of
# the backgrounds move further and keep their full colour.
#
# Then zopflipng re-encodes each one with the same pixels in fewer bytes (a
# third fewer than zlib's strongest level): a smaller colour type where the
# pixels allow it (grey, palette with tRNS; the skin's PNG decoder reads every
# type) and a better deflate stream. Only lossless options: the colour under
# a fully transparent pixel stays too. Each result is checked against its
# input, alpha included, before it replaces it.
PALETTE_TOLERANCE=8
# max_difference A B: the largest change of premultiplied colour or alpha
# between two images of the same size, in steps of 255.
max_difference() {
  python3 - "$1" "$2" <<'PY'
import subprocess, sys
a, b = (subprocess.run(["convert", p, "rgba:-"], check=True, capture_output=True).stdout
        for p in sys.argv[1:3])
if len(a) != len(b):
    print(255)
    sys.exit()
worst = 0
for i in range(0, len(a), 4):
    aa, ba = a[i + 3], b[i + 3]
    worst = max(worst, abs(aa - ba),
                *(abs(a[i + c] * aa - b[i + c] * ba) // 255 for c in range(3)))
print(worst)
PY
}
shrink_png() { # FILE
  set -eo pipefail
  local file=$1 dir
  dir=$(mktemp -d)
  if pngquant --quality 95-100 --speed 1 --nofs --strip --output "$dir/palette.png" -- "$file" 2>/dev/null &&
     [ "$(max_difference "$file" "$dir/palette.png")" -le "$PALETTE_TOLERANCE" ]; then
    cat "$dir/palette.png" >"$file"
  fi
  zopflipng -y "$file" "$dir/new.png" >/dev/null
  # No output when zopflipng finds nothing smaller: the input stays.
  if [ -s "$dir/new.png" ]; then
    if ! cmp -s <(convert "$file" rgba:-) <(convert "$dir/new.png" rgba:-); then
      echo "make_skin_images: zopflipng changed the pixels of $file" >&2
      rm -rf "$dir"
      return 1
    fi
    cat "$dir/new.png" >"$file"
  fi
  rm -rf "$dir"
}
export -f shrink_png max_difference
export PALETTE_TOLERANCE
find "$res" -name '*.png' -print0 | sort -z | xargs -0 -n 1 -P "$(nproc)" bash -c 'shrink_png "$0"'

# ---------------------------------------------------------------- icon
for s in 16 24 32 48 256; do quill "$s" yes white "$tmp/icon-$s.png"; done
convert "$tmp"/icon-16.png "$tmp"/icon-24.png "$tmp"/icon-32.png "$tmp"/icon-48.png \
  "$tmp"/icon-256.png "$root/resources/quillon.ico"

echo "make_skin_images: $(find "$res" -name '*.png' | wc -l) images"
