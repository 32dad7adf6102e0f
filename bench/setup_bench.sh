#!/usr/bin/env bash
# QuillonSetup.exe figures against a bare Win32 window in the same run:
# the time from process start to the first paint of the welcome page, and
# the peak private bytes during a 64 MiB installation (the signed stand-in
# package from the loopback package server, clicked through on Xvfb).
# Never fails on speed.
#
#   bench/setup_bench.sh [BUILD_DIR] [--smoke] [--rounds N]
#
# --smoke: one round and a 4 MiB package (Bench.setup-smoke).
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"
rounds=5
[ "${1:-}" = "--rounds" ] && rounds=$2
mib=64
if [ "$smoke" = 1 ]; then rounds=1; mib=4; fi

bench_build setup_bench QuillonSetup QuillonStandin
package=$(bench_signed_body "$mib")
bench_use_test_bed server.pid
h=$build/harness
source "$root/tests/e2e/setup_driver.sh"
export DISPLAY=$(cat "$bed_display_file")
export WINEPREFIX=$bed_prefix
wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true

setup=$(setup_wine_path "$build/app/QuillonSetup.exe")
bench_wine "$build/bench/setup_bench.exe" paint "$rounds" "$setup"

port=$(sed -n 's/^http=//p' "$h/test-server.ports")
md5=$(curl -fsS "http://127.0.0.1:$port/_control/add?path=/bench/%7Bmd5%7D/__Package_Quillon.exe&file=$package")
export QUILLON_STANDIN_PACKAGE='files|out:Progress=0.5\r\n|out:FinsihCloseDetention=500\r\n|out:StartupStyle=NonStartup\r\n|out:State=Success\r\n'
bench_wine "$build/bench/setup_bench.exe" memory "$setup" \
  "-downloadurl=http://localhost:$port/bench/$md5/__Package_Quillon.exe" &
bench=$!
# The bare window closes itself after its first paint; then the installer's.
sleep 3
win=$(setup_window) || { echo "setup_bench: no installer window" >&2; kill "$bench" 2>/dev/null; exit 1; }
setup_click "$win" 300 300
wait $bench
wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
