# The preamble, test bed and clean-up shared by the end-to-end scripts, which
# start with
#   set -euo pipefail
#   source "$(dirname "$0")/e2e_bed.sh" "$@"     # BUILD_DIR CASE
# It sets build, case and root, sources tests/e2e/setup_driver.sh, starts the
# case (case_begin) in a fresh folder $work under BUILD_DIR
# (e2e-KIND-CASE.XXXX, KIND from the script's name; kept with KEEP_WORK=1),
# with the installer's console output in $setup_log and its support log in
# $log, and cleans up when the script exits: the case's processes
# (case_end), then what the script adds (case_cleanup, optional), a D:
# drive the case mapped ($drive_d), the folder. It gives the display and
# Wine prefix of the harness, check/fail, the product stand-in and the
# signed stand-in package on the loopback server:
#   on_fail          (optional, defined by the script) prints more on a failure
#   serve_package NAME RATE   serves the package at $url (MD5 in $md5)
#   standin_lines, reg_value, check_installed, make_old_install,
#   remove_old_install, check_kept_telemetry  the stand-ins' log, the
#                    product's registry key and installed files, an earlier
#                    installation and the kept telemetry records
build=$(cd "$1" && pwd)
case=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tests/e2e/setup_driver.sh"
export DISPLAY=$(cat "$bed_display_file")
export WINEPREFIX=$bed_prefix

