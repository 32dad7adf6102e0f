#!/usr/bin/env bash
# QuillonSetup.exe without a mouse, under Xvfb against the stand-ins: the
# keyboard alone (xdotool keys into the window that has the focus) and a
# screen reader's view through MSAA (MsaaClient.exe, from tests/msaa/).
#   a11y_e2e.sh BUILD_DIR CASE
# CASE: keyboard-default | keyboard-custom | keyboard-tips | msaa-welcome | msaa-install
# KEEP_WORK=1 keeps the case's folder (logs, screenshots) under BUILD_DIR.
set -euo pipefail
source "$(dirname "$0")/e2e_bed.sh" "$@"
on_fail() { [ -f "${reader_out:-}" ] && cat "$reader_out"; }
serve_package "$case" "${RATE:-4194304}"
wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
close_products
standin_log=$work/standin.log
export QUILLON_STANDIN_LOG=$(setup_wine_path "$standin_log")
# A successful installation that starts nothing and closes the window 1 s later.
export QUILLON_STANDIN_PACKAGE='files|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n|out:UninstEp={dir}\\uninst.ep\r\n|out:StartupStyle=NonStartup\r\n|out:FinsihCloseDetention=1000\r\n|out:State=Success\r\n'

# Keys go to the window that has the keyboard focus, as a user's do.
keys() { xdotool key --delay 150 "$@"; sleep 0.5; }
# The window the keyboard works on: the newest shown one with that title,
# given the X input focus (as a window manager does for a new window).
focus_window() {
  local win
  win=$(setup_window "$@") || return 1
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
  sleep 0.3
  echo "$win"
}
# The screen reader stand-in; names and titles with \uXXXX escapes.
reader() { "$build/wine-run" "$build/tests/MsaaClient.exe" "$@" 2>/dev/null | tr -d '\r'; }
answers() { grep -a ' answered ' "$log" 2>/dev/null | sed 's/.* answered //' | tr -d '\r' | tr '\n' ' ' || true; }
wait_answers() {
  for _ in $(seq 300); do [ "$(answers)" = "$1" ] && return 0; sleep 0.1; done
  fail "answers: '$(answers)', expected '$1'"
}
# The MSAA line of the child with that name (role, name, value, state, location, action).
child_line() { echo "$1" | awk -F'\t' -v n="$2" '$3 == n'; }

case $case in
keyboard-default)
  # Return alone on the welcome page installs into the default folder, also
  # after a click on a blank spot of the window (which takes no focus).
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(focus_window) || fail "no window"
  setup_shot "$work/welcome.png"
  setup_click "$win" 80 370
  sleep 0.5
  setup_shot "$work/welcome-after-click.png"
  keys Return
  # The 32-bit program files folder ("Program Files (x86)" when a 64-bit
  # test build runs in a 64-bit prefix).
  check wait_log "installation finished in C:\\Program Files"
  setup_wait 60
  check test "$setup_rc" -eq 0
  check grep -aq ' -dsc=true -ssc=true' "$standin_log"
  ;;
keyboard-custom)
  drive_d=$work/drive_d
  mkdir -p "$drive_d"
  ln -sfn "$drive_d" "$WINEPREFIX/dosdevices/d:"
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(focus_window) || fail "no window"
  # Welcome: "立即安装" has the focus; Tab reaches "自定义安装".
  keys Tab Return
  check wait_log "page 1"
  # The custom page opens on its install button; backwards through the two
  # boxes (cleared by Space) and "浏览" into the folder's text box.
  keys shift+Tab space shift+Tab space shift+Tab shift+Tab
  xdotool key --delay 20 End $(printf 'BackSpace %.0s' $(seq 40))
  xdotool type --delay 40 'D:/Apps'
  sleep 0.3
  setup_shot "$work/custom.png"
  # Return in the folder's text box presses the page's primary button, as in
  # a dialog: no other button has the focus.
  keys Return
  check wait_log 'installation finished in D:\Apps\Quillon'
  package=$(grep -a '^package' "$standin_log" | tr -d '\r')
  echo "$package" | grep -q -- ' -dsc=false -ssc=false' || fail "switches not handed on: $package"
  echo "$package" | grep -q -- ' /D=D:\\Apps\\Quillon$' || fail "folder not handed on: $package"
  check test -f "$drive_d/Apps/Quillon/Tessaro.exe"
  setup_wait 60
  check test "$setup_rc" -eq 0
  ;;
