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
# with this mingw-w64 GCC 12 the installer's link fails (README.md).

set(CMAKE_C_FLAGS_RELEASE "-Os -g -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -g -DNDEBUG")
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

# quillon_optimise_for_speed(): -O2 for the code whose speed the user waits
# on: the MD5 of the downloaded package and the download transfer (the
# network layer and the downloaders). Called once, after every target exists.
# Targets that do not exist in this tree are skipped.
function(quillon_optimise_for_speed)
  foreach(target quillon_net quillon_download)
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE -O2)
    endif()
  endforeach()
  if(EXISTS ${CMAKE_SOURCE_DIR}/util/md5.cpp)
    set_source_files_properties(md5.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/util
                                PROPERTIES COMPILE_OPTIONS -O2)
  endif()
endfunction()

# quillon_split_debug_info(TARGET): after each link, TARGET's debug
# information goes to TARGET_FILE.debug beside it (for crash reports; never
# shipped) and the program itself is stripped of symbols and debug sections.
# A .gnu_debuglink section names the debug file (with its checksum), so gdb
# and the other DWARF tools find it beside the program.
function(quillon_split_debug_info target)
  set(exe $<TARGET_FILE_NAME:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${exe} ${exe}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${exe}.debug ${exe}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Moving the debug information of ${target} to its .debug file"
    VERBATIM)
endfunction()
