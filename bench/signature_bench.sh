#!/usr/bin/env bash
# What the package signature check costs on a 64 MiB package, against the MD5
# check of the same file, measured in the same run (medians of several rounds,
# the two checks alternating so that both see the same file cache). Never
# fails on speed.
#
#   bench/signature_bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"

cmake --build "$build" --target signature_bench QuillonStandin -j2 >/dev/null

# The stand-in program grown to 64 MiB and then signed, so that the signature
# covers every byte.
package=$build/bench/signed-64MiB.exe
if [ ! -s "$package" ]; then
  bash "$root/scripts/sign_test_package.sh" "$build/signing" \
    "$build/signing/QuillonStandin-unsigned.exe" "$package" PUBLISHER $((64 * 1024 * 1024))
fi

bench_use_test_bed server.pid

"$build/wine-run" "$build/bench/signature_bench.exe" "Z:$(echo "$package" | tr / '\\')" "$@"
