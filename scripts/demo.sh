#!/usr/bin/env bash
# The main job: a local package server holds the stand-in Quillon package
# under an address that carries its MD5 (as the real download server does),
# the stand-in telemetry collector listens beside it, both on 127.0.0.1, and
# the installer's download-and-install run fetches and runs the package into
# build/demo/Apps/Quillon. At the end it prints the installed folder, the
# events of the run and the telemetry records the collector received.
#   bash scripts/demo.sh [DOWNLOAD_TYPE]   (1 single connection, 2 system URL download, 3 two ranges)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}
type=${1:-1}

bash "$root/scripts/build.sh" "$build"
bash "$root/tests/harness/start.sh" "$build"
trap 'bash "$root/tests/harness/stop.sh" "$build"' EXIT

winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
port=$(sed -n 's/^http=//p' "$build/harness/test-server.ports")
cport=$(sed -n 's/^http=//p' "$build/harness/collector.ports")
control() { curl -fsS "http://127.0.0.1:$port/_control/$1"; }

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
collector="http://localhost:$cport/c/demo/sa?project=pc"
curl -fsS "http://127.0.0.1:$cport/_control/reset?channel=demo" >/dev/null

demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo/Apps"
folder=$demo/Apps/Quillon
log=$demo/setup.log
echo "demo: package server $url (MD5 $md5, $((size / 1048576)) MiB), collector $collector"
echo "demo: download type $type, installing into $(winpath "$folder")"
set +e
"$build/wine-run" "$build/tools/probe/QuillonProbe.exe" install --type "$type" \
  --url "$url" --dir "$(winpath "$folder")" --log "$(winpath "$log")" | tee "$demo/events.txt" |
  awk -F'\t' '$1 != 1002 && $1 != 2002 { print "  event " $0 }'
rc=${PIPESTATUS[0]}
set -e

echo "demo: $(grep -a 'package signature' "$log" | head -1 | sed 's/^.*: package/package/' | tr -d '\r')"
echo "demo: support log in $log"
echo "demo: installed files in $folder:"
ls -l "$folder" 2>/dev/null | sed 's/^/  /' || echo "  (none)"
[ -f "$folder/__Package_Quillon.exe" ] && echo "demo: the package file is still there" ||
  echo "demo: the package file was deleted after the installation"

# The telemetry the installer reports for such a run, sent by the tracker
# the installer uses, to the stand-in collector.
if [ $rc -eq 0 ]; then result=(task "大包下载完毕" 3 task "安装成功" 0); else
  result=(task "安装失败原因" 0 "exit code $rc"); fi
"$build/wine-run" "$build/tools/probe/QuillonProbe.exe" telemetry \
  --collector "$collector" --data-dir "$(winpath "$demo/telemetry")" \
  view task "下载器启动" 0 task "开始下载大包" 0 "${result[@]}" 2>/dev/null || true
echo "demo: the telemetry collector received:"
curl -fsS "http://127.0.0.1:$cport/_control/records?channel=demo" | python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    p = r["properties"]
    print("  %s %s (AB=%s)" % (r["event"], p.get("zr_name") or p.get("zr_task_name") or "", p.get("zrc_ab", "")))'
exit $rc
