#!/usr/bin/env bash
# Real input through X (xdotool) on a modal window over its owner
# (QuillonProbe show --owner): the owner is disabled during the modal loop
# (its "minbtn" does nothing), Alt+F4 ends the loop with the stored result
# (0: nothing stored it), the owner is enabled after, and its "minbtn"
# then minimises it. Usage: modal_owner_test.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/x_input_bed.sh"
x_start "$build/tools/probe/QuillonProbe.exe" show MessageBox1Wnd.xml --seconds 60 \
  --owner MainWnd.xml --owner-seconds 3
owner=$(x_find_window MainWnd.xml)
dialog=$(x_find_window MessageBox1Wnd.xml)
[ -n "$owner" ] && [ -n "$dialog" ] || fail "windows did not open"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$owner")"
ox=$X; oy=$Y
# "minbtn" sits left of "closebtn" at the top right of the 600-pixel row.
xdotool mousemove $((ox + 552)) $((oy + 22)) click 1
sleep 0.8
grep -q '^minimized MainWnd.xml' "$out" && fail "a disabled owner was minimised"
# Alt+F4 goes to the active window: the modal one.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 100)) $((Y + 100)) click 1
sleep 0.3
grep -q '^result=' "$out" && fail "a click closed the modal window"
xdotool key alt+F4
for _ in $(seq 50); do grep -q '^owner-enabled-after=' "$out" && break; sleep 0.2; done
grep -q '^result=0' "$out" || fail "Alt+F4 did not end the modal loop with result 0"
grep -q '^owner-enabled-during=0' "$out" || fail "the owner was enabled during the modal loop"
grep -q '^owner-enabled-after=1' "$out" || fail "the owner stayed disabled"
sleep 0.5
xdotool mousemove $((ox + 552)) $((oy + 22)) click 1
rc=0
wait $pid || rc=$?
cat "$out"
[ "$(grep -c '^minimized MainWnd.xml' "$out")" -eq 1 ] || fail "minbtn did not minimise the owner"
grep -q '^owner-result=0' "$out" || fail "the owner did not close"
echo "ok"
