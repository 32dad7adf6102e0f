#!/usr/bin/env bash
# QuillonSetup.exe figures against a bare Win32 window in the same run:
# the time from process start to the first paint of the welcome page, and
# the peak private bytes during a 64 MiB installation (the signed stand-in
# package from the loopback package server, clicked through on Xvfb).
# Never fails on speed.
#
#   bench/setup_bench.sh [BUILD_DIR] [--rounds N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# build/, or build-x64/ where 32-bit programs cannot run (scripts/arch.sh).
source "$root/scripts/arch.sh"
build=$(quillon_build_dir "$root" "$(quillon_test_arch)")
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
build=$(cd "$build" && pwd)
source "$root/tests/harness/wine_loader.sh" "$build"
rounds=5
[ "${1:-}" = "--rounds" ] && rounds=$2

cmake --build "$build" --target setup_bench QuillonSetup -j2 >/dev/null
h=$build/harness
started=0
if [ ! -f "$h/server.pid" ] || ! kill -0 "$(cat "$h/server.pid")" 2>/dev/null; then
  bash "$root/tests/harness/start.sh" "$build"
  started=1
fi
[ $started -eq 1 ] && trap 'bash "$root/tests/harness/stop.sh" "$build"' EXIT
source "$root/tests/e2e/setup_driver.sh"
export DISPLAY=$(cat "$h/display")
export WINEPREFIX=$build/wineprefix
wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true

setup=$(setup_wine_path "$build/app/QuillonSetup.exe")
"$build/wine-run" "$build/bench/setup_bench.exe" paint "$rounds" "$setup"

port=$(sed -n 's/^http=//p' "$h/test-server.ports")
package=$build/bench-package/signed-64m.exe
if [ ! -s "$package" ]; then
  mkdir -p "$build/bench-package"
  bash "$root/scripts/sign_test_package.sh" "$build/signing" \
    "$build/signing/QuillonStandin-unsigned.exe" "$package" PUBLISHER $((64 * 1024 * 1024)) >/dev/null
fi
md5=$(curl -fsS "http://127.0.0.1:$port/_control/add?path=/bench/%7Bmd5%7D/__Package_Quillon.exe&file=$package")
export QUILLON_STANDIN_PACKAGE='files|out:Progress=0.5\r\n|out:FinsihCloseDetention=500\r\n|out:StartupStyle=NonStartup\r\n|out:State=Success\r\n'
"$build/wine-run" "$build/bench/setup_bench.exe" memory "$setup" \
  "-downloadurl=http://localhost:$port/bench/$md5/__Package_Quillon.exe" &
bench=$!
# The bare window closes itself after its first paint; then the installer's.
sleep 3
win=$(setup_window) || { echo "setup_bench: no installer window" >&2; exit 1; }
setup_click "$win" 300 300
wait $bench
wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
