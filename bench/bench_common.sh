# Shared start of the bench scripts. Source it right after `set -euo pipefail`,
# without arguments: it takes a leading BUILD_DIR (an argument not starting
# with --) and the option --smoke off the script's own arguments and sets
# root, build (default build/, configured by scripts/build.sh) and smoke (1
# with --smoke: one round at the smallest sizes, which only shows that the
# benchmark still produces its figures; the test command runs every benchmark
# that way).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# build/, or build-x64/ with QUILLON_TEST_ARCH=x86_64 (scripts/arch.sh).
source "$root/scripts/arch.sh"
build=$(quillon_build_dir "$root" "$(quillon_test_arch)")
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
build=$(cd "$build" && pwd)
source "$root/tests/harness/wine_loader.sh" "$build"
smoke=0
bench_args=()
for bench_arg in "$@"; do
  if [ "$bench_arg" = --smoke ]; then smoke=1; else bench_args+=("$bench_arg"); fi
done
set -- ${bench_args[@]+"${bench_args[@]}"}
unset bench_arg bench_args

# Under ctest (QUILLON_BENCH_UNDER_CTEST=1) the build has made the programs,
# and a second build running beside other tests could only disturb them.
bench_under_ctest=${QUILLON_BENCH_UNDER_CTEST:-0}

# bench_build TARGETS...: brings the benchmark's programs up to date.
bench_build() {
  [ "$bench_under_ctest" = 1 ] || cmake --build "$build" --target "$@" -j2 >/dev/null
}

# bench_wine PROGRAM ARGS...: runs a cross-built program under the build's
# Wine prefix. Under ctest its output goes through a file (wine-test-run), as
# for every test program, since services Wine starts on demand inherit it.
bench_wine() {
  if [ "$bench_under_ctest" = 1 ]; then
    "$build/wine-test-run" "$@"
  else
    "$build/wine-run" "$@"
  fi
}

# bench_use_test_bed PIDFILE: starts the test bed unless the server whose pid
# file (in the harness folder) is named still runs, and in that case stops it
# again when the script exits.
bench_use_test_bed() {
  bench_started=0
  local pidfile=$build/harness/$1
  if [ ! -f "$pidfile" ] || ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    bash "$root/tests/harness/start.sh" "$build"
    bench_started=1
  fi
  trap 'if [ "$bench_started" = 1 ]; then bash "$root/tests/harness/stop.sh" "$build"; fi' EXIT
}

# bench_signed_body SIZE_MIB: prints the path of a stand-in package of
# SIZE_MIB MiB (plus its signature, a few KiB) signed with the build's test
# publisher certificate (scripts/sign_test_package.sh): the stand-in program
# followed by pseudo-random bytes, so that the MD5 and the signature cover a
# body that neither compresses nor repeats. Made once per build folder, and
# again when the test certificates are newer.
bench_signed_body() {
  local mib=$1 dir=$build/bench-package
  local out=$dir/signed-${mib}MiB.exe
  if [ ! -s "$out" ] || [ "$build/signing/publisher.pem" -nt "$out" ]; then
    local unsigned=$build/signing/QuillonStandin-unsigned.exe tmp
    [ -s "$unsigned" ] || { echo "bench: $unsigned missing (build QuillonStandin first)" >&2; return 1; }
    mkdir -p "$dir"
    tmp=$(mktemp "$dir/body.XXXXXX")
    cp "$unsigned" "$tmp"
    # openssl ends by SIGPIPE once head has its bytes: not a failure.
    { openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv "$(printf '%032x' "$mib")" \
        </dev/zero 2>/dev/null || true; } | head -c $((mib * 1048576 - $(stat -c %s "$unsigned"))) >>"$tmp"
    bash "$root/scripts/sign_test_package.sh" "$build/signing" "$tmp" "$out" PUBLISHER >/dev/null
    rm -f "$tmp"
  fi
  echo "$out"
}
