#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, then builds the
# third-party libraries from Debian source packages into a cache outside the
# work tree (keyed by version). Idempotent: a second run takes seconds.
#   bash scripts/bootstrap.sh [i686|x86_64]
# i686 (the default) is the product's architecture; x86_64 builds the same
# libraries for the tests of a machine that cannot run 32-bit programs
# (scripts/arch.sh). The i686 folders of the cache carry no suffix, the x86_64
# ones end in -x86_64, and each has its own file for CMake:
# deps-schannel-web-lean-json.cmake for i686,
# deps-schannel-web-lean-json-x86_64.cmake for x86_64.
#
# Where the tests run in the emulated 32-bit bed (scripts/arch.sh), makes it
# too, also in the cache. Prints the bed as BED32=<path> (empty for none) and
# the cache folder on its last line as DEPS=<path>.
set -euo pipefail

DEPS_ROOT=${QUILLON_DEPS_DIR:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/quillon-deps}
ARCH=${1:-i686}
case $ARCH in
  i686 | i686-w64-mingw32) ARCH=i686 SUFFIX="" ;;
  x86_64 | x86_64-w64-mingw32) ARCH=x86_64 SUFFIX=-x86_64 ;;
  *) echo "bootstrap: unknown architecture $ARCH (i686 or x86_64)" >&2; exit 2 ;;
esac
TRIPLET=$ARCH-w64-mingw32
# The libcurl build's name in the cache (and of the file CMake reads, below):
# a cache of another configuration never collides with this one.
CURL_FLAVOUR=schannel-web-lean
# The name of the file CMake reads: the libcurl flavour and that of jsoncpp
# (built without C++ streams), so that work trees of an older script, which
# write deps-schannel-web.cmake or deps-schannel-web-json.cmake, do not switch
# this one's libraries.
DEPS_FLAVOUR=$CURL_FLAVOUR-json
CC=$TRIPLET-gcc-posix
CXX=$TRIPLET-g++-posix
AR=$TRIPLET-ar
JOBS=$(nproc)

log() { echo "bootstrap: $*" >&2; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

PACKAGES=(
  xvfb xdotool x11-apps imagemagick fonts-wqy-microhei
  libz-mingw-w64-dev libstb-dev googletest 7zip
  dpkg-dev openssl osslsigncode curl ca-certificates python3 cmake ninja-build g++
  # ntlm_auth: Wine's NTLM security package, for the proxy-authentication tests
  winbind
)
source "$(dirname "$0")/arch.sh"
if [ "$ARCH" = i686 ]; then
  PACKAGES+=(g++-mingw-w64-i686-posix mingw-w64-i686-dev)
  # The programs run under 32-bit Wine: this machine's own where its kernel
  # runs 32-bit code, else one in the emulated bed (build_bed32 below).
  # wine32 is never installed where it cannot run: it takes over the plain
  # "wine" command of every other tool.
  if [ "$(QUILLON_TEST_ARCH=i686 quillon_test_bed)" = native ]; then
    PACKAGES+=(wine wine32:i386)
  else
    PACKAGES+=(mmdebstrap)
  fi
else
  # /usr/lib/wine/wine64 runs the tests; wine brings wineboot and winepath.
  PACKAGES+=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64)
