#!/usr/bin/env bash
# Skin loading figures under Wine: archive open, build, layout and paint of
# the test skin's MainWnd.xml (medians), and the markup parser's rate against
# a plain UTF-8 to UTF-16 conversion. Never fails on speed.
#
#   bench/skin_bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
build=$(cd "$build" && pwd)
cmake --build "$build" --target skin_bench ui_test_skin -j2 >/dev/null
"$build/wine-run" "$build/bench/skin_bench.exe" "Z:${build//\//\\}\\tests\\ui_skin\\skin.7z" "$@"
