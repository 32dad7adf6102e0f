#!/usr/bin/env bash
# End-to-end tests of silent runs of QuillonSetup.exe (-silent=true, /S,
# /quiet): the real executable against the loopback package server and the
# stand-ins, read through its exit code, its support log, its console lines
# (standard output through a pipe), the registry and the stand-ins' log.
#   silent_e2e.sh BUILD_DIR CASE
# CASE: default | dir | existing | codes | no-window
# KEEP_WORK=1 keeps the case's folder (logs, console output) under BUILD_DIR.
set -euo pipefail
source "$(dirname "$0")/e2e_bed.sh" "$@"

case_cleanup() { remove_old_install; }
on_fail() {
  echo "--- console"; cat "$console" 2>/dev/null || true
  echo "--- stand-ins"; cat "$standin_log" 2>/dev/null || true
}
console=$work/console.txt
serve_package "silent-$case" "${RATE:-4194304}"

wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
# Looked up when used: a new prefix has no such folder before the first run.
records_dir() { echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/ZRLocal/Quillon.downloader; }
rm -f "$(records_dir)"/*_ZRSRecords.txt

standin_log=$work/standin.log
export QUILLON_STANDIN_LOG=$(setup_wine_path "$standin_log")

# The package reports everything a clicked run would act on: its product to
# start at once, a start address, the window to come to the front and close.
# A silent run must do none of it.
export QUILLON_STANDIN_PACKAGE='files|enc:utf8|out:Encode=UTF8\r\n|progress:5|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n|out:UninstEp={dir}\\uninst.ep\r\n|out:StartUrl=http://localhost:1/start\r\n|out:StartupStyle=AutoStartup\r\n|out:TopShowDetention=100\r\n|out:FinsihCloseDetention=100\r\n|out:State=Success\r\n'

# The Wine loader the build's wine-run would use (an x86_64 build brings its
# own in wine-bin).
wine_path=$PATH
[ -d "$build/wine-bin" ] && wine_path=$build/wine-bin:$PATH

# Product processes of this test bed's Wine prefix, sorted.
my_products() { bed_processes 'Tessaro\.exe'; }
# Waits (30 s at most) until no installer of this prefix runs any more: the
# loader can hand back the exit code while the process still ends, and the
# next start would meet its single-instance mutex.
wait_installers_gone() {
  for _ in $(seq 150); do [ -z "$(bed_processes 'QuillonSetup\.exe')" ] && return 0; sleep 0.2; done
  return 1
}
# silent_run [--display] ARGS...: runs the installer to its end (4 minutes at
# most) with the support log in $log and standard output through a pipe into
# $console; exit code (its low byte, as Wine hands it on) in $silent_rc.
# Without --display no X display is set at all.
silent_run() {
  local display=(-u DISPLAY)
  if [ "$1" = --display ]; then
    display=("DISPLAY=$DISPLAY")
    shift
  fi
  : >"$log"
  # A run without DISPLAY must meet the bed's desktop, never start its own.
  ensure_desktop
  my_products >"$work/products-before.txt"
  set +e
  env "${display[@]}" PATH="$wine_path" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    timeout 240 wine "$build/app/QuillonSetup.exe" "-downloadurl=$url" \
    "-log=$(setup_wine_path "$log")" "$@" 2>/dev/null | cat >"$console"
  silent_rc=${PIPESTATUS[0]}
  set -e
  wait_installers_gone || fail "the installer did not end"
  [ "${display[0]}" = -u ] && end_headless_desktop
  return 0
}
# Under Wine the first user of a prefix's desktop starts its desktop process
# (explorer.exe /desktop) with its own environment; started by a run without
# DISPLAY, that desktop has no display driver, and windows of later runs in
# the prefix would never be shown. Such a desktop (of this prefix only) is
# ended by its process id, and the bed's own started again (ensure_desktop).
end_headless_desktop() {
  local headless
  headless=$(desktops_without_display)
  [ -n "$headless" ] && end_processes $headless
  ensure_desktop
}
# expect_code CODE: the exit code (its low byte from the shell, the whole
# code from the log and the console).
expect_code() {
  [ "$silent_rc" -eq $(($1 & 255)) ] || fail "exit code $silent_rc, expected $1 (low byte $(($1 & 255)))"
  grep -aq "result: exit code $1 (" "$log" || fail "log has no final code $1"
  grep -aq "result: exit code $1 (" "$console" || fail "console has no final code $1"
}

# Nothing a clicked run would start after success: no product, no browser,
# and every worker joined.
check_nothing_started() {
  check test -z "$(standin_lines product)"
  # No product process that was not there before the run (one left by an
  # earlier test may still be ending).
  check test -z "$(my_products | comm -13 "$work/products-before.txt" -)"
  check grep -aq "threads still running at exit: 0 (" "$log"
}

case $case in
default)
  # No X display at all.
  silent_run -silent=true
  expect_code 0
  check_installed
  check test "$(reg_value UnInstallEp)" = "$dir\\uninst.ep"
  check test "$(standin_lines package | wc -l)" -eq 1
  check_nothing_started
  # The log has every percentage, the console every step and every tenth.
  check grep -aq "progress 100%" "$log"
  check test "$(grep -ac 'progress [0-9]*%' "$log")" -ge 8
  # One line per tenth reached (a tenth the bar jumps over has none).
  tens=$(sed -n 's/^progress \([0-9]*\)%.*/\1/p' "$console" | tr '\n' ' ')
  echo "console tenths: $tens"
  echo "$tens" | tr ' ' '\n' | grep -v '^$' | sort -n -u -c || fail "tenths not rising: $tens"
  echo "$tens" | tr ' ' '\n' | grep -v '^$' | awk '$1 % 10 { exit 1 }' || fail "not tenths: $tens"
  case "$tens" in "0 "*"100 ") ;; *) fail "tenths from 0 to 100: $tens" ;; esac
  for step in "downloading the package" "package downloaded" "installing the package" \
    "installation finished in $dir"; do
    grep -aqF "$step" "$console" || fail "console lacks \"$step\""
  done
  # Task reports as a clicked installation makes them, without clicks or views.
  expected='ZrEventTask|下载器启动|IN
