#!/usr/bin/env bash
# Telemetry figures: records per second through Track into the queue, and
# the encode-and-send time of a 30-record batch against a plain libcurl POST
# of the same body, both against the stand-in collector on loopback. Medians
# timed inside the program. Never fails on speed.
#
#   bench/telemetry_bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"

cmake --build "$build" --target telemetry_bench -j2 >/dev/null

bench_use_test_bed collector.pid

"$build/wine-run" "$build/bench/telemetry_bench.exe" "$@"
