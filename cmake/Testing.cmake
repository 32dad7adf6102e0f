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
# An x86_64 build (tests on a machine without 32-bit support) runs under the
# 64-bit loader in a 64-bit prefix: its folder wine-bin/ holds the "wine" that
# wine-run and the test scripts put first in PATH.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(QUILLON_WINE_LOADER /usr/lib/wine/wine64)
  foreach(name wine wine-stable)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/wine64.in ${CMAKE_BINARY_DIR}/wine-bin/${name} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
else()
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/wine-bin)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-test-run.in ${CMAKE_BINARY_DIR}/wine-test-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test-run)

# quillon_add_gtest(NAME SOURCES... LIBS libs... [PROPERTIES ctest properties...])
# One GoogleTest program; every test case becomes a ctest test of its own.
function(quillon_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillon_gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()