fi

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  case " ${missing[*]} " in *:i386\ *) as_root dpkg --add-architecture i386 ;; esac
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The Debian mirror of the machine's own sources.
debian_mirror() {
  local uri
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(awk '$1=="deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  fi
  [ -n "$uri" ] || { log "no Debian mirror found in the apt sources"; exit 1; }
  echo "$uri"
}

# A deb-src entry with the same mirror and suite as the machine's own sources.
ensure_source_entry() {
  local src=/etc/apt/sources.list.d/quillon-src.sources
  [ -f "$src" ] && return 0
  local uri
  uri=$(debian_mirror)
  local suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" "$suite" | as_root tee "$src" >/dev/null
  as_root apt-get update -qq
}

# fetch_source PACKAGE -> prints the extracted source folder
fetch_source() {
  local pkg=$1 dir=$DEPS_ROOT/src
  mkdir -p "$dir"
  local found
  found=$(find "$dir" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n 1)
  if [ -z "$found" ]; then
    ensure_source_entry
    log "fetching the source package $pkg"
    (cd "$dir" && apt-get source -qq "$pkg" >/dev/null 2>&1) || {
      as_root apt-get update -qq
      (cd "$dir" && apt-get source -qq "$pkg" >/dev/null)
    }
    found=$(find "$dir" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n 1)
  fi
  [ -n "$found" ] || { log "source package $pkg not found"; exit 1; }
  echo "$found"
}

build_curl() {
  local src ver out
  src=$(fetch_source curl)
  ver=${src##*/curl-}
  out=$DEPS_ROOT/curl-$ver-$CURL_FLAVOUR$SUFFIX
  CURL_PREFIX=$out
  [ -f "$out/.done" ] && return 0
  log "building libcurl $ver (Schannel, HTTP and HTTPS only, static) and curl.exe"
  local b=$DEPS_ROOT/build/curl-$ver-$CURL_FLAVOUR$SUFFIX
  rm -rf "$b" && mkdir -p "$b" && cp -a "$src/." "$b/"
  # HTTP and HTTPS, and FILE (the installer accepts "file:///" package
  # addresses). Kept: proxies with Basic, NTLM and Negotiate (SSPI) proxy
  # authentication, IPv6, the threaded resolver, the error texts and the
  # header API (the resume record keeps the ETag and Last-Modified it reads).
  # Off as well: date parsing (the programs ask for no file time and no
  # time condition; cookies, HSTS and alt-svc, its other users, are off).
  # Function and data sections let the programs' link drop what is unused.
  # Optimised for size (a fifth less code than -O2): a transfer's work per
  # byte is in the system's TLS and in the programs' write callbacks (the
  # MD5 keeps -O2); libcurl hands buffers of CURLOPT_BUFFERSIZE on.
  # On i686, no unwind tables (a fifth of libcurl's share of the installer):
  # there they only let a C++ exception unwind through libcurl's C frames,
  # and the programs' callbacks let none out. x86_64 keeps them (its
  # Windows unwinding needs them in every frame).
  local off=(--disable-ftp --disable-dict --disable-gopher --disable-imap --disable-ldap
             --disable-ldaps --disable-mqtt --disable-pop3 --disable-rtsp --disable-smb
             --disable-smtp --disable-telnet --disable-tftp --disable-websockets
             --disable-cookies --disable-mime --disable-netrc --disable-doh --disable-alt-svc
             --disable-hsts --disable-unix-sockets --disable-get-easy-options
             --disable-progress-meter --disable-dnsshuffle --disable-dateparse
             --disable-tls-srp --without-zlib)
  local unwind=""
  if [ "$ARCH" = i686 ]; then unwind="-fno-asynchronous-unwind-tables -fno-unwind-tables"; fi
  (cd "$b" && ./configure -q --host=$TRIPLET CC=$CC \
      CFLAGS="-Os -ffunction-sections -fdata-sections $unwind" \
      --with-schannel --without-openssl --disable-shared --enable-static \
      --without-libpsl --without-brotli --without-zstd --without-libidn2 \
      --without-nghttp2 --disable-manual "${off[@]}" --prefix="$out" >/dev/null &&
    make -s -j"$JOBS" -C lib >/dev/null && make -s -C lib install >/dev/null &&
    make -s -C include install >/dev/null && make -s -j"$JOBS" -C src >/dev/null)
  mkdir -p "$out/bin"
  cp "$b/src/.libs/curl.exe" "$out/bin/" 2>/dev/null || cp "$b/src/curl.exe" "$out/bin/"
  cp /usr/$TRIPLET/lib/libwinpthread-1.dll "$out/bin/"
  rm -rf "$b"
  touch "$out/.done"
}

build_jsoncpp() {
  local src ver out
  src=$(fetch_source libjsoncpp)
  ver=${src##*/libjsoncpp-}
  out=$DEPS_ROOT/jsoncpp-$ver-nostreams$SUFFIX
  JSONCPP_PREFIX=$out
  [ -f "$out/.done" ] && return 0
  log "building jsoncpp $ver (without exceptions and C++ streams)"
  local b=$DEPS_ROOT/build/jsoncpp-$ver-nostreams$SUFFIX
  rm -rf "$b" "$out" && mkdir -p "$b" "$out/lib" "$out/include"
  cp -a "$src/include" "$src/src" "$b/"
  # For size. Any C++ stream in the link brings libstdc++'s whole locale and
  # stream library (about 800 KB of the installer), and the linker's garbage
  # collection cannot drop unused functions of an object that has unwind
  # tables (the Windows linker script keeps every .eh_frame, which refers to
  # every function). So jsoncpp is built:
  # - in its documented configuration without exceptions (JSON_USE_EXCEPTION=0,
  #   -fno-exceptions, no unwind tables), so that the link keeps only the
  #   functions the programs reach; a broken precondition or a document nested
  #   deeper than the reader's stack limit aborts the process (an exception
  #   would not be caught either);
  # - with the three uses of streams on the reading path replaced, with the
  #   same results: the precondition macros abort with their (plain text)
  #   message unformatted; errors go to stderr with fputs, not std::cerr,
  #   and no file includes <iostream> (its static initialiser starts the
  #   standard streams); the reader converts a number with a fraction or an
  #   exponent with strtod of the "C" locale, which the programs never
  #   change, with the stream's verdict (the whole token converts and does
  #   not overflow);
  # - without switch tables (they sit in one shared data section that would
  #   keep every function with a switch);
  # - and its references to the stream library renamed to
  #   __jsoncpp_without_streams_<symbol>, which nothing defines (the stream
  #   templates it instantiated removed): the stream
  #   readers and writers (Json::Reader with numbers, parseFromStream,
  #   StreamWriterBuilder, toStyledString, operator<< and >>) stay in the
  #   library but fail the link of a program that calls them, instead of
  #   pulling the stream library in.
  python3 - "$b" <<'PATCH'
import pathlib, re, sys
b = pathlib.Path(sys.argv[1])
def edit(name, pattern, new, count=1):
    f = b / name
    text, n = re.subn(pattern, new, f.read_text())
    if n != count:
        sys.exit("bootstrap: jsoncpp %s changed: %r matched %d times, not %d" % (name, pattern, n, count))
    f.write_text(text)
edit("include/json/assertions.h", r"\n *OStringStream oss; *\\\n *oss << message; *\\", "", 2)
edit("include/json/assertions.h", r"Json::throwLogicError\(oss\.str\(\)\);", "Json::throwLogicError(message);")
edit("include/json/assertions.h", r"assert\(false && oss\.str\(\)\.c_str\(\)\);", "assert(false && message);")
for name in ("src/lib_json/json_reader.cpp", "src/lib_json/json_value.cpp"):
    edit(name, r"#include <iostream>\n", "")
edit("src/lib_json/json_value.cpp", r"std::cerr << msg << std::endl;", "fputs(msg.c_str(), stderr);", 2)
edit("src/lib_json/json_reader.cpp",
     r"(bool OurReader::decodeDouble\(Token& token, Value& decoded\) \{\n"
     r"  double value = 0;\n"
     r"  const String buffer\(token\.start_, token\.end_\);\n)"
     r"  IStringStream is\(buffer\);\n"
     r"  if \(!\(is >> value\)\) \{\n",
     r"\1  char* stop = nullptr;\n"
     r"  value = strtod(buffer.c_str(), &stop);\n"
     r"  if (buffer.empty() || stop != buffer.c_str() + buffer.size() ||\n"
     r"      value == HUGE_VAL || value == -HUGE_VAL) {\n")
PATCH
  local f
  for f in json_reader json_value json_writer; do
    $CXX -std=c++17 -Os -ffunction-sections -fdata-sections -fno-jump-tables \
      -fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables -DJSON_USE_EXCEPTION=0 \
      -I"$b/include" -include cmath -include cstdio -include cstdlib \
      -c "$b/src/lib_json/$f.cpp" -o "$b/$f.o"
  done
  # Stream templates instantiated in jsoncpp's objects (sections .text$NAME)
  # go too: another object of the program (GoogleTest, say) may need the
  # same instance, and the linker could pick jsoncpp's copy.
  local streams='stream|stringbuf|ios_base|basic_ios|locale|facet|std::cerr|std::cout'
  for f in json_reader json_value json_writer; do
    "$TRIPLET-objdump" -h "$b/$f.o" | awk '$2 ~ /\$/ {print $2}' >"$b/sections.txt"
    local remove=()
    mapfile -t remove < <(paste "$b/sections.txt" <(sed 's/^[^$]*\$//' "$b/sections.txt" | "$TRIPLET-c++filt") |
      awk -F'\t' -v re="$streams" '$2 ~ re {print "--remove-section=" $1}')
    [ ${#remove[@]} -eq 0 ] || "$TRIPLET-objcopy" "${remove[@]}" "$b/$f.o"
  done
  "$TRIPLET-nm" -u "$b"/*.o | awk '{print $2}' | sort -u >"$b/undefined.txt"
  paste "$b/undefined.txt" <("$TRIPLET-c++filt" <"$b/undefined.txt") |
    awk -F'\t' -v re="$streams" '$2 ~ re { print $1, "__jsoncpp_without_streams_" $1 }' >"$b/renames.txt"
  [ -s "$b/renames.txt" ] || { log "jsoncpp $ver: no stream references found to rename"; exit 1; }
  for f in json_reader json_value json_writer; do
    "$TRIPLET-objcopy" --redefine-syms="$b/renames.txt" "$b/$f.o"
  done
  $AR rcs "$out/lib/libjsoncpp.a" "$b"/*.o
  cp -a "$b/include/json" "$out/include/"
  rm -rf "$b"
  touch "$out/.done"
}

# The 7z decoder of the LZMA SDK, as shipped in the C/ folder of 7-Zip.
build_lzma() {
  local src ver out
  src=$(fetch_source 7zip)
  ver=${src##*/7zip-}
  out=$DEPS_ROOT/lzma-7z-$ver-sections-bss$SUFFIX
  LZMA_PREFIX=$out
  [ -f "$out/.done" ] && return 0
  log "building the 7z decoder of 7-Zip $ver"
  local b=$DEPS_ROOT/build/lzma-$ver-sections-bss$SUFFIX
  rm -rf "$b" "$out" && mkdir -p "$b" "$out/lib" "$out/include"
  local files=(7zAlloc 7zArcIn 7zBuf 7zBuf2 7zCrc 7zCrcOpt 7zDec 7zFile 7zStream
               Bcj2 Bra Bra86 BraIA64 CpuArch Delta Lzma2Dec LzmaDec)
  for f in "${files[@]}"; do
    [ -f "$src/C/$f.c" ] || continue
    # -O2: the skin is unpacked before the first paint. mingw-w64's GCC puts
    # a zero-initialised variable in a data section of its own into .data,
    # which takes room in the file: 7zCrc.c, with the 12 KB CRC table, is
    # compiled without data sections, so its variables go to .bss.
    local sections=(-ffunction-sections -fdata-sections)
    [ "$f" != 7zCrc ] || sections=(-ffunction-sections)
    $CC -O2 "${sections[@]}" -DZ7_ST -D_7ZIP_ST -I"$src/C" \
      -c "$src/C/$f.c" -o "$b/$f.o"
  done
  $AR rcs "$out/lib/liblzma7z.a" "$b"/*.o
  cp "$src"/C/*.h "$out/include/"
  rm -rf "$b"
  touch "$out/.done"
}

build_gtest() {
  local ver out root=/usr/src/googletest
  ver=$(dpkg-query -W -f='${Version}' googletest)
  out=$DEPS_ROOT/googletest-${ver//[^A-Za-z0-9.]/_}$SUFFIX
  GTEST_PREFIX=$out
  [ -f "$out/.done" ] && return 0
  log "building GoogleTest and GoogleMock $ver"
  local b=$DEPS_ROOT/build/googletest$SUFFIX
  rm -rf "$b" "$out" && mkdir -p "$b" "$out/lib" "$out/include"
  local inc=(-I"$root/googletest/include" -I"$root/googletest" -I"$root/googlemock/include" -I"$root/googlemock")
  $CXX -std=c++17 -O1 "${inc[@]}" -c "$root/googletest/src/gtest-all.cc" -o "$b/gtest-all.o" &
  $CXX -std=c++17 -O1 "${inc[@]}" -c "$root/googlemock/src/gmock-all.cc" -o "$b/gmock-all.o" &
  wait
  $CXX -std=c++17 -O1 "${inc[@]}" -c "$root/googletest/src/gtest_main.cc" -o "$b/gtest_main.o"
  $AR rcs "$out/lib/libgtest.a" "$b/gtest-all.o"
  $AR rcs "$out/lib/libgmock.a" "$b/gmock-all.o"
  $AR rcs "$out/lib/libgtest_main.a" "$b/gtest_main.o"
  cp -a "$root/googletest/include/gtest" "$root/googlemock/include/gmock" "$out/include/"
  rm -rf "$b"
  touch "$out/.done"
}

# The emulated 32-bit bed, for a machine whose kernel runs no 32-bit code: a
# Debian chroot with 32-bit Wine, a CJK font for the skin's Chinese texts,
# winbind (ntlm_auth: Wine's NTLM package, for the proxy-authentication
# tests) and qemu's user-mode emulator for i386, whose programs run there
# under it (tests/harness/bed32_enter.sh). Made once, about 80 s; kept in the
# cache under a name that follows its package list, so that a changed list
# makes a new bed (and the old one goes). Only qemu-i386 of qemu's emulators
# is kept (a third of the bed's size).
BED32_PACKAGES=wine32:i386,qemu-user,fonts-wqy-microhei,winbind
build_bed32() {
  local out
  out=$DEPS_ROOT/bed32-trixie-$(echo "$BED32_PACKAGES" | md5sum | cut -c1-8)
  BED32=$out
  [ -f "$out/.done" ] && return 0
  log "making the emulated 32-bit bed (Debian trixie, 32-bit Wine under qemu-i386)"
  local mode=root
  [ "$(id -u)" = 0 ] || mode=unshare
  rm -rf "$DEPS_ROOT"/bed32-*
  mmdebstrap --quiet --mode=$mode --variant=apt --architectures=amd64,i386 \
    --include="$BED32_PACKAGES" trixie "$out" "$(debian_mirror)" >&2
  find "$out/usr/bin" -name 'qemu-*' ! -name qemu-i386 -delete
  # The bed answers: a 32-bit program runs there.
  local version
  version=$(unshare --user --map-root-user --mount -- /bin/sh "$(dirname "$0")/../tests/harness/bed32_enter.sh" \
    "$out" "" /usr/lib/wine/wine --version) || { log "the emulated bed does not run 32-bit Wine"; exit 1; }
  log "emulated 32-bit bed ready: $version"
  touch "$out/.done"
}

mkdir -p "$DEPS_ROOT"
# One bootstrap at a time per cache: two builds of the same library in the
# same folder would delete each other's files.
exec 9>"$DEPS_ROOT/.lock"
flock 9
install_packages
build_curl
build_jsoncpp
build_lzma
build_gtest
BED32=""
if [ "$ARCH" = i686 ] && [ "$(QUILLON_TEST_ARCH=i686 quillon_test_bed)" = emulated ]; then build_bed32; fi

# One file that CMake reads to find everything above (CMakeLists.txt names it).
cat >"$DEPS_ROOT/deps-$DEPS_FLAVOUR$SUFFIX.cmake" <<EOF
set(QUILLON_CURL_PREFIX "$CURL_PREFIX")
set(QUILLON_JSONCPP_PREFIX "$JSONCPP_PREFIX")
set(QUILLON_LZMA_PREFIX "$LZMA_PREFIX")
set(QUILLON_GTEST_PREFIX "$GTEST_PREFIX")
EOF
echo "BED32=$BED32"
echo "DEPS=$DEPS_ROOT"