# Processes of this test bed's Wine prefix (other test beds on the machine
# run their own) whose command line matches PATTERN, one id a line, sorted.
bed_processes() {
  local pid
  for pid in $(pgrep -f "$1" || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done | sort
}
# What a case starts: the installers, the stand-ins as package, uninstaller
# and product, the screen reader client.
bed_case_pattern='QuillonSetup[A-Za-z]*\.exe|Tessaro\.exe|QuillonStandin\.exe|uninst\.ep|MsaaClient\.exe'
# The processes of bed_case_pattern still running, with their command lines.
bed_case_processes() {
  local pid
  for pid in $(bed_processes "$bed_case_pattern"); do
    echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
}
# Ends the given processes and waits (10 s) until they are gone, killing
# what a polite end left.
end_processes() {
  [ $# -gt 0 ] || return 0
  kill "$@" 2>/dev/null || true
  local pid left
  for _ in $(seq 100); do
    left=""
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && left="$left $pid"; done
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  kill -9 $left 2>/dev/null || true
}
# The installer this case started: still running, or its exit code.
installer_state() {
  if [ -z "${setup_pid:-}" ]; then
    echo "no installer started"
  elif kill -0 "$setup_pid" 2>/dev/null; then
    echo "installer still running (process $setup_pid)"
  else
    local rc=0
    wait "$setup_pid" 2>/dev/null || rc=$?
    echo "installer ended with exit code ${setup_rc:-$rc}"
  fi
}

# A failing case says why: the installer's exit code, the tail of its support
# log, what still runs, and what the script adds (on_fail).
fail() {
  set +e
  {
    echo "FAIL: $*"
    echo "--- $(installer_state)"
    echo "--- support log ${log:-} (last 20 lines)"
    tail -20 "${log:-/dev/null}" 2>/dev/null
    echo "--- processes of the case still running"
    bed_case_processes
    if declare -F on_fail >/dev/null; then on_fail || true; fi
  } >&2
  exit 1
}
check() { "$@" || fail "$*"; }
# A command of the script itself that fails outside check, where set -e is on
# and ends the script, says which one it was instead of ending the case in
# silence (between set +e and set -e a failure is the script's to read).
trap 'case $- in *e*) fail "line $LINENO: $BASH_COMMAND" ;; esac' ERR

# The product stand-in (Tessaro.exe) that a case starts keeps running until it
# is ended; a running product would make the next case's install refuse.
close_products() { end_processes $(bed_processes 'Tessaro\.exe'); }

# The prefix's desktop process on the bed's display. Under Wine the first
# user of a prefix's desktop starts it (explorer.exe /desktop) with its own
# environment: one started by a silent run without DISPLAY has no display
# driver, and no window of a later run would be shown. tests/harness/start.sh
# starts the right one; this starts it again (and waits 20 s for it) where
# none runs any more.
ensure_desktop() {
  [ -n "$(desktops_with_display)" ] && return 0
  (setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &)
  for _ in $(seq 100); do
    [ -n "$(desktops_with_display)" ] && return 0
    sleep 0.2
  done
  return 1
}
# The desktop processes of this prefix with (desktops_with_display) and
# without a display (desktops_without_display).
desktops_with_display() { desktops_by_display with; }
desktops_without_display() { desktops_by_display without; }
desktops_by_display() {
  local pid has
  for pid in $(bed_processes 'explorer\.exe'); do
    has=without
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q '^DISPLAY=' && has=with
    [ "$has" = "$1" ] && echo "$pid"
  done
  return 0
}

# No case inherits a process of the case before it, and none leaves one: an
# installer still ending holds the single-instance mutex (the next start only
# brings the old window forward), and a product still running changes the
# next installation. Called at a case's start and from its end (case_end).
case_begin() {
  ensure_desktop
  local left
  left=$(bed_case_processes)
  if [ -n "$left" ]; then
    echo "note: ending processes an earlier case left running:" >&2
    echo "$left" >&2
    end_processes $(bed_processes "$bed_case_pattern")
  fi
  # A window of an ended installer may still be going away: the case must
  # find its own window.
  for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --name '^Quillon$' 2>/dev/null)" ] && break
    sleep 0.1
  done
  return 0
}
case_end() {
  [ -n "${setup_pid:-}" ] && end_processes "$setup_pid"
  end_processes $(bed_processes "$bed_case_pattern")
}

# Waits (120 s at most) for a text in the installer's support log ($log).
wait_log() {
  for _ in $(seq 1200); do grep -aqF "$1" "$log" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

port=$(sed -n 's/^http=//p' "$build/harness/test-server.ports")
control() { curl -fsS "http://127.0.0.1:$port/_control/$1"; }

# The signed stand-in package (as the demo serves it, 4 MiB here), made once
# per build folder, and again once the stand-in was rebuilt (a changed
# scenario step would otherwise never reach the package).
serve_package() {
  local name=$1 rate=$2 package=$build/e2e-package/signed-package.exe
  local standin=$build/signing/QuillonStandin-unsigned.exe
  if [ ! -s "$package" ] || [ "$standin" -nt "$package" ]; then
    mkdir -p "$build/e2e-package"
    bash "$root/scripts/sign_test_package.sh" "$build/signing" \
      "$standin" "$package" PUBLISHER $((4 * 1024 * 1024)) >/dev/null
  fi
  md5=$(control "add?path=/e2e/$name/%7Bmd5%7D/__Package_Quillon.exe&file=$package")
  url="http://localhost:$port/e2e/$name/$md5/__Package_Quillon.exe"
  control "default?path=/e2e/$name/$md5/__Package_Quillon.exe&rate=$rate" >/dev/null
}

# The stand-in's log lines of one kind (the script sets $standin_log).
standin_lines() { grep -a "^$1"$'\t' "$standin_log" 2>/dev/null | tr -d '\r' || true; }

# A value of the product's registry key.
reg_value() {
  wine reg query 'HKCU\Software\Korvelsoft\Quillon' /v "$1" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}

# An installation in C:\QuillonE2E\Quillon whose product and uninstaller are
# the stand-in, recorded in the registry as the installer records one.
old_unix=$WINEPREFIX/drive_c/QuillonE2E/Quillon
make_old_install() {
  rm -rf "$WINEPREFIX/drive_c/QuillonE2E"
  mkdir -p "$old_unix"
  cp "$build/tests/QuillonStandin.exe" "$old_unix/Tessaro.exe"
  cp "$build/tests/QuillonStandin.exe" "$old_unix/uninst.ep"
  wine reg add 'HKCU\Software\Korvelsoft\Quillon' /v InstallPath /d 'C:\QuillonE2E\Quillon' /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Korvelsoft\Quillon' /v UnInstallEp /d 'C:\QuillonE2E\Quillon\uninst.ep' /f >/dev/null 2>&1
}
# The product installed where the registry says: sets dir (the folder as
# Windows names it) and unix (its path here); the product and set.ini are
# there, the package file is gone.
check_installed() {
  dir=$(reg_value InstallPath)
  check test -n "$dir"
  unix=$(winepath -u "$dir" 2>/dev/null)
  check test -f "$unix/Tessaro.exe"
  check test -f "$unix/set.ini"
  check test ! -e "$unix/__Package_Quillon.exe"
}
remove_old_install() {
  rm -rf "$WINEPREFIX/drive_c/QuillonE2E"
  wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
}

# With the collector unreachable the run's telemetry is kept in the records
# file of the telemetry folder DIR: its records (event|name|AB group, one a
# line) must be EXPECTED. Delivered to the build's collector, none are kept.
check_kept_telemetry() {
  local records=$1/Quillon.downloader_ZRSRecords.txt names
  if [ ! -f "$records" ]; then
    echo "telemetry was delivered to the build's collector (no records kept)"
    return
  fi
  names=$(
    python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if not line.strip(): continue
    r = json.loads(line); p = r["properties"]
    print("%s|%s|%s" % (r["event"], p.get("zr_name") or p.get("zr_task_name") or "", p.get("zrc_ab", "")))' "$records" | grep -v '^$' || true)
  check test "$names" = "$2"
}

case_begin
work=$(mktemp -d "$build/e2e-$(basename "$0" _e2e.sh)-$case.XXXX")
setup_log=$work/stdout.txt
log=$work/setup.log
case_exit() {
  case_end
  if declare -F case_cleanup >/dev/null; then case_cleanup || true; fi
  [ -n "${drive_d:-}" ] && rm -f "$WINEPREFIX/dosdevices/d:"
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap case_exit EXIT
