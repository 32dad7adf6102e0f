# Imported targets for the libraries that scripts/bootstrap.sh builds.

add_library(quillon_curl STATIC IMPORTED GLOBAL)
set_target_properties(quillon_curl PROPERTIES
  IMPORTED_LOCATION ${QUILLON_CURL_PREFIX}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${QUILLON_CURL_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "/usr/${QUILLON_TRIPLET}/lib/libz.a;ws2_32;crypt32;bcrypt;secur32;wldap32;normaliz;iphlpapi")
set(QUILLON_CURL_EXE ${QUILLON_CURL_PREFIX}/bin/curl.exe)

add_library(quillon_jsoncpp STATIC IMPORTED GLOBAL)
set_target_properties(quillon_jsoncpp PROPERTIES
  IMPORTED_LOCATION ${QUILLON_JSONCPP_PREFIX}/lib/libjsoncpp.a
  INTERFACE_INCLUDE_DIRECTORIES ${QUILLON_JSONCPP_PREFIX}/include
  # Built without exceptions and C++ streams (scripts/bootstrap.sh): its
  # headers must see the same configuration.
  INTERFACE_COMPILE_DEFINITIONS JSON_USE_EXCEPTION=0)

add_library(quillon_lzma7z STATIC IMPORTED GLOBAL)
set_target_properties(quillon_lzma7z PROPERTIES
  IMPORTED_LOCATION ${QUILLON_LZMA_PREFIX}/lib/liblzma7z.a
  INTERFACE_INCLUDE_DIRECTORIES ${QUILLON_LZMA_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS "Z7_ST;_7ZIP_ST")

add_library(quillon_zlib STATIC IMPORTED GLOBAL)
set_target_properties(quillon_zlib PROPERTIES
  IMPORTED_LOCATION /usr/${QUILLON_TRIPLET}/lib/libz.a)

add_library(quillon_stb INTERFACE IMPORTED GLOBAL)
set_target_properties(quillon_stb PROPERTIES INTERFACE_INCLUDE_DIRECTORIES /usr/include/stb)

add_library(quillon_gtest STATIC IMPORTED GLOBAL)
set_target_properties(quillon_gtest PROPERTIES
  IMPORTED_LOCATION ${QUILLON_GTEST_PREFIX}/lib/libgtest.a
  INTERFACE_INCLUDE_DIRECTORIES ${QUILLON_GTEST_PREFIX}/include)
add_library(quillon_gmock STATIC IMPORTED GLOBAL)
set_target_properties(quillon_gmock PROPERTIES
  IMPORTED_LOCATION ${QUILLON_GTEST_PREFIX}/lib/libgmock.a
  INTERFACE_LINK_LIBRARIES quillon_gtest)
add_library(quillon_gtest_main STATIC IMPORTED GLOBAL)
set_target_properties(quillon_gtest_main PROPERTIES
  IMPORTED_LOCATION ${QUILLON_GTEST_PREFIX}/lib/libgtest_main.a
  INTERFACE_LINK_LIBRARIES quillon_gmock)
