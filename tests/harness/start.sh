#!/usr/bin/env bash
# Prepares the test bed of a build folder: the private Wine prefix with its
# server kept running on an Xvfb display, the input bed (a copy of the prefix
# with a server and a display of its own, for the tests that drive the real
# mouse and keyboard), test certificates and the loopback test server.
# Everything is started detached, with no inherited output, so that ctest
# never waits for a service. Stop it with stop.sh.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
h=$build/harness
mkdir -p "$h"

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$root/tests/harness/wine_loader.sh" "$build"

# start_display NAME: an X display for windows (tests/harness/x_display.sh)
# unless the one in $h/NAME still runs; its number goes to $h/NAME, the
# server's pid to $h/NAME.pid.
source "$root/tests/harness/x_display.sh"
start_display() {
  local name=$1
  if [ -f "$h/$name.pid" ] && kill -0 "$(cat "$h/$name.pid")" 2>/dev/null; then return 0; fi
  XVFB_DETACHED=1 start_xvfb || { echo "harness: no X display could be started" >&2; exit 1; }
  echo "$xvfb_pid" >"$h/$name.pid"
  echo "$xvfb_display" >"$h/$name"
}
start_display display
start_display input-display

export DISPLAY=$(cat "$h/display")

# Drive Q: is a 2 MiB tmpfs, for the full-disk tests. Mounting needs root (or
# sudo without a password); elsewhere there is no Q: and those tests skip.
# Mounted before any Wine process starts: in the emulated bed each process
# sees the mounts of the moment it started, and Wine's server is the one
# that opens files.
small=$h/smalldisk
mkdir -p "$small"
if ! mountpoint -q "$small"; then
  if [ "$(id -u)" = 0 ]; then
    mount -t tmpfs -o size=2m,mode=0777 quillon-smalldisk "$small" 2>/dev/null || true
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo -n mount -t tmpfs -o size=2m,mode=0777 quillon-smalldisk "$small" 2>/dev/null || true
  fi
fi

if [ ! -f "$WINEPREFIX/.quillon-ready" ]; then
  echo "harness: creating the Wine prefix" >&2
  wineboot -i </dev/null >/dev/null 2>&1 || true
  # The skin's font face rendered with an installed CJK font.
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '微软雅黑' /d 'WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.quillon-ready"
fi
if [ ! -f "$WINEPREFIX/.quillon-crash-quiet" ]; then
  # A test program that crashes on purpose ends after Wine's backtrace
  # instead of waiting in its crash dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.quillon-crash-quiet"
fi
if [ ! -f "$WINEPREFIX/.quillon-unmanaged" ]; then
  # Windows are not "managed": Wine waits up to 2 s for a window manager to
  # confirm the hiding of each managed window, and the test display has none.
  # Wine places an unmanaged window itself, at the same size and place.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.quillon-unmanaged"
fi
# The input bed (tests/harness/wine_loader.sh): a copy of the prepared prefix,
# made again whenever the prefix was prepared anew.
input=$build/wineprefix-input
if [ ! -f "$input/.quillon-copied" ] || [ "$WINEPREFIX/.quillon-unmanaged" -nt "$input/.quillon-copied" ]; then
  echo "harness: copying the Wine prefix for the input bed" >&2
  rm -rf "$input"
  cp -a "$WINEPREFIX" "$input"
  touch "$input/.quillon-copied"
fi
# For each bed: a persistent wineserver, and the desktop process that the
# first window or COM user would otherwise start inside a test, inheriting
# its output pipe (ctest then waits for it), on the bed's display.
start_bed() {
  local prefix=$1 display
  display=$(cat "$2")
  (export WINEPREFIX=$prefix DISPLAY=$display
   (setsid wineserver -p </dev/null >/dev/null 2>&1 &)
   wine cmd /c exit </dev/null >/dev/null 2>&1 || true
   (setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &))
}

for prefix in "$WINEPREFIX" "$input"; do
  if mountpoint -q "$small"; then
    ln -sfn "$small" "$prefix/dosdevices/q:"
  else
    rm -f "$prefix/dosdevices/q:"
  fi
done
start_bed "$WINEPREFIX" "$h/display"
start_bed "$input" "$h/input-display"

bash "$root/tests/server/make_test_certs.sh" "$h/certs" >/dev/null 2>&1

if [ ! -f "$h/server.pid" ] || ! kill -0 "$(cat "$h/server.pid")" 2>/dev/null; then
  rm -f "$h/test-server.ports"
  setsid python3 "$root/tests/server/test_http_server.py" --portfile "$h/test-server.ports" \
    --tls-cert "$h/certs/server.pem" --tls-key "$h/certs/server.key" --idle-exit 3600 \
    </dev/null >"$h/server.log" 2>&1 &
  echo $! >"$h/server.pid"
  for _ in $(seq 100); do [ -f "$h/test-server.ports" ] && break; sleep 0.1; done
  [ -f "$h/test-server.ports" ] || { echo "harness: test server did not start" >&2; cat "$h/server.log" >&2; exit 1; }
fi
# The stand-in telemetry collector (tests/collector).
if [ ! -f "$h/collector.pid" ] || ! kill -0 "$(cat "$h/collector.pid")" 2>/dev/null; then
  rm -rf "$h/collector.ports" "$h/collector-records"
  setsid python3 "$root/tests/collector/telemetry_collector.py" --portfile "$h/collector.ports" \
    --records-dir "$h/collector-records" \
    --tls-cert "$h/certs/server.pem" --tls-key "$h/certs/server.key" --idle-exit 3600 \
    </dev/null >"$h/collector.log" 2>&1 &
  echo $! >"$h/collector.pid"
  for _ in $(seq 100); do [ -f "$h/collector.ports" ] && break; sleep 0.1; done
  [ -f "$h/collector.ports" ] || { echo "harness: collector did not start" >&2; cat "$h/collector.log" >&2; exit 1; }
fi
echo "harness: ready (display $(cat "$h/display"), input bed's $(cat "$h/input-display"), $(tr '\n' ' ' <"$h/test-server.ports"), collector $(tr '\n' ' ' <"$h/collector.ports"))" >&2
