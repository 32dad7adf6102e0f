#!/usr/bin/env bash
# Which test bed runs the programs of a build. The tests run the product's
# own i686 build:
#   native    32-bit Wine of this machine (its kernel runs 32-bit programs);
#   emulated  32-bit Wine in a Debian chroot whose i386 programs run under
#             qemu's user-mode emulation (made by scripts/bootstrap.sh), where the
#             kernel refuses 32-bit code;
#   x86_64    on request only (QUILLON_TEST_ARCH=x86_64): the same sources
#             built for x86_64 and run under 64-bit Wine.
#   QUILLON_TEST_BED=native|emulated overrides the detection of the i686 bed.
# Sourced, it defines quillon_test_arch, quillon_test_bed, quillon_runs_32bit
# and quillon_build_dir; run, it prints the arch and the bed.

quillon_test_arch() {
  case ${QUILLON_TEST_ARCH:-i686} in
    i686 | x86_64) echo "${QUILLON_TEST_ARCH:-i686}" ;;
    *) echo "arch: QUILLON_TEST_ARCH must be i686 or x86_64, not '$QUILLON_TEST_ARCH'" >&2; return 2 ;;
  esac
}

# Succeeds where this kernel runs a 32-bit x86 program natively: a 96-byte
# static ELF that only calls exit(0) through int 0x80. An enabled binfmt_misc
# entry for i386 files would hand it to an emulator instead, so such a
# machine counts as one without 32-bit support.
quillon_runs_32bit() {
  local f probe rc
  for f in /proc/sys/fs/binfmt_misc/*; do
    [ -f "$f" ] || continue
    if grep -qx enabled "$f" 2>/dev/null &&
      grep -Eq '^magic 7f454c4601010100000000000000000002000[36]00' "$f" 2>/dev/null; then
      return 1
    fi
  done
  probe=$(mktemp)
  printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010\140\000\000\000\140\000\000\000\005\000\000\000\000\020\000\000\270\001\000\000\000\273\000\000\000\000\315\200' >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null
  rc=$?
  rm -f "$probe"
  return $rc
}

quillon_test_bed() {
  local arch
  arch=$(quillon_test_arch) || return 2
  if [ "$arch" = x86_64 ]; then echo x86_64; return 0; fi
  case ${QUILLON_TEST_BED:-} in
    native | emulated) echo "$QUILLON_TEST_BED"; return 0 ;;
    "") ;;
    *) echo "arch: QUILLON_TEST_BED must be native or emulated, not '$QUILLON_TEST_BED'" >&2; return 2 ;;
  esac
  if quillon_runs_32bit; then echo native; else echo emulated; fi
}

# The default build folder of the tests for ARCH: build/ for i686 (the
# product's tree), build-x64/ for x86_64.
quillon_build_dir() {
  local root=$1 arch=$2
  if [ "$arch" = x86_64 ]; then echo "$root/build-x64"; else echo "$root/build"; fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  echo "$(quillon_test_arch) $(quillon_test_bed)"
fi
