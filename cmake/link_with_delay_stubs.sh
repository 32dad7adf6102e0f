#!/usr/bin/env bash
# link_with_delay_stubs.sh DELAYLIBDIR -- LINK COMMAND...: runs the link
# command with one "-u STUB" for each function of a delay-load library that
# its inputs call. ld drops the stub of an import library member whose
# function the code calls only through its import slot (__imp_, as every
# dllimport declaration does); in a delay-load library that slot must point
# at the stub until the first call binds it, so a dropped stub leaves it null
# and the first call jumps to address 0. Naming the stub keeps it.
set -euo pipefail
dir=$1
shift
[ "$1" = -- ] && shift
prefix=${QUILLON_MINGW_PREFIX:-i686-w64-mingw32}
# C names carry a leading underscore on 32-bit x86, none on x86_64.
us=_
case $prefix in x86_64-*) us= ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat "$dir"/*.stubs 2>/dev/null | sort -u >"$work/stubs"
: >"$work/used"
for arg in "$@"; do
  case $arg in
    *.obj | *.o | *.a)
      [ -f "$arg" ] || continue
      ${prefix}-nm -u "$arg" 2>/dev/null | sed -n "s/^ *U __imp_$us//p" >>"$work/used" || true
      ;;
  esac
done
sort -u "$work/used" -o "$work/used"
extra=()
for stub in $(comm -12 "$work/stubs" "$work/used"); do extra+=("-Wl,-u,$us$stub"); done
"$@" "${extra[@]+"${extra[@]}"}"