ZrEventTask|开始下载大包|IN
ZrEventTask|大包下载完毕|IN
ZrEventTask|安装成功|IN'
  check_kept_telemetry "$(records_dir)" "$expected"
  ;;
dir)
  # Drive D: is a folder of this case.
  drive_d=$work/drive_d
  mkdir -p "$drive_d"
  ln -sfn "$drive_d" "$WINEPREFIX/dosdevices/d:"
  silent_run /S -dir=D:/Apps -desktopshortcut=false -quicklaunch=false
  expect_code 0
  package=$(standin_lines package)
  echo "$package" | grep -q -- ' -dsc=false -ssc=false' || fail "switches not handed on: $package"
  echo "$package" | grep -q -- ' /D=D:\\Apps\\Quillon$' || fail "folder not handed on: $package"
  check test -f "$drive_d/Apps/Quillon/Tessaro.exe"
  check test "$(reg_value InstallPath)" = 'D:\Apps\Quillon'
  check_nothing_started
  # Without -silent the same options only pre-fill the custom page: its
  # install button installs into D:\Apps\Quillon without the shortcuts.
  wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
  rm -rf "$drive_d/Apps"
  : >"$standin_log"
  log=$work/clicked.log
  export QUILLON_STANDIN_PACKAGE='files|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n|out:StartupStyle=NonStartup\r\n|out:FinsihCloseDetention=1000\r\n|out:State=Success\r\n'
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")" -dir=D:/Apps \
    -desktopshortcut=false -quicklaunch=false
  win=$(setup_window) || fail "no window without -silent"
  setup_click "$win" 300 346 # "customeBtn"
  check wait_log "page 1"
  sleep 0.5
  setup_shot "$work/prefilled.png"
  setup_click "$win" 300 341 # "customeInstallBtn"
  check wait_log 'installation finished in D:\Apps\Quillon'
  setup_wait 60
  check test "$setup_rc" -eq 0
  package=$(standin_lines package)
  echo "$package" | grep -q -- ' -dsc=false -ssc=false' || fail "boxes not pre-filled: $package"
  echo "$package" | grep -q -- ' /D=D:\\Apps\\Quillon$' || fail "folder not pre-filled: $package"
  ;;
