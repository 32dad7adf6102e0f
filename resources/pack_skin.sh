#!/usr/bin/env bash
# pack_skin.sh SKIN_DIR OUT.7z
# Packs the skin folder into the 7z archive that the programs embed as
# resource "ZIPRES" 147: LZMA2, files only, no time stamps, and entry names
# with "\" between folders, which is how the skin reader looks names up
# (7zz on Linux would store "/").
set -euo pipefail
skin=$1
out=$(realpath -m "$2")
tmp=$out.tmp.7z
rm -f "$tmp"
cd "$skin"
mapfile -t files < <(find . -type f ! -name '.*' | sed 's|^\./||' | LC_ALL=C sort)
[ ${#files[@]} -gt 0 ] || { echo "pack_skin: no files in $skin" >&2; exit 1; }
7zz a -t7z -m0=lzma2 -mx=9 -mtm=off -mtc=off -mta=off -bso0 -bsp0 "$tmp" -- "${files[@]}"
renames=()
for f in "${files[@]}"; do
  [[ $f == */* ]] && renames+=("$f" "${f//\//\\}")
done
[ ${#renames[@]} -eq 0 ] || 7zz rn -bso0 -bsp0 "$tmp" -- "${renames[@]}"
mv -f "$tmp" "$out"
