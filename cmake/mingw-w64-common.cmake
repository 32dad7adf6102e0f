# What both cross builds share: the posix-threads flavour of mingw-w64 for
# QUILLON_TRIPLET, set by the architecture's toolchain file before it
# includes this one.
set(CMAKE_SYSTEM_NAME Windows)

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
