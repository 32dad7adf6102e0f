#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, starts the test bed and
# runs ctest. Arguments go to ctest (for example -R CurlClient to run tests by name).
# The tests run the shipped i686 build in build/: under this machine's 32-bit
# Wine, or, where its kernel runs no 32-bit code, in the emulated 32-bit bed
# (scripts/arch.sh), which the first run makes. QUILLON_TEST_ARCH=x86_64 runs
# the same sources built for x86_64 under 64-bit Wine instead, in build-x64/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/arch.sh"
arch=$(quillon_test_arch)
build=${QUILLON_BUILD_DIR:-$(quillon_build_dir "$root" "$arch")}
bed=$(quillon_test_bed)
case $bed in
  emulated) echo "test: this kernel runs no 32-bit code: the i686 build runs in the emulated 32-bit bed" >&2 ;;
  x86_64) echo "test: testing the x86_64 build in $build (QUILLON_TEST_ARCH)" >&2 ;;
esac

bash "$root/scripts/build.sh" "$build" "$arch"
bash "$root/tests/harness/start.sh" "$build"
trap 'bash "$root/tests/harness/stop.sh" "$build"' EXIT
ctest --test-dir "$build" --output-on-failure --timeout 300 -j2 "$@"
