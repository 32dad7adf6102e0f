#!/usr/bin/env bash
# Package runner figures: the time from the package's exit to the final event
# against a plain wait on the process, and the console protocol's parse rate
# against a plain UTF-8 to UTF-16 conversion. Medians; never fails on speed.
#
#   bench/install_bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"

cmake --build "$build" --target install_bench QuillonStandin -j2 >/dev/null

bench_use_test_bed server.pid

"$build/wine-run" "$build/bench/install_bench.exe" "$@"
