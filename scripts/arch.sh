#!/usr/bin/env bash
# Prints the architecture the tests run on: i686 where this machine runs
# 32-bit programs natively (the product's own architecture), x86_64 where it
# cannot (a kernel without 32-bit emulation, or one that hands 32-bit programs
# to an emulator such as qemu-user, under which Wine never comes up). The same
# sources are then built for x86_64 and the tests run under 64-bit Wine; the
# shipped installer stays i686 (scripts/build.sh).
#   QUILLON_TEST_ARCH=i686|x86_64 overrides the detection.
# Sourced, it defines quillon_test_arch and quillon_build_dir instead.

quillon_test_arch() {
  case ${QUILLON_TEST_ARCH:-} in
    i686 | x86_64) echo "$QUILLON_TEST_ARCH"; return 0 ;;
    "") ;;
    *) echo "arch: QUILLON_TEST_ARCH must be i686 or x86_64, not '$QUILLON_TEST_ARCH'" >&2; return 2 ;;
  esac
  # An enabled binfmt_misc entry for 32-bit x86 ELF files (e_machine 3 or 6)
  # means they run under an emulator, not natively.
  local f
  for f in /proc/sys/fs/binfmt_misc/*; do
    [ -f "$f" ] || continue
    if grep -qx enabled "$f" 2>/dev/null &&
      grep -Eq '^magic 7f454c4601010100000000000000000002000[36]00' "$f" 2>/dev/null; then
      echo x86_64
      return 0
    fi
  done
  # The 32-bit loader: "Exec format error" where the kernel has no 32-bit support.
  local loader
  for loader in /lib/ld-linux.so.2 /usr/lib/wine/wine; do
    if [ -x "$loader" ]; then
      if "$loader" --version >/dev/null 2>&1; then echo i686; else echo x86_64; fi
      return 0
    fi
  done
  # Nothing 32-bit installed yet (a fresh machine): the kernel decides.
  if [ "$(uname -m)" = x86_64 ] && [ ! -e /proc/sys/abi/vsyscall32 ]; then echo x86_64; else echo i686; fi
}

# The default build folder of the tests for ARCH: build/ for i686 (the
# product's tree), build-x64/ for x86_64.
quillon_build_dir() {
  local root=$1 arch=$2
  if [ "$arch" = x86_64 ]; then echo "$root/build-x64"; else echo "$root/build"; fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  quillon_test_arch
fi
