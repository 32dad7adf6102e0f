#!/usr/bin/env bash
# Download figures: one connection (type 1) against curl.exe of the same
# libcurl; its marginal throughput over 240 MiB against native curl on the
# same loopback server; two ranges (type 3) against one connection on a link
# of 8 MiB/s per connection; peak memory of a 256 MiB download beside Wine's
# floor; the proxy's cost; the MD5 provider against the hand-written code.
# Every download is of a package signed with the build's test certificate, so
# the MD5 and signature checks run as in the installer; their time is shown
# apart from the transfer. Medians of 5 runs, timed inside the programs.
# Never fails on speed.
#
#   bench/download_bench.sh [BUILD_DIR] [--smoke] [--runs N] [--only downloads|memory|proxy|md5]
#
# --smoke: one run at 2 to 6 MiB (the test command's Bench.download-smoke).
# Builds download_bench in BUILD_DIR (default build/, configured by
# scripts/build.sh), starts the test bed when it is not running and stops it
# again afterwards in that case.
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"

bench_build download_bench QuillonStandin

if [ "$smoke" = 1 ]; then sizes="2 4 6"; else sizes="16 32 64 256"; fi
for mib in $sizes; do bench_signed_body "$mib" >/dev/null; done

bench_use_test_bed server.pid

extra=()
[ "$smoke" = 1 ] && extra=(--smoke)
bench_wine "$build/bench/download_bench.exe" --packages "$build/bench-package" \
  --native-curl "$(command -v curl)" ${extra[@]+"${extra[@]}"} "$@"
