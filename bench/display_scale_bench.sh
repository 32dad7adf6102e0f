#!/usr/bin/env bash
# Display scale figures under Wine and Xvfb: the first paint of MainWnd.xml at
# 200 % against 100 % in the same run (QuillonProbe show --scale, and build +
# layout + paint inside one process). Prints the ratio; never fails on speed.
#
#   bench/display_scale_bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"
bench_build display_scale_bench QuillonProbe
bench_use_test_bed display.pid
[ "$smoke" = 1 ] && set -- --runs 1
bench_wine "$build/bench/display_scale_bench.exe" \
  "Z:${build//\//\\}\\tools\\probe\\QuillonProbe.exe" "Z:${root//\//\\}\\skin" "$@"
