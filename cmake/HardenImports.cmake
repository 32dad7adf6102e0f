# Static imports are resolved before the program's first line runs, so the
# DLL search hardening of the start-up cannot protect them: a DLL of the same
# name planted beside the program (in the Downloads folder) would be loaded.
# Windows maps the KnownDLLs from the system folder whatever the search order,
# so a hardened program imports only those statically and delay-loads every
# other system DLL: its first call then loads it by bare name, after the
# hardening has limited the search to the system folder.

# KnownDLLs of Windows 7 to 11 (32-bit processes included) that mingw-w64 can link.
set(QUILLON_KNOWN_DLLS
    advapi32 clbcatq combase comdlg32 gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt
    normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi
    user32 wldap32 ws2_32
    CACHE INTERNAL "")

# System DLLs that hardened programs may use, delay-loaded. The names on the
# last line are KnownDLLs, safe to import statically, but delay-loaded all the
# same: the window's first paint needs none of them, and a static import maps
# them (and their own imports: combase, rpcrt4, shcore) before the program's
# first line.
set(QUILLON_DELAY_LOADED_DLLS
    bcrypt comctl32 crypt32 dbghelp dnsapi dwmapi iphlpapi msimg32 netapi32 oleacc secur32
    urlmon userenv uxtheme version winhttp wininet winmm wintrust wtsapi32
    ole32 oleaut32 shell32 shlwapi ws2_32
    CACHE INTERNAL "")

set(QUILLON_DELAY_LIB_DIR ${CMAKE_BINARY_DIR}/delayimp)
set(_quillon_delay_libs)
foreach(name IN LISTS QUILLON_DELAY_LOADED_DLLS)
  set(lib ${QUILLON_DELAY_LIB_DIR}/lib${name}.a)
  add_custom_command(OUTPUT ${lib} ${lib}.stubs
    COMMAND ${CMAKE_COMMAND} -E env QUILLON_MINGW_PREFIX=${QUILLON_TRIPLET}
            bash ${CMAKE_CURRENT_LIST_DIR}/make_delay_import_lib.sh ${name} ${lib}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_delay_import_lib.sh
    COMMENT "Delay-load import library for ${name}.dll"
    VERBATIM)
  list(APPEND _quillon_delay_libs ${lib})
endforeach()
add_custom_target(quillon_delay_import_libs DEPENDS ${_quillon_delay_libs})

# quillon_harden_imports(TARGET): TARGET imports only KnownDLLs statically; the
# other system DLLs of QUILLON_DELAY_LOADED_DLLS are delay-loaded. The program
# must run HardenDllSearch() before its first call into one of them (static
# initialisers included). The test Build.KnownDllImports checks the result.
function(quillon_harden_imports target)
  add_dependencies(${target} quillon_delay_import_libs)
  # The delay-load libraries carry the plain libraries' names, and their
  # folder is searched first: every "-lNAME" of the link line binds to them,
  # wherever a library (libcurl's own list, say) puts it.
  target_link_directories(${target} PRIVATE ${QUILLON_DELAY_LIB_DIR})
  set(libs)
  foreach(name IN LISTS QUILLON_DELAY_LOADED_DLLS)
    list(APPEND libs ${QUILLON_DELAY_LIB_DIR}/lib${name}.a)
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libs})
  # Keeps the stubs that ld would drop (see link_with_delay_stubs.sh).
  set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
               "env QUILLON_MINGW_PREFIX=${QUILLON_TRIPLET} bash ${CMAKE_SOURCE_DIR}/cmake/link_with_delay_stubs.sh ${QUILLON_DELAY_LIB_DIR} --")
endfunction()
