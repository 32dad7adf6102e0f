#!/usr/bin/env bash
# The size of the shipped programs: the file as shipped (stripped), its
# sections, and the separate debug file kept beside it in the build folder.
# Prints figures only; never fails on size.
#
#   bench/size_bench.sh [BUILD_DIR] [--no-build]
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
[ "${1:-}" = "--no-build" ] || cmake --build "$build" --target QuillonSetup QuillonProbe -j2 >/dev/null

goal=$((2 * 1024 * 1024))
kib() { awk -v b="$1" 'BEGIN { printf "%8.1f KiB", b / 1024 }'; }

for exe in "$build/app/QuillonSetup.exe" "$build/tools/probe/QuillonProbe.exe"; do
  [ -f "$exe" ] || { echo "size: $exe is not built" >&2; continue; }
  size=$(stat -c %s "$exe")
  echo "$(basename "$exe"): $size bytes ($(kib "$size"))"
  # objdump -h: index, name, size (hex), VMA, LMA, file offset, alignment.
  i686-w64-mingw32-objdump -h "$exe" | while read -r index name hex _; do
    if [[ $index =~ ^[0-9]+$ ]]; then printf '  %-16s %10d bytes\n' "$name" "$((16#$hex))"; fi
  done
  if [ -f "$exe.debug" ]; then
    echo "  debug file $(basename "$exe").debug: $(stat -c %s "$exe.debug") bytes (not shipped)"
  fi
  if [ "$(basename "$exe")" = QuillonSetup.exe ]; then
    if [ "$size" -le "$goal" ]; then verdict="within"; else verdict="ABOVE"; fi
    echo "  $verdict the goal of $goal bytes (2.0 MiB)"
  fi
done
