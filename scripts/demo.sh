#!/usr/bin/env bash
# The main job for now: the installer's download engine fetches a demo package
# from a local package server that redirects to an address carrying the
# package's MD5, as the real download server does.
#   bash scripts/demo.sh [DOWNLOAD_TYPE]   (1 single connection, 2 system URL download, 3 two ranges)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}
type=${1:-1}

bash "$root/scripts/build.sh" "$build"
bash "$root/tests/harness/start.sh" "$build"
trap 'bash "$root/tests/harness/stop.sh" "$build"' EXIT

port=$(sed -n 's/^http=//p' "$build/harness/test-server.ports")
control() { curl -fsS "http://127.0.0.1:$port/_control/$1"; }
size=$((48 * 1024 * 1024))
# The package must carry the publisher's signature: the stand-in program grown
# to 48 MiB and signed with the build's test certificate.
package=$build/demo/signed-package.exe
mkdir -p "$build/demo"
if [ ! -s "$package" ]; then
  bash "$root/scripts/sign_test_package.sh" "$build/signing" \
    "$build/signing/QuillonStandin-unsigned.exe" "$package" PUBLISHER "$size"
fi
md5=$(control "add?path=/software/package.bin&file=$package")
control "add?path=/software/$md5/__Package_Quillon.exe&file=$package" >/dev/null
# About 4 s per connection, so that progress shows.
control "default?path=/software/$md5/__Package_Quillon.exe&rate=12582912" >/dev/null
control "default?path=/software/406%3Fs%3D1&status=302&location=/software/$md5/__Package_Quillon.exe" >/dev/null

out=$build/demo/__Package_Quillon.exe
mkdir -p "$build/demo"
rm -f "$out"
winpath="Z:$(echo "$out" | tr / '\\')"
log=$build/demo/setup.log
rm -f "$log"
logwin="Z:$(echo "$log" | tr / '\\')"
echo "demo: downloading $((size / 1048576)) MiB with download type $type (MD5 $md5)"
set +e
"$build/wine-run" "$build/tools/probe/QuillonProbe.exe" download --type "$type" \
  --url "http://localhost:$port/software/406?s=1" --out "$winpath" --log "$logwin"
rc=$?
set -e
if [ $rc -eq 0 ]; then
  echo "demo: downloaded $(stat -c %s "$out") bytes, MD5 $(md5sum "$out" | cut -d' ' -f1)"
  echo "demo: $(grep -a 'package signature' "$log" | sed 's/^.*: package/package/' | tr -d '\r')"
else
  echo "demo: download failed (exit code $rc)"
fi
echo "demo: support log in $log"

# Telemetry of the run, as the installer reports it, to the stand-in collector.
cport=$(sed -n 's/^http=//p' "$build/harness/collector.ports")
curl -fsS "http://127.0.0.1:$cport/_control/reset" >/dev/null
tdir="Z:$(echo "$build/demo/telemetry" | tr / '\\')"
if [ $rc -eq 0 ]; then result=(task "大包下载完毕" 4); else result=(task "下载失败原因" 0 "exit code $rc"); fi
"$build/wine-run" "$build/tools/probe/QuillonProbe.exe" telemetry \
  --collector "http://localhost:$cport/sa?project=pc" --data-dir "$tdir" \
  view task "开始下载大包" 0 "${result[@]}" 2>/dev/null || true
echo "demo: the telemetry collector received:"
curl -fsS "http://127.0.0.1:$cport/_control/records" | python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    p = r["properties"]
    print("  %s %s" % (r["event"], p.get("zr_name") or p.get("zr_task_name") or ""))'
exit $rc
