# Shared start of the bench scripts. Source it right after `set -euo pipefail`,
# without arguments: it takes a leading BUILD_DIR (an argument not starting
# with --) off the script's own arguments and sets root and build (default
# build/, configured by scripts/build.sh).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# build/, or build-x64/ where 32-bit programs cannot run (scripts/arch.sh).
source "$root/scripts/arch.sh"
build=$(quillon_build_dir "$root" "$(quillon_test_arch)")
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
build=$(cd "$build" && pwd)
source "$root/tests/harness/wine_loader.sh" "$build"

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
