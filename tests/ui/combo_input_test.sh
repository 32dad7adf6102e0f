#!/usr/bin/env bash
# Real mouse and keyboard through X (xdotool) on a combo box (ComboShow.exe):
# a click opens the list ("dropdown"), a click on an item chooses it
# ("itemselect NEW OLD"); on the closed box the arrows choose at once; in
# the open list they only move, Return chooses and Escape closes the list
# without a choice (and leaves the window open).
# Usage: combo_input_test.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/x_input_bed.sh"
x_start "$build/tests/ComboShow.exe" 30
wid=$(x_find_window ComboShow --onlyvisible)
[ -n "$wid" ] || fail "no window"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
wx=$X wy=$Y
# Waits (5 s at most) until the output has LINE; lines in order.
expect() {
  for _ in $(seq 50); do tr -d '\r' <"$out" | grep -qx "$1" && return 0; sleep 0.1; done
  fail "no line '$1'"
}
count() { grep -c "^itemselect" "$out" || true; }
# The open list: the visible window as wide as the box (160), below it.
list_geometry() {
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -eq 160 ] && [ "$Y" -ge $((wy + 60)) ] && [ "$Y" -le $((wy + 70)) ]; then
      echo "$X $Y $HEIGHT"
      return 0
    fi
  done
  return 1
}
# The combo: x 40..200, y 40..66 in the window.
xdotool mousemove $((wx + 100)) $((wy + 53)) click 1
expect dropdown
sleep 0.5
read -r lx ly lh < <(list_geometry) || fail "the list did not open below the box"
item=$(((lh - 2) / 4))
xdotool mousemove $((lx + 40)) $((ly + 1 + 2 * item + item / 2)) click 1 # "日本語"
expect "itemselect 2 -1"
sleep 0.3
list_geometry >/dev/null && fail "the list stayed open after the choice"
# The closed box has the focus: Up chooses the item before.
xdotool key Up
expect "itemselect 1 2"
# Open list: Down moves, Escape closes without a choice.
xdotool key alt+Down
sleep 0.5
list_geometry >/dev/null || fail "Alt+Down did not open the list"
xdotool key Down
sleep 0.3
[ "$(count)" -eq 2 ] || fail "moving in the open list chose"
xdotool key Escape
sleep 0.5
list_geometry >/dev/null && fail "Escape did not close the list"
[ "$(count)" -eq 2 ] || fail "Escape chose"
kill -0 $pid 2>/dev/null || fail "Escape closed the window"
# Still on item 1: Down chooses item 2.
xdotool key Down
expect "itemselect 2 1"
# Open list, Down, Return: chosen.
xdotool key F4
sleep 0.5
xdotool key Down
sleep 0.2
xdotool key Return
expect "itemselect 3 2"
[ "$(count)" -eq 4 ] || fail "not one itemselect per choice"
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
cat "$out"
echo ok
