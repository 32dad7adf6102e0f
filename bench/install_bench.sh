#!/usr/bin/env bash
# Package runner figures: the time from the package's exit to the final event
# against a plain wait on the process, and the console protocol's parse rate
# against a plain UTF-8 to UTF-16 conversion. Medians; never fails on speed.
#
#   bench/install_bench.sh [BUILD_DIR] [--smoke] [--runs N]
#
# --smoke: one run on 1 MiB of console output (Bench.install-smoke).
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"

bench_build install_bench QuillonStandin

bench_use_test_bed server.pid

[ "$smoke" = 1 ] && set -- --runs 1 --mib 1
bench_wine "$build/bench/install_bench.exe" "$@"
