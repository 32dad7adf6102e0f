#!/usr/bin/env bash
# End-to-end tests of QuillonSetup.exe under Xvfb against the stand-ins: the
# real executable, the loopback package server with the signed stand-in
# package, clicks by xdotool. One case per run:
#   setup_e2e.sh BUILD_DIR CASE
# CASE: default | default-canaries | custom | progress | second-instance | invalid-folder |
#       alt-f4-progress | exit-confirmation | existing-prompt | existing-insnew | existing-running |
#       download-retry | install-failure
# KEEP_WORK=1 keeps the case's folder (logs, screenshots) under BUILD_DIR.
set -euo pipefail
source "$(dirname "$0")/e2e_bed.sh" "$@"

# Waits (30 s at most) until the old installation's product runs.
wait_product() {
  for _ in $(seq 150); do
    pgrep -f 'QuillonE2E.Quillon.Tessaro\.exe' >/dev/null && return 0
    sleep 0.2
  done
  return 1
}
serve_package "$case" "${RATE:-4194304}"

# No earlier installation, no kept telemetry, no product running.
wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
records_dir=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/ZRLocal/Quillon.downloader)
rm -f "$records_dir"/*_ZRSRecords.txt
close_products

# Every start of the stand-in (package, uninstaller, product) appends
# "ROLE<TAB>path<TAB>command line" here.
standin_log=$work/standin.log
export QUILLON_STANDIN_LOG=$(setup_wine_path "$standin_log")

# The tip windows answered so far, by the support log.
count_answers() {
  local n
  n=$(grep -ac ' answered ' "$log" 2>/dev/null || true)
  echo "${n:-0}"
}
# Clicks on the tip window (skin coordinates: the 360-wide ones have
# "cancelBtn" left, "okBtn" right; "InstalledPathTipWnd.xml" is 400 wide) and
# returns once the window has logged the answer (the owner is usable again).
tip_click() {
  local tip answered
  tip=$(setup_window 消息框) || fail "no tip window for $1"
  answered=$(count_answers)
  case $1 in
  cancel) setup_click "$tip" 122 140 ;;
  ok) setup_click "$tip" 238 140 ;;
  close) setup_click "$tip" 332 19 ;;
  existing-open) setup_click "$tip" 131 141 ;;
  existing-install) setup_click "$tip" 258 141 ;;
  existing-close) setup_click "$tip" 372 19 ;;
  esac
  setup_gone "$tip" || fail "tip window stayed after $1"
  for _ in $(seq 300); do
    [ "$(count_answers)" -gt "$answered" ] && return 0
    kill -0 "$setup_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "no answer logged after $1"
}
# Ends the run from the main window's close button (with the exit question
# outside the finished page) and expects exit code 0.
close_setup() {
  local win
  win=$(setup_window) || fail "no main window to close"
  setup_click "$win" 576 22
  [ "${1:-}" = confirm ] && tip_click ok
  setup_wait 60
  check test "$setup_rc" -eq 0
}
# Waits until the page last shown is N (closing a tip under this X server
# can take seconds).
wait_page() {
  for _ in $(seq 300); do
    [ "$(grep -ao 'page [0-9]' "$log" 2>/dev/null | tail -1)" = "page $1" ] && return 0
    sleep 0.1
  done
  return 1
}
# The percentages the window showed, in order, one line.
shown_progress() { grep -ao 'progress [0-9]*%\|progress reset' "$log" | sed 's/progress //; s/%//' | tr '\n' ' '; }

case $case in
default | default-canaries)
  # With canaries: the installer runs from a folder holding DLLs named like
  # system DLLs (as a Downloads folder may), and none of them may be loaded.
  [ "$case" = default-canaries ] && setup_plant_canaries "$work/downloads"
  # The package asks for its product to start at once, the window to come to
  # the front after 500 ms and to close itself 3 s after success.
  export QUILLON_STANDIN_PACKAGE='files|enc:utf8|out:Encode=UTF8\r\n|progress:5|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n|out:UninstEp={dir}\\uninst.ep\r\n|out:StartupStyle=AutoStartup\r\n|out:TopShowDetention=500\r\n|out:FinsihCloseDetention=3000\r\n|out:State=Success\r\n'
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  setup_shot "$work/welcome.png"
  setup_click "$win" 300 300
  check wait_log "installation finished"
  setup_wait 60
  check test "$setup_rc" -eq 0
  check_installed
  # The package ran from the protected staging folder, which keeps nothing
  # once it has run.
  standin_lines package | cut -f2 | grep -q '\\KorvelStaging\\[0-9A-F]\{8\}\\__Package_Quillon\.exe$' ||
    fail "package not run from the staging folder: $(standin_lines package)"
  staged=$(winepath -u "$(standin_lines package | cut -f2 | tail -1)" 2>/dev/null)
  check test -z "$(find "${staged%/*}" -name '__Package_Quillon.exe*' 2>/dev/null)"
  check test "$(reg_value UnInstallEp)" = "$dir\\uninst.ep"
  # AutoStartup: the product was started.
  check test -n "$(xdotool search --name '^Tessaro$' 2>/dev/null)"
  close_products
  expected='ZrEventClick|立即安装|IN
ZrEventView|安装中|IN
ZrEventTask|下载器启动|IN
ZrEventTask|开始下载大包|IN
ZrEventTask|大包下载完毕|IN
ZrEventTask|安装成功|IN'
  check_kept_telemetry "$records_dir" "$expected"
  # Every worker was joined before the process ended.
  check grep -aq "threads still running at exit: 0 (" "$log"
  # Without a language choice in the skin the package gets no language.
  check test -z "$(standin_lines package | grep -- -inslang)"
  if [ "$case" = default-canaries ]; then
    fired=$(ls "$work/downloads/markers")
    [ -z "$fired" ] || fail "planted DLLs were loaded: $fired"
  fi
  ;;
second-instance)
  setup_start "-downloadurl=$url"
  first=$setup_pid
  setup_window >/dev/null || fail "no window"
  set +e
  wine "$build/app/QuillonSetup.exe" >/dev/null 2>&1
  second=$?
  set -e
  check test "$second" -eq 255 # -1
  check kill -0 "$first"
  win=$(setup_window)
  setup_click "$win" 576 22 # "closebtn" -> exit question
  tip=$(setup_window 消息框) || fail "no exit question"
  setup_click "$tip" 238 140 # "是"
  setup_pid=$first
  setup_wait 60
  check test "$setup_rc" -eq 0
  # A new start runs once the first has ended.
  setup_start "-downloadurl=$url"
  win=$(setup_window) || fail "no window after the first ended"
  setup_click "$win" 576 22
  tip=$(setup_window 消息框)
  setup_click "$tip" 238 140
  setup_wait 60
  check test "$setup_rc" -eq 0
  ;;
invalid-folder)
  # A folder read from the registry gets the same check as a typed one: an
  # existing installation in "Q:relative" (not fully qualified).
  wine reg add 'HKCU\Software\Korvelsoft\Quillon' /v InstallPath /d 'Q:relative' /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Korvelsoft\Quillon' /v UnInstallEp /d 'C:\windows\notepad.exe' /f >/dev/null 2>&1
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  tip=$(setup_window 消息框) || fail "no existing-installation prompt"
  setup_click "$tip" 258 141 # "安装最新版本"
  check wait_log "install folder refused: Q:relative"
  sleep 1
  tip=$(setup_window 消息框) || fail "no tip window"
  setup_shot "$work/invalid.png"
  setup_click "$tip" 332 19 # its "closebtn"
  check setup_gone "$tip"
  win=$(setup_window) || fail "no main window"
  check test -z "$(grep -a 'installation finished' "$log" 2>/dev/null)"
  setup_click "$win" 576 22
  tip=$(setup_window 消息框)
  setup_click "$tip" 238 140
  setup_wait 60
  check test "$setup_rc" -eq 0
  wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
  ;;
alt-f4-progress)
  control "default?path=/e2e/$case/$md5/__Package_Quillon.exe&rate=524288" >/dev/null # 8 s
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  setup_click "$win" 300 300
  sleep 2
  xdotool key --window "$win" alt+F4
  sleep 1
  check kill -0 "$setup_pid"
  check test -n "$(xdotool search --onlyvisible --name '^Quillon$' 2>/dev/null)"
  check wait_log "installation finished"
  sleep 1
  setup_click "$win" 300 300 # "openProduceBtn"
  setup_wait 60
  check test "$setup_rc" -eq 0
  close_products
  ;;
exit-confirmation)
  setup_start "-downloadurl=$url"
  win=$(setup_window) || fail "no window"
  setup_click "$win" 576 22
  tip=$(setup_window 消息框) || fail "no exit question"
  setup_click "$tip" 122 140 # "否": stays
  check setup_gone "$tip"
  sleep 1
  check kill -0 "$setup_pid"
  setup_click "$win" 576 22
  tip=$(setup_window 消息框)
  setup_click "$tip" 238 140 # "是"
  setup_wait 60
  check test "$setup_rc" -eq 0
  ;;
existing-insnew | existing-running)
  make_old_install
  if [ "$case" = existing-running ]; then
    # The product runs: the running message, then the window closes.
    wine 'C:\QuillonE2E\Quillon\Tessaro.exe' >/dev/null 2>&1 &
    product=$!
    check wait_product
    setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
    tip=$(setup_window 消息框) || fail "no running message"
    setup_shot "$work/running.png"
    setup_click "$tip" 332 19
    setup_wait 60
    check test "$setup_rc" -eq 0
    close_products
    wait "$product" 2>/dev/null || true
    check test -z "$(grep -a 'installation finished' "$log" 2>/dev/null)"
  else
    # -insnew: no prompt; the old version is removed first, then the new one
    # is installed into the same folder, and the window closes itself.
    export QUILLON_STANDIN_PACKAGE='files|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n|out:UninstEp={dir}\\uninst.ep\r\n|out:StartupStyle=NonStartup\r\n|out:FinsihCloseDetention=1000\r\n|out:State=Success\r\n'
    setup_start "-downloadurl=$url" "-insnew=true" "-log=$(setup_wine_path "$log")"
    check wait_log "installation finished in C:\\QuillonE2E\\Quillon"
    check test -z "$(xdotool search --onlyvisible --name '^消息框$' 2>/dev/null)"
    setup_wait 60
    check test "$setup_rc" -eq 0
    check grep -aq "UNIST_CODE_SUCCESS" "$log"
    check test "$(reg_value InstallPath)" = 'C:\QuillonE2E\Quillon'
    check test -f "$old_unix/Tessaro.exe"
  fi
  remove_old_install
  ;;
custom)
  # Drive D: is a folder of this case.
  drive_d=$work/drive_d
  mkdir -p "$drive_d"
  ln -sfn "$drive_d" "$WINEPREFIX/dosdevices/d:"
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  setup_click "$win" 300 346 # "customeBtn"
  check wait_log "page 1"
  sleep 0.5
  # "chDirBtn" opens the system's folder browser (it needs COM on the UI
  # thread); its OK takes the folder it shows selected, the desktop.
  setup_click "$win" 475 131
  browser=$(setup_window 'Browse for Folder') || fail "no folder browser"
  setup_shot "$work/browse.png"
  xdotool key Return
  check setup_gone "$browser"
  check wait_log 'folder chosen: C:\users\'
  # "installDirEdit" holds the default folder: replace it by typing.
  setup_click "$win" 250 131
  sleep 0.5
  xdotool key --delay 20 End $(printf 'BackSpace %.0s' $(seq 40))
  xdotool type --delay 40 'D:/Apps'
  setup_click "$win" 91 216  # "createDSCb" cleared
  setup_click "$win" 259 216 # "createQSCb" cleared
  setup_shot "$work/custom.png"
  setup_click "$win" 300 341 # "customeInstallBtn"
  check wait_log 'installation finished in D:\Apps\Quillon'
  package=$(standin_lines package)
  echo "$package" | grep -q -- ' -dsc=false -ssc=false' || fail "switches not handed on: $package"
  echo "$package" | grep -q -- ' /D=D:\\Apps\\Quillon$' || fail "folder not handed on: $package"
  check test -f "$drive_d/Apps/Quillon/Tessaro.exe"
  check test "$(reg_value InstallPath)" = 'D:\Apps\Quillon'
  close_setup
  ;;
progress)
  # Seven reports without a value, then success: the installation share
  # moves by 15 % of itself up to 95 %, then the bar shows 100.
  export QUILLON_STANDIN_PACKAGE='files|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n'$(printf '|out:Progress=0\\r\\n%.0s' $(seq 7))'|out:StartupStyle=NonStartup\r\n|out:FinsihCloseDetention=500\r\n|out:State=Success\r\n'
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  setup_click "$win" 300 300
  setup_wait 60
  check test "$setup_rc" -eq 0
  shown=$(shown_progress)
  echo "shown: $shown"
  # The download share (reported about once a second) never goes back and
  # stays within 70.
  download=$(echo "$shown" | sed 's/ *74 .*//')
  echo "$download" | tr ' ' '\n' | grep -v '^$' | sort -n -c || fail "progress went back: $download"
  echo "$download" | tr ' ' '\n' | grep -v '^$' | awk '$1 > 70 { exit 1 }' || fail "download share: $download"
  case " $shown" in
  *" 74 78 83 88 92 97 98 100 ") ;;
  *) fail "installation share: $shown" ;;
  esac
  ;;