keyboard-tips)
  # The exit question, by keyboard: Escape answers as its close button
  # (2: stay), Return presses its focused "是" (0: exit).
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(focus_window) || fail "no window"
  # Backwards from "立即安装" to the main window's "closebtn".
  keys shift+Tab Return
  tip=$(focus_window 消息框) || fail "no exit question"
  setup_shot "$work/exit-question.png"
  keys Escape
  check setup_gone "$tip"
  wait_answers "2 "
  check kill -0 "$setup_pid"
  # The main window keeps its focus on "closebtn": Return asks again.
  win=$(focus_window) || fail "no main window"
  keys Return
  tip=$(focus_window 消息框) || fail "no exit question the second time"
  keys Return
  wait_answers "2 0 "
  setup_wait 60
  check test "$setup_rc" -eq 0
  # Escape in the main window stays swallowed.
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(focus_window) || fail "no window for Escape"
  keys Escape
  sleep 1
  check kill -0 "$setup_pid"
  check test -z "$(xdotool search --onlyvisible --name '^消息框$' 2>/dev/null)"
  kill "$setup_pid"
  setup_wait 30
  ;;
msaa-welcome)
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(focus_window) || fail "no window"
  tree=$(reader list Quillon) || fail "no accessible tree: $tree"
  echo "$tree"
  # The client object, then the shown controls in markup order.
  check test "$(echo "$tree" | cut -f2,3 | head -1)" = $'client\tQuillon'
  check test "$(echo "$tree" | tail -n +2 | cut -f2,3)" = $'push button\t最小化
push button\t关闭
push button\t立即安装
push button\t自定义安装'
  # The primary button has the focus; its place is on the screen, inside the window.
  line=$(child_line "$tree" 立即安装)
  check test "$(echo "$line" | cut -f5)" = "focused,focusable"
  check test "$(echo "$line" | cut -f7)" = "按下"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  IFS=, read -r left top width height <<<"$(echo "$line" | cut -f6)"
  check test "$width,$height" = "200,46"
  check test "$left" -eq $((X + 200))
  check test "$top" -gt "$Y"
  # A click on a blank spot leaves the focus where it was.
  setup_click "$win" 80 370
  sleep 0.5
  tree=$(reader list Quillon)
  check test "$(child_line "$tree" 立即安装 | cut -f5)" = "focused,focusable"
  # Tab moves the focus, and the reader sees it.
  keys Tab
  tree=$(reader list Quillon)
  check test "$(child_line "$tree" 自定义安装 | cut -f5)" = "focused,focusable"
  check test "$(child_line "$tree" 立即安装 | cut -f5)" = "focusable"
  # The custom page: editable text with its folder as value, check buttons.
  keys Return
  check wait_log "page 1"
  tree=$(reader list Quillon)
  echo "$tree"
  folder=$(child_line "$tree" 安装路径)
  check test "$(echo "$folder" | cut -f2)" = "editable text"
  case "$(echo "$folder" | cut -f4)" in 'C:\Program Files'*'\Quillon') ;; *) fail "folder value: $folder" ;; esac
  check test "$(child_line "$tree" 创建桌面快捷方式 | cut -f2,5)" = $'check button\tfocusable,checked'
  check test "$(child_line "$tree" 立即安装 | cut -f5)" = "focused,focusable"
  kill "$setup_pid"
  setup_wait 30
  ;;
msaa-install)
  # "立即安装" through accDoDefaultAction; the reader follows the progress
  # bar's value during the installation (a slow download: about 3 s).
  control "default?path=/e2e/$case/$md5/__Package_Quillon.exe&rate=1398101" >/dev/null
  export QUILLON_STANDIN_PACKAGE='files|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n|out:Progress=0.5\r\n|out:UninstEp={dir}\\uninst.ep\r\n|out:StartupStyle=NonStartup\r\n|out:FinsihCloseDetention=3000\r\n|out:State=Success\r\n'
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  setup_window >/dev/null || fail "no window"
  reader_out=$work/values.txt
  reader values Quillon '\u5b89\u88c5\u8fdb\u5ea6' 90 >"$reader_out" &
  values_pid=$!
  check test "$(reader do Quillon '\u7acb\u5373\u5b89\u88c5')" = done
  check wait_log "installation finished"
  setup_wait 60
  check test "$setup_rc" -eq 0
  wait "$values_pid" || true
  echo "values read: $(tr '\n' ' ' <"$reader_out")"
  # Percentages that never go back, several of them, ending at 100 %.
  grep -v '%$' "$reader_out" && fail "not a percentage"
  sed 's/%//' "$reader_out" | sort -n -c || fail "the value went back"
  check test "$(wc -l <"$reader_out")" -ge 3
  check test "$(tail -1 "$reader_out")" = "100%"
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "PASS: $case"
