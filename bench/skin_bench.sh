#!/usr/bin/env bash
# Skin loading figures under Wine: archive open, build, layout and paint of
# the test skin's MainWnd.xml (medians), and the markup parser's rate against
# a plain UTF-8 to UTF-16 conversion. Never fails on speed.
#
#   bench/skin_bench.sh [BUILD_DIR] [--smoke] [--runs N]
#
# --smoke: one run (Bench.skin-smoke).
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"
bench_build skin_bench ui_test_skin
[ "$smoke" = 1 ] && set -- --runs 1
bench_wine "$build/bench/skin_bench.exe" "Z:${build//\//\\}\\tests\\ui_skin\\skin.7z" "$@"
