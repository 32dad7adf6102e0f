#!/usr/bin/env bash
# Composes a mock-up of every skin window (the four pages of the main window
# and the five tip windows) from the skin's own images, with the texts of the
# markup drawn in the CJK font and the drop shadow the installer computes
# (built natively from ui/framework/shadow_bitmap.cpp). A design check made without the
# window library; the real screenshots come from QuillonProbe.
#
#   bash scripts/make_skin_mockups.sh [OUT_DIR]     (default build/skin-mockups)
#
# Needs ImageMagick, fonts-wqy-microhei, g++ and libstb-dev. Positions follow
# the layout rules of the markup (fixed sizes, spacers, insets).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
outdir=${1:-$root/build/skin-mockups}
res=$root/skin/res
FONT=${QUILLON_SKIN_FONT:-/usr/share/fonts/truetype/wqy/wqy-microhei.ttc}
mkdir -p "$outdir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

g++ -std=c++17 -O2 -I"$root" -I/usr/include/stb "$root/tools/skin_mockup/shadow_png.cpp" \
  "$root/ui/framework/shadow_bitmap.cpp" -o "$tmp/shadow_png"

DARK='#243447'
GREY='#7D8899'
BODY='#4A5568'

# img FILE X Y: draw an image at its own size.
img() { printf '%s\n' -draw "image over $2,$3 0,0 '$1'"; }
# text X Y SIZE COLOUR TEXT: left-aligned text whose middle is at Y.
text() { printf '%s\n' -font "$FONT" -pointsize "$3" -fill "$4" -gravity northwest \
  -annotate "+$1+$(($2 - $3 * 2 / 3))" "$5" +gravity; }
# ctext CX Y SIZE COLOUR TEXT: text centred on CX.
ctext() { printf '%s\n' -font "$FONT" -pointsize "$3" -fill "$4" -gravity north \
  -annotate "+$(($1 - W / 2))+$(($2 - $3 * 2 / 3))" "$5" +gravity; }
# box X Y W H SIZE COLOUR TEXT: wrapped, centred text in a box.
box() {
  convert -background none -font "$FONT" -pointsize "$5" -fill "$6" -size "${3}x" -gravity center \
    caption:"$7" "$tmp/box.png"
  local h
  h=$(identify -format %h "$tmp/box.png")
  cp "$tmp/box.png" "$tmp/box-$1-$2.png"
  printf '%s\n' -draw "image over $1,$(($2 + ($4 - h) / 2)) 0,0 '$tmp/box-$1-$2.png'"
}

# window NAME WIDTH HEIGHT ARGS...: the window with its shadow on a desktop.
window() {
  local name=$1 w=$2 h=$3
  shift 3
  W=$w
  local args=()
  while IFS= read -r line; do args+=("$line"); done < <(printf '%s\n' "$@")
  convert -size "${w}x${h}" xc:white "${args[@]}" "$tmp/$name-window.png"
  local ox oy
  read -r ox oy < <("$tmp/shadow_png" "$w" "$h" 6 10 20 1 1 26003B76 "$tmp/$name-shadow.png")
  convert -size "$((w + 80))x$((h + 80))" xc:'#E7EBF0' \
    "$tmp/$name-shadow.png" -geometry "+$((40 + ox))+$((40 + oy))" -composite \
    "$tmp/$name-window.png" -geometry +40+40 -composite "$outdir/$name.png"
  echo "$outdir/$name.png"
}

main_title() { img "$res/common/minbtn1.png" 540 10; img "$res/common/closebtn1.png" 564 10; }

mapfile -t a < <(img "$res/mainWnd/bg1.png" 0 0; main_title
  img "$res/mainWnd/logo.png" 120 67; img "$res/mainWnd/installBtn1.png" 200 278
  W=600 ctext 300 346 14 "$GREY" '自定义安装')
window main-page0-welcome 600 400 "${a[@]}"

