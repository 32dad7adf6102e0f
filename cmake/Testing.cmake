# Tests are cross-built and run under the build's private Wine prefix through
# the wine-run wrapper; scripts/test.sh starts the Wine server, the X display
# and the loopback test servers before ctest (tests/harness).
enable_testing()
include(GoogleTest)

set(QUILLON_HARNESS_DIR ${CMAKE_BINARY_DIR}/harness)
set(QUILLON_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# Unix path -> the same file seen from Wine (drive Z: maps "/").
function(quillon_wine_path out unix_path)
  string(REPLACE "/" "\\" p "Z:${unix_path}")
  set(${out} "${p}" PARENT_SCOPE)
endfunction()

quillon_wine_path(QUILLON_PORTFILE_WIN ${QUILLON_HARNESS_DIR}/test-server.ports)
quillon_wine_path(QUILLON_CERTS_WIN ${QUILLON_HARNESS_DIR}/certs)
quillon_wine_path(QUILLON_COLLECTOR_PORTFILE_WIN ${QUILLON_HARNESS_DIR}/collector.ports)
quillon_wine_path(QUILLON_BUILD_WIN ${CMAKE_BINARY_DIR})
# The build's own "wine", "wineboot", "winepath" and "wineserver" in its
# folder wine-bin/, which wine-run and the test scripts put first in PATH
# (tests/harness/wine_loader.sh), where the system's would not run its
# programs:
# - an i686 build on a machine whose kernel runs no 32-bit code runs in the
#   emulated 32-bit bed QUILLON_WINE_BED (scripts/bootstrap.sh makes it,
#   scripts/build.sh names it), which sees this build's folders at the same
#   paths;
# - an x86_64 build runs under the 64-bit loader in a 64-bit prefix.
set(QUILLON_WINE_BED "" CACHE PATH "The emulated 32-bit bed the tests run in (empty: this machine's Wine)")
set(QUILLON_BED_FOLDERS "${CMAKE_SOURCE_DIR}:${CMAKE_BINARY_DIR}:${QUILLON_CURL_PREFIX}/bin")
set(wine_bin_mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                  WORLD_READ WORLD_EXECUTE)
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/wine-bin)
set(QUILLON_TEST_BED native)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(QUILLON_TEST_BED x86_64)
  set(QUILLON_WINE_LOADER /usr/lib/wine/wine64)
  foreach(name wine wine-stable)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/wine64.in ${CMAKE_BINARY_DIR}/wine-bin/${name} @ONLY ${wine_bin_mode})
  endforeach()
elseif(QUILLON_WINE_BED)
  set(QUILLON_TEST_BED emulated)
  set(QUILLON_BED_ENTER ${CMAKE_SOURCE_DIR}/tests/harness/bed32_enter.sh)
  foreach(tool wine wine-stable wineboot winepath wineserver)
    set(QUILLON_BED_TOOL ${tool})
    if(tool STREQUAL "wineserver")
      set(QUILLON_BED_COMMAND /usr/lib/wine/wineserver)
    elseif(tool MATCHES "^wine(-stable)?$")
      set(QUILLON_BED_COMMAND /usr/lib/wine/wine)
    else()
      set(QUILLON_BED_COMMAND "/usr/lib/wine/wine ${tool}")
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-bed32.in ${CMAKE_BINARY_DIR}/wine-bin/${tool} @ONLY ${wine_bin_mode})
  endforeach()
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY ${wine_bin_mode})
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-test-run.in ${CMAKE_BINARY_DIR}/wine-test-run @ONLY ${wine_bin_mode})
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test-run)

# How long one test may take: a GoogleTest program runs all its cases in one
# process, and under the emulated bed CPU-bound code runs about half as fast.
set(QUILLON_TEST_TIMEOUT 900)

# quillon_add_gtest(NAME SOURCES... LIBS libs... [PROPERTIES ctest properties...])
# One GoogleTest program, run as the one ctest test NAME: a single Wine start
# for all its cases (none needs a process of its own), each failing case
# named in the output.
function(quillon_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillon_gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${QUILLON_TEST_TIMEOUT} ${T_PROPERTIES})
endfunction()

# quillon_input_bed_tests(TESTS...): tests that drive the real mouse and
# keyboard run in the input bed (tests/harness/wine_loader.sh: a Wine prefix,
# server and X display of their own, so that no window of another test takes
# the foreground), one at a time (the lock "x_input"). Their chain is the
# longest of the suite: a high COST makes ctest start it first and keep one
# core on it, also in a fresh build folder without timings of an earlier run.
function(quillon_input_bed_tests)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK x_input COST 1000)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT QUILLON_INPUT_BED=1)
endfunction()
