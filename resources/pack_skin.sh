#!/usr/bin/env bash
# pack_skin.sh SKIN_DIR OUT.7z
# Packs the skin folder into the 7z archive that the programs embed as
# resource "ZIPRES" 147: files only, no time stamps, and entry names with "\"
# between folders, which is how the skin reader looks names up (7zz on Linux
# would store "/").
#
# Two blocks: the markup and every other file in one LZMA2 block; the PNG
# images stored as they are in a second. A PNG is deflated already: LZMA2
# took a tenth off the images, and their decode was then the largest piece of
# work before the first paint (the whole archive is decoded when the first
# window opens), competing for the processor with the window system's start.
set -euo pipefail
skin=$1
out=$(realpath -m "$2")
tmp=$out.tmp.7z
rm -f "$tmp"
cd "$skin"
mapfile -t files < <(find . -type f ! -name '.*' | sed 's|^\./||' | LC_ALL=C sort)
[ ${#files[@]} -gt 0 ] || { echo "pack_skin: no files in $skin" >&2; exit 1; }
packed=() stored=()
for f in "${files[@]}"; do
  if [[ ${f,,} == *.png ]]; then stored+=("$f"); else packed+=("$f"); fi
done
common=(-t7z -mtm=off -mtc=off -mta=off -bso0 -bsp0)
[ ${#packed[@]} -eq 0 ] || 7zz a "${common[@]}" -m0=lzma2 -mx=9 "$tmp" -- "${packed[@]}"
[ ${#stored[@]} -eq 0 ] || 7zz a "${common[@]}" -m0=copy "$tmp" -- "${stored[@]}"
renames=()
for f in "${files[@]}"; do
  [[ $f == */* ]] && renames+=("$f" "${f//\//\\}")
done
[ ${#renames[@]} -eq 0 ] || 7zz rn -bso0 -bsp0 "$tmp" -- "${renames[@]}"
mv -f "$tmp" "$out"
