# Cross build for 64-bit Windows with the posix-threads flavour of mingw-w64:
# the same sources as the product's i686 build, for running the tests under
# 64-bit Wine on a machine that cannot run 32-bit programs (scripts/arch.sh).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILLON_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
