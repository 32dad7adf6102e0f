#!/usr/bin/env bash
# Installs what is missing and builds everything into the given folder (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
deps=$(bash "$root/scripts/bootstrap.sh" | sed -n 's/^DEPS=//p')
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DQUILLON_DEPS_DIR="$deps" >/dev/null
cmake --build "$build" -j2
