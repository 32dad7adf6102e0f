#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, starts the test bed and
# runs ctest. Arguments go to ctest (for example -R CurlClient to run tests by name).
# On a machine that cannot run 32-bit programs (scripts/arch.sh) the sources
# are built for x86_64 into build-x64/ and the tests run under 64-bit Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/arch.sh"
arch=$(quillon_test_arch)
build=${QUILLON_BUILD_DIR:-$(quillon_build_dir "$root" "$arch")}
[ "$arch" = i686 ] || echo "test: this machine cannot run 32-bit programs: testing the $arch build in $build" >&2

bash "$root/scripts/build.sh" "$build" "$arch"
bash "$root/tests/harness/start.sh" "$build"
trap 'bash "$root/tests/harness/stop.sh" "$build"' EXIT
ctest --test-dir "$build" --output-on-failure --timeout 300 -j2 "$@"
