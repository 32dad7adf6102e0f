#!/usr/bin/env bash
# Package runner figures: the time from the package's exit to the final event
# against a plain wait on the process, and the console protocol's parse rate
# against a plain UTF-8 to UTF-16 conversion. Medians; never fails on speed.
#
#   bench/install_bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
build=$(cd "$build" && pwd)

cmake --build "$build" --target install_bench QuillonStandin -j2 >/dev/null

h=$build/harness
started=0
if [ ! -f "$h/server.pid" ] || ! kill -0 "$(cat "$h/server.pid")" 2>/dev/null; then
  bash "$root/tests/harness/start.sh" "$build"
  started=1
fi
cleanup() { if [ "$started" = 1 ]; then bash "$root/tests/harness/stop.sh" "$build"; fi; }
trap cleanup EXIT

"$build/wine-run" "$build/bench/install_bench.exe" "$@"