mapfile -t a < <(img "$res/mainWnd/bg2.png" 0 0; main_title; img "$res/mainWnd/backBtn1.png" 12 10
  text 84 93 16 "$DARK" '安装路径：'
  echo -draw; echo "image over 84,115 340,32 '$res/mainWnd/editBg2.png'"
  text 94 131 14 "$DARK" 'C:\\Program Files (x86)\\Korvelsoft\\Quillon'
  img "$res/mainWnd/chDirBtn1.png" 435 115
  text 84 187 16 "$DARK" '其他选项：'
  img "$res/mainWnd/Cb2.png" 84 210; text 104 217 14 "$BODY" '创建桌面快捷方式'
  img "$res/mainWnd/Cb2.png" 252 210; text 272 217 14 "$BODY" '添加到快速启动栏'
  img "$res/mainWnd/installBtn2.png" 200 318)
window main-page1-custom 600 400 "${a[@]}"

mapfile -t a < <(img "$res/mainWnd/bg3.png" 0 0
  img "$res/mainWnd/installBtnAnimate/006.png" 200 59
  W=600 ctext 300 284 18 "$DARK" '正在安装中:37%，请稍候...'
  img "$res/mainWnd/installPrg1.png" 40 315
  echo -draw; echo "image over 40,315 192,8 '$res/mainWnd/installPrg2.png'")
window main-page2-progress 600 400 "${a[@]}"

mapfile -t a < <(img "$res/mainWnd/bg4.png" 0 0; main_title
  img "$res/mainWnd/finished.png" 260 85
  W=600 ctext 300 203 32 "$DARK" '安装完成'
  W=600 ctext 300 238 14 "$GREY" 'Quillon 已成功安装到您的电脑'
  img "$res/mainWnd/experienceBtn1.png" 200 279)
window main-page3-finished 600 400 "${a[@]}"

# Tip windows: title band, close button, text, buttons.
tip_frame() { # WIDTH TITLE TITLESIZE
  img "$res/MessageBoxWnd/bg$1.png" 0 0
  text 16 20 "$3" white "$2"
  img "$res/common/closebtn1.png" $(($1 - 36)) 8
}
ok_button() { # X WIDTH TEXT
  echo -draw; echo "image over $1,126 $2,32 '$res/MessageBoxWnd/okBtn1.png'"
  W=$4 ctext $(($1 + $2 / 2)) 142 14 white "$3"
}
cancel_button() { # X WIDTH TEXT WINDOWWIDTH
  echo -draw; echo "image over $1,126 $2,32 '$res/MessageBoxWnd/cancelBtn1.png'"
  W=$4 ctext $(($1 + $2 / 2)) 142 14 "$BODY" "$3"
}

mapfile -t a < <(tip_frame 360 '温馨提示' 16
  box 24 48 312 74 16 "$DARK" $'安装程序检测到Quillon\n正在运行，请退出程序后再安装'
  ok_button 130 100 '知道了' 360)
window tip-MessageBox1Wnd 360 180 "${a[@]}"

mapfile -t a < <(tip_frame 360 '温馨提示' 14
  box 24 48 312 74 14 "$DARK" '无效路径'
  ok_button 130 100 '知道了' 360)
window tip-MessageBox2Wnd 360 180 "${a[@]}"

mapfile -t a < <(tip_frame 360 '温馨提示' 16
  box 24 48 312 74 15 "$DARK" '当前网络环境较差，请在网络通畅时进行重试'
  cancel_button 72 100 '稍后再试' 360; ok_button 188 100 '重新安装' 360)
window tip-NetworkTipWnd 360 180 "${a[@]}"

mapfile -t a < <(tip_frame 400 '温馨提示' 16
  img "$res/MessageBoxWnd/icoWarn.png" 28 67
  box 82 54 290 66 15 "$DARK" '检测到计算机中已存在此软件，是否为您更新为最新版本？'
  cancel_button 82 100 '打开软件' 400; ok_button 198 120 '安装最新版本' 400)
window tip-InstalledPathTipWnd 400 180 "${a[@]}"

mapfile -t a < <(tip_frame 360 '温馨提示' 16
  box 24 48 312 74 15 "$DARK" '您确定要退出安装吗？'
  cancel_button 72 100 '否' 360; ok_button 188 100 '是' 360)
window tip-exitTipWnd 360 180 "${a[@]}"
