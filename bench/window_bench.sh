#!/usr/bin/env bash
# Window figures under Wine and Xvfb: first paint of MainWnd.xml with its
# shadow through QuillonProbe show against a bare Win32 window program, and
# GDI objects / private bytes after 2,000 activations. Never fails on speed.
#
#   bench/window_bench.sh [BUILD_DIR] [--smoke] [--runs N]
#
# --smoke: one run and 100 activations (Bench.window-smoke).
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"
bench_build window_bench QuillonProbe
bench_use_test_bed display.pid
[ "$smoke" = 1 ] && set -- --runs 1 --activations 100
bench_wine "$build/bench/window_bench.exe" "Z:${build//\//\\}\\tools\\probe\\QuillonProbe.exe" \
  "Z:${root//\//\\}\\skin" "$@"
