#!/usr/bin/env bash
# Real input through X (xdotool): a press in the main window's caption band
# drags the window, Escape does nothing, and "closebtn" closes it with
# result 1. Usage: caption_drag_test.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/x_input_bed.sh"
x_start "$build/tools/probe/QuillonProbe.exe" show MainWnd.xml --seconds 30
wid=$(x_find_window MainWnd.xml)
[ -n "$wid" ] || fail "no window"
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
[ "$X" -ne "$x0" ] || [ "$Y" -ne "$y0" ] || fail "caption press did not drag"
# Escape is swallowed.
xdotool key --window "$wid" Escape
sleep 0.5
kill -0 $pid || fail "Escape closed the window"
# The close button sits at the top right of the 600-pixel title row.
xdotool mousemove $((X + 576)) $((Y + 22)) click 1
rc=0
wait $pid || rc=$?
cat "$out"
grep -q '^result=1' "$out" || fail "closebtn did not close with result 1"
