#!/usr/bin/env bash
# Installs what is missing and builds everything into the given folder (default build/).
#   bash scripts/build.sh [BUILD_DIR] [i686|x86_64]
# i686, the default, is the product, and what the tests run. x86_64 builds the
# same sources for 64-bit Wine, on request (QUILLON_TEST_ARCH, scripts/arch.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
arch=${2:-i686}
boot=$(bash "$root/scripts/bootstrap.sh" "$arch")
deps=$(sed -n 's/^DEPS=//p' <<<"$boot")
bed=$(sed -n 's/^BED32=//p' <<<"$boot")
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$arch-w64-mingw32.cmake" \
  -DQUILLON_DEPS_DIR="$deps" -DQUILLON_WINE_BED="$bed" >/dev/null
cmake --build "$build" -j2
