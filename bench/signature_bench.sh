#!/usr/bin/env bash
# What the package signature check costs on a 64 MiB package, against the MD5
# check of the same file, measured in the same run (medians of several rounds,
# the two checks alternating so that both see the same file cache). Never
# fails on speed.
#
#   bench/signature_bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
build=$(cd "$build" && pwd)

cmake --build "$build" --target signature_bench QuillonStandin -j2 >/dev/null

# The stand-in program grown to 64 MiB and then signed, so that the signature
# covers every byte.
package=$build/bench/signed-64MiB.exe
if [ ! -s "$package" ]; then
  bash "$root/scripts/sign_test_package.sh" "$build/signing" \
    "$build/signing/QuillonStandin-unsigned.exe" "$package" PUBLISHER $((64 * 1024 * 1024))
fi

h=$build/harness
started=0
if [ ! -f "$h/server.pid" ] || ! kill -0 "$(cat "$h/server.pid")" 2>/dev/null; then
  bash "$root/tests/harness/start.sh" "$build"
  started=1
fi
cleanup() { if [ "$started" = 1 ]; then bash "$root/tests/harness/stop.sh" "$build"; fi; }
trap cleanup EXIT

"$build/wine-run" "$build/bench/signature_bench.exe" "Z:$(echo "$package" | tr / '\\')" "$@"
