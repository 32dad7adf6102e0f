#!/usr/bin/env bash
# Real input through X (xdotool): a press in the main window's caption band
# drags the window, Escape does nothing, and "closebtn" closes it with
# result 1. Usage: caption_drag_test.sh BUILD_DIR
set -euo pipefail
build=$1
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=$(cat "$build/harness/display")
out=$(mktemp)
"$build/wine-run" "$build/tools/probe/QuillonProbe.exe" show MainWnd.xml --seconds 30 >"$out" 2>&1 &
pid=$!
wid=""
for _ in $(seq 100); do
  wid=$(xdotool search --name '^MainWnd.xml$' 2>/dev/null | head -1) && [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
x0=$X; y0=$Y
# Drag from the title row (not a button) by 80,40.
xdotool mousemove $((x0 + 300)) $((y0 + 12)) mousedown 1
sleep 0.3
xdotool mousemove $((x0 + 340)) $((y0 + 32))
sleep 0.3
xdotool mousemove $((x0 + 380)) $((y0 + 52)) mouseup 1
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "moved from $x0,$y0 to $X,$Y"
[ "$X" -ne "$x0" ] || [ "$Y" -ne "$y0" ] || { echo "caption press did not drag"; kill $pid; exit 1; }
# Escape is swallowed.
xdotool key --window "$wid" Escape
sleep 0.5
kill -0 $pid || { echo "Escape closed the window"; exit 1; }
# The close button sits at the top right of the 600-pixel title row.
xdotool mousemove $((X + 576)) $((Y + 22)) click 1
rc=0
wait $pid || rc=$?
cat "$out"
grep -q '^result=1' "$out" || { echo "closebtn did not close with result 1"; exit 1; }
