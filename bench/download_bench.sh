#!/usr/bin/env bash
# Download figures: one connection (type 1) against curl.exe of the same
# libcurl; its marginal throughput over 240 MiB against native curl on the
# same loopback server; two ranges (type 3) against one connection on a link
# of 8 MiB/s per connection; peak memory of a 256 MiB download beside Wine's
# floor; where the time of one connection goes (libcurl alone, the
# downloader's ingredients added one at a time); the proxy's cost; the MD5
# provider against the hand-written code.
# Every download is of a package signed with the build's test certificate, so
# the MD5 and signature checks run as in the installer; their time is shown
# apart from the transfer. Medians of 5 runs, timed inside the programs.
# Never fails on speed.
#
#   bench/download_bench.sh [BUILD_DIR] [--smoke] [--runs N]
#                            [--only downloads|anatomy|memory|proxy|md5]
#
# --smoke: one run at 2 to 6 MiB (the test command's Bench.download-smoke).
# Builds download_bench in BUILD_DIR (default build/, configured by
# scripts/build.sh), starts the test bed when it is not running and stops it
# again afterwards in that case.
set -euo pipefail
. "$(dirname "$0")/bench_common.sh"

bench_build download_bench QuillonStandin

if [ "$smoke" = 1 ]; then sizes="2 4 6"; else sizes="16 64 128 256"; fi
for mib in $sizes; do bench_signed_body "$mib" >/dev/null; done

bench_use_test_bed server.pid

extra=()
[ "$smoke" = 1 ] && extra=(--smoke)
native_out=$build/bench-package/native-curl.bin

# native_curl URL SIZE: native curl's time_total for the download, or a
# negative number and the reason.
native_curl() {
  local seconds size
  if ! seconds=$(curl -f -s -S -o "$native_out" -w '%{time_total}' "$1" 2>&1); then
    echo "-1 curl: $seconds"
    return
  fi
  size=$(stat -c %s "$native_out")
  rm -f "$native_out"
  if [ "$size" != "$2" ]; then echo "-1 size $size, expected $2"; else echo "$seconds"; fi
}

# The program asks for each native curl run on its output and reads the
# answer on its input, so that native runs interleave with its own. Its
# output is read up to its own end: a Wine service that inherits the pipe
# may hold it open after that.
coproc BENCH { exec "$build/wine-run" "$build/bench/download_bench.exe" \
  --packages "$build/bench-package" ${extra[@]+"${extra[@]}"} "$@" 2>&1; }
pid=$BENCH_PID
exec {from}<&"${BENCH[0]}" {to}>&"${BENCH[1]}"
done_seen=0 partial=""
while :; do
  if IFS= read -r -t 2 line <&"$from"; then
    line=$partial$line partial=""
    line=${line%$'\r'}  # the program's text-mode output ends its lines with CR LF
    case $line in
      "native-curl "*)
        read -r _ url size <<<"$line"
        native_curl "$url" "$size" >&"$to"
        ;;
      *)
        echo "$line"
        [ "$line" = "download_bench: done" ] && done_seen=1
        ;;
    esac
  elif [ $? -gt 128 ]; then
    partial=$partial$line  # a line not complete yet
    kill -0 "$pid" 2>/dev/null || break
  else
    [ -n "$line$partial" ] && echo "$partial$line"
    break
  fi
done
rc=0
wait "$pid" || rc=$?
exec {from}<&- {to}>&-
if [ "$rc" -ge 128 ] && [ "$done_seen" = 1 ]; then
  echo "download_bench.sh: the Wine process ended by signal $((rc - 128)) after its last figure"
  rc=0
fi
exit "$rc"
