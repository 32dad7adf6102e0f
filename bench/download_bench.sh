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
. "$(dirname "$0")/bench_common.sh"

cmake --build "$build" --target download_bench -j2 >/dev/null

bench_use_test_bed server.pid

"$build/wine-run" "$build/bench/download_bench.exe" "$@"
