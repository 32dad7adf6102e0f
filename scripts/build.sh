#!/usr/bin/env bash
# Installs what is missing and builds everything into the given folder (default build/).
#   bash scripts/build.sh [BUILD_DIR] [i686|x86_64]
# i686, the default, is the product. x86_64 builds the same sources for the
# tests of a machine that cannot run 32-bit programs (scripts/test.sh picks it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
arch=${2:-i686}
deps=$(bash "$root/scripts/bootstrap.sh" "$arch" | sed -n 's/^DEPS=//p')
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$arch-w64-mingw32.cmake" \
  -DQUILLON_DEPS_DIR="$deps" >/dev/null
cmake --build "$build" -j2
