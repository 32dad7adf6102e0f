#!/usr/bin/env bash
# The size of the shipped programs: the file as shipped (stripped), its
# sections, and the separate debug file kept beside it in the build folder.
# Prints figures only; never fails on size.
#
#   bench/size_bench.sh [BUILD_DIR] [--no-build]
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
source "$root/tests/build/pe_tools.sh"
[ "${1:-}" = "--no-build" ] || bench_build QuillonSetup QuillonProbe

goal=$((2 * 1024 * 1024))
kib() { awk -v b="$1" 'BEGIN { printf "%8.1f KiB", b / 1024 }'; }

for exe in "$build/app/QuillonSetup.exe" "$build/tools/probe/QuillonProbe.exe"; do
  [ -f "$exe" ] || { echo "size: $exe is not built" >&2; exit 1; }
  size=$(stat -c %s "$exe")
  echo "$(basename "$exe"): $size bytes ($(kib "$size"))"
  # objdump -h: index, name, size (hex), VMA, LMA, file offset, alignment.
  # The shipped programs are i686; a test build for a machine without 32-bit
  # support is x86_64 and larger, so its figures are no measure of the goal.
  echo "  architecture $(pe_arch "$exe")"
  "$(pe_tool "$exe" objdump)" -h "$exe" | while read -r index name hex _; do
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
