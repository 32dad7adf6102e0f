#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, starts the test bed and
# runs ctest. Arguments go to ctest (for example -R CurlClient to run tests by name).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}

bash "$root/scripts/build.sh" "$build"
bash "$root/tests/harness/start.sh" "$build"
trap 'bash "$root/tests/harness/stop.sh" "$build"' EXIT
ctest --test-dir "$build" --output-on-failure --timeout 300 -j2 "$@"
