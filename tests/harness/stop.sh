#!/usr/bin/env bash
# Stops what start.sh started for a build folder.
set -u
build=$(cd "$1" && pwd)
h=$build/harness
for p in server collector display input-display; do
  if [ -f "$h/$p.pid" ]; then
    kill "$(cat "$h/$p.pid")" 2>/dev/null
    rm -f "$h/$p.pid"
  fi
done
rm -f "$h/display" "$h/input-display" "$h/test-server.ports" "$h/collector.ports"
# The build's own wineserver (that of the emulated bed, or of 64-bit Wine).
source "$(dirname "$0")/wine_loader.sh" "$build"
WINEPREFIX=$build/wineprefix wineserver -k 2>/dev/null
WINEPREFIX=$build/wineprefix-input wineserver -k 2>/dev/null
# The small drive of the full-disk tests, after Wine let go of its files.
if mountpoint -q "$h/smalldisk" 2>/dev/null; then
  rm -f "$build/wineprefix/dosdevices/q:" "$build/wineprefix-input/dosdevices/q:"
  as_root=""
  [ "$(id -u)" = 0 ] || as_root="sudo -n"
  $as_root umount "$h/smalldisk" 2>/dev/null || $as_root umount -l "$h/smalldisk" 2>/dev/null
fi
exit 0
