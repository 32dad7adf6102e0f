#!/usr/bin/env bash
# make_delay_import_lib.sh NAME OUT.a: a delay-load import library for NAME.dll
# made from mingw-w64's own import library of that DLL, and OUT.a.stubs, the
# names of its functions' stubs (see link_with_delay_stubs.sh). Its functions are
# bound at their first call through __delayLoadHelper2, which loads the DLL by
# bare name: after the start-up's DLL search hardening, from the system folder
# only. Data exports cannot be delay-loaded and are left out, so a program
# that uses one still imports the DLL statically (the import check shows it).
set -euo pipefail
name=$1
out=$2
prefix=${QUILLON_MINGW_PREFIX:-i686-w64-mingw32}
# C names carry a leading underscore on 32-bit x86, none on x86_64.
us=_
case $prefix in x86_64-*) us= ;; esac
lib=$(${prefix}-gcc-posix -print-file-name=lib${name}.a)
[ -f "$lib" ] || { echo "no import library for $name" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${prefix}-nm "$lib" 2>/dev/null >"$work/symbols"
# Functions have a thunk (T _Name@N) beside their import slot (I __imp__Name@N);
# on x86_64: T Name and I __imp_Name.
sed -n "s/^[0-9a-f]* T $us\([A-Za-z_][A-Za-z0-9_@?\$]*\)\$/\1/p" "$work/symbols" | sort -u >"$work/code"
sed -n "s/^[0-9a-f]* I __imp_$us\([A-Za-z_][A-Za-z0-9_@?\$]*\)\$/\1/p" "$work/symbols" | sort -u >"$work/slots"
comm -12 "$work/code" "$work/slots" >"$work/functions"
{
  echo "LIBRARY ${name}.dll"
  echo "EXPORTS"
  cat "$work/functions"
} >"$work/${name}.def"
mkdir -p "$(dirname "$out")"
# dlltool names the library's internal symbols after the output file.
(cd "$work" && ${prefix}-dlltool --kill-at --input-def "${name}.def" --dllname "${name}.dll" \
  --output-delaylib "lib${name}.a")
cp "$work/functions" "$out.stubs"
mv "$work/lib${name}.a" "$out"
