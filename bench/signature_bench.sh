#!/usr/bin/env bash
# What the package signature check costs on a 64 MiB package, against the MD5
# check of the same file, measured in the same run (medians of several rounds,
# the two checks alternating so that both see the same file cache). Never
# fails on speed.
#
#   bench/signature_bench.sh [BUILD_DIR] [--smoke] [--runs N]
#
# --smoke: one round on a 4 MiB package (the test command's Bench.signature-smoke).
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"

bench_build signature_bench QuillonStandin

# A signed stand-in package, so that the signature covers every byte.
if [ "$smoke" = 1 ]; then
  package=$(bench_signed_body 4)
  set -- --runs 1
else
  package=$(bench_signed_body 64)
fi

bench_use_test_bed server.pid

bench_wine "$build/bench/signature_bench.exe" "Z:$(echo "$package" | tr / '\\')" "$@"
