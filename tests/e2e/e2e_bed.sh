# The test bed shared by the end-to-end scripts, sourced after `build`,
# `case` and `root` are set (and after tests/e2e/setup_driver.sh): the
# display and Wine prefix of the harness, check/fail, the product stand-in,
# the support log, and the signed stand-in package on the loopback server.
#   on_fail          (optional, defined by the script) prints more on a failure
#   serve_package NAME RATE   serves the package at $url (MD5 in $md5)
#   standin_lines, reg_value, make_old_install, remove_old_install,
#   check_kept_telemetry  the stand-ins' log, the product's registry key, an
#                    earlier installation and the kept telemetry records
export DISPLAY=$(cat "$build/harness/display")
export WINEPREFIX=$build/wineprefix
source "$root/tests/harness/wine_loader.sh" "$build"

fail() {
  echo "FAIL: $*" >&2
  if declare -F on_fail >/dev/null; then on_fail >&2 || true; fi
  [ -n "${setup_pid:-}" ] && kill "$setup_pid" 2>/dev/null || true
  exit 1
}
check() { "$@" || fail "$*"; }
# A command of the script itself that fails outside check, where set -e is on
# and ends the script, says which one it was instead of ending the case in
# silence (between set +e and set -e a failure is the script's to read).
trap 'case $- in *e*) fail "line $LINENO: $BASH_COMMAND" ;; esac' ERR

# The product stand-in (Tessaro.exe) that a case starts keeps running until it
# is ended; a running product would make the next case's install refuse.
close_products() {
  pkill -f 'Tessaro\.exe' 2>/dev/null || true
  for _ in $(seq 50); do pgrep -f 'Tessaro\.exe' >/dev/null || return 0; sleep 0.1; done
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