existing)
  # The old version is removed through its uninstaller first, then the new
  # one goes into its folder, as -insnew=true does, without a prompt.
  make_old_install
  silent_run /quiet
  expect_code 0
  roles=$(cut -f1 "$standin_log" | tr -d '\r' | tr '\n' ' ')
  check test "$roles" = "uninstaller package "
  standin_lines package | grep -q -- ' /D=C:\\QuillonE2E\\Quillon$' || fail "not into the old folder"
  check grep -aq "installed version removed" "$console"
  check test "$(reg_value InstallPath)" = 'C:\QuillonE2E\Quillon'
  check test -f "$old_unix/Tessaro.exe"
  check_nothing_started
  ;;
codes)
  # Each failure class and its code; each run starts from no installation.
  # A package without a signature (grown past the length probe's minimum).
  unsigned=$work/unsigned.exe
  cp "$build/signing/QuillonStandin-unsigned.exe" "$unsigned"
  truncate -s $((2 * 1024 * 1024)) "$unsigned"
  md5u=$(control "add?path=/e2e/silent-unsigned/%7Bmd5%7D/__Package_Quillon.exe&file=$unsigned")
  good_url=$url
  url="http://localhost:$port/e2e/silent-unsigned/$md5u/__Package_Quillon.exe"
  silent_run -silent=true
  expect_code 1620
  check grep -aq "the package was refused" "$console"
  url=$good_url

  # The package fails.
  QUILLON_STANDIN_PACKAGE='enc:utf8|out:Encode=UTF8\r\n|out:Progress=0.5\r\n|out:Error=磁盘写入失败\r\n|exit:1' \
    silent_run -silent=true
  expect_code 1627
  check grep -aq "message: 磁盘写入失败" "$log"

  # A package that crashes without a State line has failed, although its
  # product is on disk: nothing is recorded for it.
  QUILLON_STANDIN_PACKAGE='files|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n|exit:0xC0000005' \
    silent_run -silent=true -dir=C:/QuillonE2E/Crashed
  expect_code 1627
  check test -f "$WINEPREFIX/drive_c/QuillonE2E/Crashed/Quillon/Tessaro.exe"
  check grep -aq "exit code 3221225477 (0xC0000005) and no State line" "$log"
  check test -z "$(reg_value InstallPath)"
  rm -rf "$WINEPREFIX/drive_c/QuillonE2E/Crashed"

  # The product runs: nothing is ended, nothing installed.
  make_old_install
  # Started again should the first start not come up (the stand-in was seen
  # ending at once right after an earlier one had been ended).
  for attempt in 1 2; do
    wine 'C:\QuillonE2E\Quillon\Tessaro.exe' >/dev/null 2>&1 &
    product=$!
    for _ in $(seq 150); do [ -n "$(my_products)" ] && break; sleep 0.2; done
    sleep 1
    [ -n "$(my_products)" ] && break
    echo "product stand-in start $attempt did not stay up"
  done
  check test -n "$(my_products)"
  : >"$standin_log"
  silent_run -silent=true
  expect_code 32
  check test -n "$(my_products)"
  check test -z "$(standin_lines package)$(standin_lines uninstaller)"
  close_products
  wait "$product" 2>/dev/null || true

  # The old version's uninstaller fails: it is not replaced.
  QUILLON_STANDIN_UNINSTALL='out:Error=cannot remove\r\n|exit:1' silent_run -silent=true
  expect_code 1638
  check test -z "$(standin_lines package)"
  remove_old_install

  # Folders the custom page refuses ("无效路径"), and an empty -dir; the
  # Windows and system folders, and what lies inside them.
  for dir in relative 'C:/Windows/..' '' 'Z:/no/such/drive:x' 'C:\Windows' 'c:/windows/system32/Apps'; do
    silent_run -silent=true "-dir=$dir"
    expect_code 87
  done
  check test -z "$(standin_lines package)"

  # Too little space: Q: is the test bed's 2 MiB drive (only as root).
  if [ -e "$WINEPREFIX/dosdevices/q:" ]; then
    silent_run -silent=true -dir=Q:/Apps
    expect_code 112
  else
    echo "no drive Q: (not root): the disk-space code is not shown"
  fi

  # A download that keeps failing.
  control "default?path=/e2e/silent-$case/$md5/__Package_Quillon.exe&status=404" >/dev/null
  silent_run -silent=true
  expect_code 1612
  control "default?path=/e2e/silent-$case/$md5/__Package_Quillon.exe" >/dev/null

  # Another installation in progress: 1618 for a silent second instance,
  # the code deployment tools retry on (a clicked one keeps -1). The first
  # run's package holds it in its installation until both have been tried.
  first_log=$work/first.log
  release=$work/release-first
  env -u DISPLAY PATH="$wine_path" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    QUILLON_STANDIN_PACKAGE="wait:$(setup_wine_path "$release")|$QUILLON_STANDIN_PACKAGE" \
    wine "$build/app/QuillonSetup.exe" "-downloadurl=$url" "-log=$(setup_wine_path "$first_log")" \
    /S >/dev/null 2>&1 &
  first_pid=$!
  log=$first_log
  check wait_log "installing the package"
  log=$work/setup.log
  check kill -0 "$first_pid"
  set +e
  env -u DISPLAY PATH="$wine_path" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine "$build/app/QuillonSetup.exe" /quiet 2>/dev/null | cat >"$console"
  second=${PIPESTATUS[0]}
  set -e
  check test "$second" -eq $((1618 & 255))
  check grep -aq "exit code 1618 (ERROR_INSTALL_ALREADY_RUNNING)" "$console"
  set +e
  env -u DISPLAY PATH="$wine_path" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine "$build/app/QuillonSetup.exe" >/dev/null 2>&1
  clicked=$?
  set -e
  check test "$clicked" -eq 255 # -1
  check kill -0 "$first_pid"
  touch "$release"
  set +e
  wait "$first_pid"
  first_rc=$?
  set -e
  first_pid=
  check test "$first_rc" -eq 0
  ;;
