#!/usr/bin/env bash
# Telemetry figures: records per second through Track into the queue, and
# the encode-and-send time of a 30-record batch against a plain libcurl POST
# of the same body, both against the stand-in collector on loopback. Medians
# timed inside the program. Never fails on speed.
#
#   bench/telemetry_bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
build=$(cd "$build" && pwd)

cmake --build "$build" --target telemetry_bench -j2 >/dev/null

h=$build/harness
started=0
if [ ! -f "$h/collector.pid" ] || ! kill -0 "$(cat "$h/collector.pid")" 2>/dev/null; then
  bash "$root/tests/harness/start.sh" "$build"
  started=1
fi
cleanup() { if [ "$started" = 1 ]; then bash "$root/tests/harness/stop.sh" "$build"; fi; }
trap cleanup EXIT

"$build/wine-run" "$build/bench/telemetry_bench.exe" "$@"
