#!/usr/bin/env bash
# Stops what start.sh started for a build folder.
set -u
build=$(cd "$1" && pwd)
h=$build/harness
for p in server collector xvfb; do
  if [ -f "$h/$p.pid" ]; then
    kill "$(cat "$h/$p.pid")" 2>/dev/null
    rm -f "$h/$p.pid"
  fi
done
rm -f "$h/display" "$h/test-server.ports" "$h/collector.ports"
WINEPREFIX=$build/wineprefix wineserver -k 2>/dev/null
exit 0
