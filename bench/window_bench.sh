#!/usr/bin/env bash
# Window figures under Wine and Xvfb: first paint of MainWnd.xml with its
# shadow through QuillonProbe show against a bare Win32 window program, and
# GDI objects / private bytes after 2,000 activations. Never fails on speed.
#
#   bench/window_bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# build/, or build-x64/ where 32-bit programs cannot run (scripts/arch.sh).
source "$root/scripts/arch.sh"
build=$(quillon_build_dir "$root" "$(quillon_test_arch)")
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
build=$(cd "$build" && pwd)
source "$root/tests/harness/wine_loader.sh" "$build"
cmake --build "$build" --target window_bench QuillonProbe -j2 >/dev/null
started=""
if [ ! -f "$build/harness/display" ]; then
  bash "$root/tests/harness/start.sh" "$build" >/dev/null
  started=1
fi
trap '[ -z "$started" ] || bash "$root/tests/harness/stop.sh" "$build" >/dev/null 2>&1 || true' EXIT
"$build/wine-run" "$build/bench/window_bench.exe" "Z:${build//\//\\}\\tools\\probe\\QuillonProbe.exe" \
  "Z:${root//\//\\}\\skin" "$@"
