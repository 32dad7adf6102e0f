#!/usr/bin/env bash
# Download throughput figures: CCurlDownloader vs curl.exe (same libcurl build),
# CMTCurlDownloader vs CCurlDownloader on a per-connection rate limit, and
# CWinDownloader vs CCurlDownloader. Medians of at least 5 runs, timed inside
# the programs. Never fails on speed.
#
#   bench/download_bench.sh [BUILD_DIR] [--runs N]
#
# Builds download_bench in BUILD_DIR (default build/, configured by
# scripts/build.sh), starts the test bed when it is not running and stops it
# again afterwards in that case.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
build=$(cd "$build" && pwd)

cmake --build "$build" --target download_bench -j2 >/dev/null

h=$build/harness
started=0
if [ ! -f "$h/server.pid" ] || ! kill -0 "$(cat "$h/server.pid")" 2>/dev/null; then
  bash "$root/tests/harness/start.sh" "$build"
  started=1
fi
cleanup() { if [ "$started" = 1 ]; then bash "$root/tests/harness/stop.sh" "$build"; fi; }
trap cleanup EXIT

"$build/wine-run" "$build/bench/download_bench.exe" "$@"
