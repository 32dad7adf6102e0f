#!/usr/bin/env bash
# The main job: QuillonSetup.exe installs the stand-in Quillon package.
# A local package server holds the package under an address that carries its
# MD5 (as the real download server does) and the stand-in telemetry collector
# listens beside it, both on 127.0.0.1. The installer is built with that
# collector as its default and given the package address as -downloadurl.
# On the user's display the installer waits for the user's clicks; without
# one it runs on the test bed's Xvfb display, clicks through the default
# installation itself and saves a screenshot of each page. At the end the
# script prints where the product was installed, the registry values and
# set.ini written, and the telemetry records the collector received.
#   bash scripts/demo.sh [DOWNLOAD_TYPE]   (1 single connection, 2 system URL download, 3 two ranges)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/arch.sh"
arch=$(quillon_test_arch)
build=${QUILLON_BUILD_DIR:-$(quillon_build_dir "$root" "$arch")}
type=${1:-1}
[ "$arch" = i686 ] || echo "demo: the demo runs the $arch build of the same sources in $build (QUILLON_TEST_ARCH; the product is the i686 build)"

user_display=""
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then user_display=$DISPLAY; fi

bash "$root/scripts/build.sh" "$build" "$arch"
bash "$root/tests/harness/start.sh" "$build"
trap 'bash "$root/tests/harness/stop.sh" "$build"' EXIT
source "$root/tests/e2e/setup_driver.sh"

port=$(sed -n 's/^http=//p' "$build/harness/test-server.ports")
cport=$(sed -n 's/^http=//p' "$build/harness/collector.ports")
control() { curl -fsS "http://127.0.0.1:$port/_control/$1"; }

# The installer's default collector: this test bed's stand-in collector.
collector="http://localhost:$cport/c/demo/sa?project=pc"
cmake -S "$root" -B "$build" -DQUILLON_DEFAULT_COLLECTOR_URL="$collector" >/dev/null
cmake --build "$build" --target QuillonSetup >/dev/null
curl -fsS "http://127.0.0.1:$cport/_control/reset?channel=demo" >/dev/null

# The stand-in package (QuillonStandin.exe plays the package when started
# with the package's switches), grown to 24 MiB so that progress shows and
# signed with the build's test certificate of the publisher.
size=$((24 * 1024 * 1024))
package=$build/demo-package/signed-package.exe
mkdir -p "$build/demo-package"
if [ ! -s "$package" ] || [ "$(stat -c %s "$package")" -lt $size ]; then
  bash "$root/scripts/sign_test_package.sh" "$build/signing" \
    "$build/signing/QuillonStandin-unsigned.exe" "$package" PUBLISHER "$size"
fi
md5=$(control "add?path=/software/%7Bmd5%7D/__Package_Quillon.exe&file=$package")
control "default?path=/software/$md5/__Package_Quillon.exe&rate=8388608" >/dev/null
control "default?path=/software/406%3Fs%3D1&status=302&location=/software/$md5/__Package_Quillon.exe" >/dev/null
url="http://localhost:$port/software/406?s=1"

demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo"
log=$demo/setup.log
# A fresh start: no earlier installation in this prefix, no telemetry records
# kept from an earlier run.
"$build/wine-run" reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
rm -f "$build"/wineprefix/drive_c/users/*/AppData/Local/ZRLocal/Quillon.downloader/*_ZRSRecords.txt

echo "demo: package server $url (MD5 $md5, $((size / 1048576)) MiB), collector $collector"
args=("-downloadurl=$url" "-downloadtype=$type" "-log=$(setup_wine_path "$log")")
if [ -n "$user_display" ]; then
  export DISPLAY=$user_display
  echo "demo: QuillonSetup.exe runs on your display $DISPLAY; click through the installation"
  setup_start "${args[@]}"
  setup_wait 3600
else
  export DISPLAY=$(cat "$build/harness/display")
  echo "demo: no display of yours: QuillonSetup.exe runs on Xvfb $DISPLAY and is clicked through"
  setup_start "${args[@]}"
  win=$(setup_window) || { echo "demo: the window did not appear" >&2; exit 1; }
  setup_shot "$demo/page0-welcome.png"
  setup_click "$win" 300 300 # "defaultInstallBtn"
  sleep 1.5
  setup_shot "$demo/page2-progress.png"
  for _ in $(seq 120); do
    grep -aq "installation finished" "$log" 2>/dev/null && break
    sleep 0.5
  done
  sleep 1.5
  setup_shot "$demo/page3-finished.png"
  setup_click "$win" 300 300 # "openProduceBtn": starts the product, closes the installer
  setup_wait 60
  sleep 2
  # The stand-in product keeps running until its window closes.
  for w in $(xdotool search --name '^Tessaro$' 2>/dev/null); do xdotool windowclose "$w" 2>/dev/null || true; done
  echo "demo: screenshots: $demo/page0-welcome.png $demo/page2-progress.png $demo/page3-finished.png"
fi
echo "demo: QuillonSetup.exe exit code $setup_rc"
echo "demo: support log in $log"

echo "demo: registry values (HKCU\\Software\\Korvelsoft\\Quillon):"
"$build/wine-run" reg query 'HKCU\Software\Korvelsoft\Quillon' 2>/dev/null | tr -d '\r' | grep REG_ | sed 's/^ */  /'
dir=$("$build/wine-run" reg query 'HKCU\Software\Korvelsoft\Quillon' /v InstallPath 2>/dev/null |
  tr -d '\r' | sed -n 's/.*REG_SZ *//p')
if [ -n "$dir" ]; then
  unix=$(WINEPREFIX=$build/wineprefix winepath -u "$dir" 2>/dev/null)
  echo "demo: the product was installed in $dir ($unix):"
  ls -l "$unix" | sed 's/^/  /'
  echo "demo: $dir\\set.ini:"
  if [ "$(head -c 2 "$unix/set.ini" | od -An -tx1 | tr -d ' ')" = fffe ]; then
    iconv -f UTF-16 -t UTF-8 "$unix/set.ini" | tr -d '\r' | sed 's/^/  /'
  else
    tr -d '\r' <"$unix/set.ini" | sed 's/^/  /'
  fi
fi
echo "demo: the telemetry collector received:"
curl -fsS "http://127.0.0.1:$cport/_control/records?channel=demo" | python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    p = r["properties"]
    print("  %s %s (AB=%s)" % (r["event"], p.get("zr_name") or p.get("zr_task_name") or "", p.get("zrc_ab", "")))'
exit $setup_rc
