#!/usr/bin/env bash
# The parts of the shipped programs that could differ between two builds of
# one commit (scripts/release.sh --verify-reproducible builds twice and
# compares the whole):
#   check_reproducible.sh SOURCE_DIR BUILD_DIR
# - the PE time stamp of both programs is the build's SOURCE_DATE_EPOCH;
# - neither the programs nor their .debug files (whose checksum the programs'
#   .gnu_debuglink carries) name the source or the build folder;
# - the skin archive is the same when packed from another folder whose files
#   have other times, and it is the one the build embeds.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
failed=0
fail() { echo "FAIL $*"; failed=1; }
ok() { echo "ok   $*"; }

epoch=$(sed -n 's/^QUILLON_SOURCE_DATE_EPOCH:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$epoch" ] || fail "no QUILLON_SOURCE_DATE_EPOCH in the build's cache"
programs=("$build/app/QuillonSetup.exe" "$build/tools/probe/QuillonProbe.exe")
for exe in "${programs[@]}"; do
  stamp=$(python3 - "$src" "$exe" <<'EOF'
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1] + "/scripts")
from pe_file import Pe
print(Pe(open(sys.argv[2], "rb").read()).time_date_stamp())
EOF
)
  [ "$stamp" = "$epoch" ] && ok "$(basename "$exe") time stamp $stamp" ||
    fail "$(basename "$exe") time stamp $stamp, not SOURCE_DATE_EPOCH $epoch"
done

# Folder names as UTF-8 and as UTF-16 (grep -F with a pattern file).
patterns=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$patterns" "$work"' EXIT
for folder in "$src" "$build"; do
  printf '%s\n' "$folder" >>"$patterns"
  printf '%s' "$folder" | iconv -f UTF-8 -t UTF-16LE >>"$patterns"
  printf '\n' >>"$patterns"
done
for file in "${programs[@]}" "${programs[0]}.debug" "${programs[1]}.debug"; do
  if [ ! -f "$file" ]; then
    fail "$(basename "$file") is missing"
  elif LC_ALL=C grep -aqF -f "$patterns" "$file"; then
    fail "$(basename "$file") names a build machine's folder: $(LC_ALL=C grep -aoF -f "$patterns" "$file" | head -n1)"
  else
    ok "$(basename "$file") names no folder of the build"
  fi
done

cp -r "$src/skin" "$work/skin copy"
find "$work/skin copy" -type f -exec touch -d '2001-02-03 04:05:06' {} +
bash "$src/resources/pack_skin.sh" "$src/skin" "$work/a.7z"
(cd "$work" && bash "$src/resources/pack_skin.sh" "skin copy" b.7z)
cmp -s "$work/a.7z" "$work/b.7z" && ok "skin archive independent of folder and file times" ||
  fail "the skin archive differs when packed from another folder"
cmp -s "$work/a.7z" "$build/resources/skin.7z" && ok "skin archive as embedded" ||
  fail "the build's skin archive differs from a new packing"
exit "$failed"