existing-prompt)
  # The prompt's three answers, one run each.
  for answer in open install close; do
    make_old_install
    : >"$log"
    : >"$standin_log"
    export QUILLON_STANDIN_PACKAGE='files|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n|out:UninstEp={dir}\\uninst.ep\r\n|out:StartupStyle=NonStartup\r\n|out:FinsihCloseDetention=1000\r\n|out:State=Success\r\n'
    setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
    tip_click "existing-$answer"
    setup_wait 60
    check test "$setup_rc" -eq 0
    case $answer in
    open)
      # The old product is started (through the desktop shell, so without this
      # test's environment) from its folder; nothing is installed.
      check wait_product
      check test -z "$(standin_lines package)"
      ;;
    install)
      # The old version is removed first, then the new one goes into its folder.
      check test -n "$(standin_lines uninstaller)"
      check grep -aqF 'installation finished in C:\QuillonE2E\Quillon' "$log"
      ;;
    close)
      check test -z "$(standin_lines product)$(standin_lines package)$(standin_lines uninstaller)"
      ;;
    esac
    close_products
    remove_old_install
  done
  ;;
download-retry)
  # The package answers 404: the download fails, the prompt offers a retry.
  control "default?path=/e2e/$case/$md5/__Package_Quillon.exe&status=404" >/dev/null
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  setup_click "$win" 300 300
  # "稍后再试": without an older installation the window stays, on page 0.
  sleep 1
  setup_shot "$work/network-tip.png"
  tip_click cancel
  check wait_log "NetworkTipWnd.xml \"\" answered 1"
  check wait_page 0
  check kill -0 "$setup_pid"
  # Again, and this time "重新安装" with the server healthy again: the retry
  # installs into the same folder.
  setup_click "$win" 300 300
  for _ in $(seq 300); do [ "$(grep -ac DL_CODE_FAIL "$log")" -ge 2 ] && break; sleep 0.1; done
  control "default?path=/e2e/$case/$md5/__Package_Quillon.exe" >/dev/null
  tip_click ok
  # The 32-bit program files folder: "Program Files" in a 32-bit prefix,
  # "Program Files (x86)" in a 64-bit one (as a 32-bit installer sees on
  # 64-bit Windows).
  programs='C:\Program Files'
  [ -d "$WINEPREFIX/drive_c/Program Files (x86)" ] && programs='C:\Program Files (x86)'
  check wait_log "installation finished in $programs\\Quillon"
  close_setup
  ;;
install-failure)
  # At 85 %: the failure text, the bar and its text reset, page 0; a new
  # install from page 0 runs the package again with the same command line.
  export QUILLON_STANDIN_PACKAGE='files|enc:utf8|out:Encode=UTF8\r\n|out:Progress=0.2\r\n|out:Progress=0.5\r\n|out:Error=磁盘写入失败\r\n|exit:1'
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  setup_click "$win" 300 300
  check wait_log "progress reset"
  sleep 1
  setup_shot "$work/failure-tip.png"
  tip_click close
  check wait_page 0
  shown=$(shown_progress)
  case " $shown" in *" 85 reset ") ;; *) fail "at 85: $shown" ;; esac
  check grep -aq 'MessageBox2Wnd.xml "磁盘写入失败" answered' "$log"
  setup_click "$win" 300 300
  for _ in $(seq 300); do [ "$(grep -ac 'progress reset' "$log")" -ge 2 ] && break; sleep 0.1; done
  tip_click close
  packages=$(standin_lines package | cut -f3)
  check test "$(echo "$packages" | wc -l)" -eq 2
  check test "$(echo "$packages" | sort -u | wc -l)" -eq 1
  close_setup confirm
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "PASS: $case"
