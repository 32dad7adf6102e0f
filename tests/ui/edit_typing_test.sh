#!/usr/bin/env bash
# Real keyboard and mouse through X (xdotool) on the folder edit of the main
# window's custom page: a click opens the native text box, typed text follows
# into the control ("textchanged"), Return sends "return" and adds nothing,
# a click on the empty page leaves the focus in the box, and Tab, which moves
# the focus on, removes it (later keys change nothing).
# Usage: edit_typing_test.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/x_input_bed.sh"
x_start "$build/tools/probe/QuillonProbe.exe" show MainWnd.xml --select mainTabLt=1 --seconds 30
wid=$(x_find_window MainWnd.xml)
[ -n "$wid" ] || fail "no window"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
# "installDirEdit": x 84..424, y 115..147 (title 45, gap 36, label 24, gap 10).
xdotool mousemove $((X + 200)) $((Y + 131)) click 1
sleep 0.5
xdotool type --delay 40 'D:\Quillon'
sleep 0.3
xdotool key Return
sleep 0.5
grep -q '^return installDirEdit=D:\\Quillon$' "$out" || fail "Return did not report the typed text"
[ "$(grep -c '^textchanged installDirEdit=' "$out")" -eq 10 ] || fail "not one textchanged per key"
# A click on the empty page takes no focus, as in a dialog: the box stays
# and later keys go on into it.
xdotool mousemove $((X + 300)) $((Y + 260)) click 1
sleep 0.4
xdotool type --delay 40 'x'
sleep 0.4
grep -q '^textchanged installDirEdit=D:\\Quillonx$' "$out" || fail "a click on the empty page took the focus"
# Tab gives the focus to the next control: the box goes, later keys change nothing.
xdotool key Tab
sleep 0.4
xdotool type --delay 40 'yz'
sleep 0.4
grep -q 'installDirEdit=D:\\Quillonxy' "$out" && fail "keys reached the edit after it lost the focus"
# closebtn ends the run with result 1.
xdotool mousemove $((X + 576)) $((Y + 22)) click 1
rc=0
wait $pid || rc=$?
cat "$out"
grep -q '^result=1' "$out" || fail "closebtn did not close with result 1"
echo ok
