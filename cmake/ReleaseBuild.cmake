# How the programs are compiled and linked for release (the default build
# type), and how the shipped ones lose their symbols.
#
# - Optimised for size (-Os) everywhere, except the code where speed shows:
#   quillon_optimise_for_speed() below puts it back to -O2.
# - Every function and object in a section of its own, and the linker drops
#   the sections nothing refers to (--gc-sections).
# - Compiled with debug information; quillon_split_debug_info() moves it out
#   of a shipped program into PROGRAM.debug beside it in the build folder.
#
# Link-time optimisation (CMAKE_INTERPROCEDURAL_OPTIMIZATION) is not used:
# with this mingw-w64 GCC 12 the installer's link fails (docs/release.md).

# Debug information only for the product's architecture: the x86_64 build
# only runs the tests on machines without 32-bit support, and -g there would
# only slow its compile and link.
if(QUILLON_TRIPLET STREQUAL "i686-w64-mingw32")
  set(CMAKE_C_FLAGS_RELEASE "-Os -g -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELEASE "-Os -g -DNDEBUG")
else()
  set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
endif()
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

# Reproducible programs: the same sources give the same bytes in any folder
# and at any time (scripts/release.sh --verify-reproducible builds twice).
# - No folder of this machine in the objects: the source and build folders
#   are written as "/src" and "/build" in debug information and in __FILE__
#   (the build folder last, as it may lie inside the source folder and GCC
#   takes the last matching map). The .debug file then holds no folder either,
#   so the checksum that the program's .gnu_debuglink carries is the same.
# - The PE header's time stamp: the linker writes SOURCE_DATE_EPOCH, which
#   every link gets from QUILLON_SOURCE_DATE_EPOCH (the environment's
#   SOURCE_DATE_EPOCH when set, else the commit time of the source tree,
#   else 0). objcopy writes a new one when it strips a program (the current
#   time, whatever the linker wrote), so it gets the same.
# - The skin archive has a fixed order and no times (resources/pack_skin.sh).
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/src
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=/build)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(quillon_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE quillon_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE quillon_git_result)
  if(NOT quillon_git_result EQUAL 0)
    set(quillon_epoch 0)
  endif()
endif()
if(NOT quillon_epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not \"${quillon_epoch}\"")
endif()
set(QUILLON_SOURCE_DATE_EPOCH ${quillon_epoch} CACHE STRING
    "Time stamp of the linked programs (seconds since 1970; SOURCE_DATE_EPOCH)" FORCE)
foreach(lang C CXX)
  set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env
      SOURCE_DATE_EPOCH=${QUILLON_SOURCE_DATE_EPOCH})
endforeach()

# Every program's headers, said here rather than left to the linker's
# defaults (tests/build/check_shipped_exe.py checks the installer's): the
# loader may place it anywhere (ASLR; the relocations stay in the file), its
# data is never executed, and a terminal server leaves its view of the
# system alone. A 32-bit program gets the 4 GB address space of a 32-bit
# process on a 64-bit Windows only when it says it can use addresses above
# 2 GB (the signature check may map a package of several GB whole).
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
if(QUILLON_TRIPLET STREQUAL "i686-w64-mingw32")
  add_link_options(-Wl,--large-address-aware)
endif()

# quillon_optimise_for_speed(): -O2 for the code whose speed the user waits
# on: the MD5 that every downloaded byte goes through while it arrives, and
# the PNG decoder, which decodes the welcome page's images inside its first
# paint (the 600x400 background takes twice as long at -Os). The
# rest of the transfer path (the network layer, the downloaders, libcurl)
# spends its time in the system's TLS and socket calls and in the callbacks'
# file writes, so it stays -Os like everything else. Called once, after every
# target exists; files that do not exist in this tree are skipped.
function(quillon_optimise_for_speed)
  foreach(source util/md5.cpp download/streamed_digest.cpp ui/framework/image_decode.cpp)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${source})
      get_filename_component(dir ${CMAKE_SOURCE_DIR}/${source} DIRECTORY)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${dir}
                                  PROPERTIES COMPILE_OPTIONS -O2)
    endif()
  endforeach()
endfunction()

# quillon_split_debug_info(TARGET): after each link, TARGET's debug
# information goes to TARGET_FILE.debug beside it (for crash reports; never
# shipped) and the program itself is stripped of symbols and debug sections.
# A .gnu_debuglink section names the debug file (with its checksum), so gdb
# and the other DWARF tools find it beside the program.
function(quillon_split_debug_info target)
  set(exe $<TARGET_FILE_NAME:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUILLON_SOURCE_DATE_EPOCH}
            ${CMAKE_OBJCOPY} --only-keep-debug ${exe} ${exe}.debug
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUILLON_SOURCE_DATE_EPOCH}
            ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${exe}.debug ${exe}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Moving the debug information of ${target} to its .debug file"
    VERBATIM)
endfunction()
