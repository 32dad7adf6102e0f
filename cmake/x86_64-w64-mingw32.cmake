# Cross build for 64-bit Windows with the posix-threads flavour of mingw-w64:
# the same sources as the product's i686 build, for running the tests under
# 64-bit Wine on a machine that cannot run 32-bit programs (scripts/arch.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLON_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLON_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLON_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLON_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLON_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program must need only Windows system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