no-window)
  # With an X display present, nothing of the run ever shows a window: the
  # visible windows are polled during a run that removes an old version,
  # downloads for a few seconds and installs a package asking for its
  # product and a start address.
  make_old_install
  control "default?path=/e2e/silent-$case/$md5/__Package_Quillon.exe&rate=1048576" >/dev/null
  visible() { xdotool search --onlyvisible --name '.*' 2>/dev/null | sort || true; }
  visible >"$work/before.txt"
  silent_run --display -silent=true &
  runner=$!
  seen=$work/seen.txt
  : >"$seen"
  polls=0
  while kill -0 "$runner" 2>/dev/null; do
    # Windows that were not shown before the run (one that closes meanwhile
    # is no concern).
    visible | comm -13 "$work/before.txt" - >>"$seen"
    polls=$((polls + 1))
    sleep 0.1
  done
  wait "$runner"
  check grep -aq "result: exit code 0 (" "$log"
  if [ -s "$seen" ]; then
    for id in $(sort -u "$seen" | head -3); do xdotool getwindowname "$id" 2>/dev/null || true; done
    fail "windows shown during the silent run: $(sort -u "$seen" | head -3 | tr '\n' ' ')"
  fi
  echo "visible windows polled $polls times"
  check test "$polls" -ge 10
  check_nothing_started
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "PASS: $case"
