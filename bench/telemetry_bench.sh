#!/usr/bin/env bash
# Telemetry figures: records per second through Track into the queue, and
# the encode-and-send time of a 30-record batch against a plain libcurl POST
# of the same body, both against the stand-in collector on loopback. Medians
# timed inside the program. Never fails on speed.
#
#   bench/telemetry_bench.sh [BUILD_DIR] [--smoke] [--runs N]
#
# --smoke: one round of 1,000 records and one batch (Bench.telemetry-smoke).
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"

bench_build telemetry_bench

bench_use_test_bed collector.pid

[ "$smoke" = 1 ] && set -- --runs 1 --records 1000
bench_wine "$build/bench/telemetry_bench.exe" "$@"
