#!/usr/bin/env bash
# Builds the skin fuzz driver for this machine with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs it on the test skin.
# usage: run_native_fuzz.sh SOURCE_ROOT LZMA_SDK_C_DIR SEED_DIR OUT_DIR [driver options...]
set -euo pipefail
root=$1 sdk=$2 seeds=$3 out=$4
shift 4
mkdir -p "$out"
exe=$out/skin_fuzz_native
srcs=("$root/tests/fuzz/skin_fuzz.cpp" "$root"/ui/framework/{markup,value_syntax,image_decode,archive_7z}.cpp)
sdk_files=(7zAlloc 7zArcIn 7zBuf 7zBuf2 7zCrc 7zCrcOpt 7zDec 7zStream Bcj2 Bra Bra86 BraIA64 CpuArch Delta Lzma2Dec LzmaDec)
# Rebuild only when a source is newer than the program.
rebuild=0
[ -x "$exe" ] || rebuild=1
for f in "${srcs[@]}" "$root"/ui/framework/*.h; do
  [ "$f" -nt "$exe" ] && rebuild=1
done
if [ $rebuild = 1 ]; then
  san=(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g -O1)
  objs=()
  for f in "${sdk_files[@]}"; do
    [ -f "$sdk/$f.c" ] || continue
    # The SDK reads unaligned words on purpose where the CPU allows it.
    gcc "${san[@]}" -fno-sanitize=alignment -DZ7_ST -D_7ZIP_ST -I"$sdk" -c "$sdk/$f.c" -o "$out/$f.o"
    objs+=("$out/$f.o")
  done
  g++ -std=c++17 "${san[@]}" -DZ7_ST -D_7ZIP_ST -I"$root" -I"$sdk" -I/usr/include/stb \
    "${srcs[@]}" "${objs[@]}" -o "$exe"
fi
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
  "$exe" "$seeds" "$@"
