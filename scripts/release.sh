#!/usr/bin/env bash
# Makes a release of QuillonSetup.exe: builds the i686 programs from the
# committed tree with the vendor's settings, signs the installer (Authenticode,
# SHA-256, an RFC 3161 time stamp when a time-stamp server is named), checks
# what it made, and writes a release record beside it.
#
#   bash scripts/release.sh --config release.ini [--verify-reproducible] OUT_DIR
#   bash scripts/release.sh --config release.ini --prebuilt BUILD_DIR OUT_DIR
#
# release.ini holds Key=Value lines ("#" starts a comment, [sections] and
# blanks around the "=" are ignored; relative paths are taken from the
# file's folder):
#   version=1.8.0                        MAJOR.MINOR.PATCH
#   download_url=https://...             the package address
#   publisher=Korvel Software Co., Ltd.  the signer the downloaded package must
#                                        carry; the certificate that signs the
#                                        installer must name it too
#   collector_url=https://...            the telemetry collector
#   pkcs12=signing.p12                   the code-signing certificate and key
#   password_env=NAME                    the variable that holds its password,
#   password_file=password.txt           or a file that does (its first line)
#   timestamp_url=http://...             optional: an RFC 3161 time-stamp server
#   verify_ca=ca.pem                     optional: the certificates the
#                                        signature is verified against (default:
#                                        the system's)
#
# The build is made from `git archive HEAD` in a folder of its own (changes
# not committed are not part of a release), with SOURCE_DATE_EPOCH set to the
# commit's time, so that the same commit gives the same bytes.
# --verify-reproducible builds a second time in another folder and refuses
# the release unless both programs are the same byte for byte before signing.
# --prebuilt signs and checks the programs of an existing build made with the
# same settings instead of building (re-signing, and the tests).
#
# OUT_DIR receives QuillonSetup.exe (signed), QuillonProbe.exe and
# QuillonSetup.release.txt. The password never appears on a command line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

die() { echo "release: $*" >&2; exit 2; }
sha256_of() { sha256sum <"$1" | cut -d' ' -f1; }
# A value of a build's CMake cache: cache_value CACHE_FILE NAME.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1"; }

config="" out="" prebuilt="" twice=0
while [ $# -gt 0 ]; do
  case $1 in
    --config) [ $# -ge 2 ] || die "--config needs a file"; config=$2; shift 2 ;;
    --prebuilt) [ $# -ge 2 ] || die "--prebuilt needs a build folder"; prebuilt=$2; shift 2 ;;
    --verify-reproducible) twice=1; shift ;;
    -*) die "unknown option $1" ;;
    *) [ -z "$out" ] || die "one output folder only"; out=$1; shift ;;
  esac
done
[ -n "$config" ] || die "usage: release.sh --config release.ini [--verify-reproducible] OUT_DIR"
[ -n "$out" ] || die "no output folder given"
[ -f "$config" ] || die "config: no such file: $config"
[ -z "$prebuilt" ] || [ "$twice" -eq 0 ] || die "--prebuilt and --verify-reproducible exclude each other"

# ---- The configuration
config_dir=$(cd "$(dirname "$config")" && pwd)
declare -A setting=()
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%$'\r'}
  [[ $line =~ ^[[:space:]]*(#|\[|$) ]] && continue
  [[ $line == *=* ]] || die "config: not a Key=Value line: $line"
  key=${line%%=*} value=${line#*=}
  key=$(echo "$key" | tr -d '[:space:]')
  value=$(echo "$value" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
  case $key in
    version | download_url | publisher | collector_url | pkcs12 | password_env | password_file | \
      timestamp_url | verify_ca) setting[$key]=$value ;;
    *) die "config: unknown key $key" ;;
  esac
done <"$config"

need() { [ -n "${setting[$1]:-}" ] || die "config: $1 is missing"; }
path_of() {
  case ${setting[$1]} in
    /*) echo "${setting[$1]}" ;;
    *) echo "$config_dir/${setting[$1]}" ;;
  esac
}
# An https:// address; plain http only to this machine (the demo's and the
# tests' local servers).
https_url() {
  need "$1"
  local rest='(:[0-9]+)?(/[^[:space:]\"]*)?$'
  [[ ${setting[$1]} =~ ^https://[A-Za-z0-9.-]+$rest || ${setting[$1]} =~ ^http://(localhost|127\.0\.0\.1)$rest ]] ||
    die "config: $1 must be an https:// address without blanks or quotes: ${setting[$1]}"
}
need version
[[ ${setting[version]} =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  die "config: version must be MAJOR.MINOR.PATCH: ${setting[version]}"
https_url download_url
https_url collector_url
need publisher
[[ ${setting[publisher]} =~ ^[^[:cntrl:]\"\\]+$ ]] ||
  die "config: publisher holds a quote, a backslash or a control character"
need pkcs12
pkcs12=$(path_of pkcs12)
[ -r "$pkcs12" ] || die "config: pkcs12: cannot read $pkcs12"
if [ -n "${setting[password_env]:-}" ] && [ -n "${setting[password_file]:-}" ]; then
  die "config: password_env and password_file exclude each other"
elif [ -n "${setting[password_env]:-}" ]; then
  [[ ${setting[password_env]} =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] ||
    die "config: password_env is not a variable name: ${setting[password_env]}"
  [ -n "${!setting[password_env]+set}" ] ||
    die "config: password_env: the variable ${setting[password_env]} is not set"
elif [ -n "${setting[password_file]:-}" ]; then
  [ -r "$(path_of password_file)" ] || die "config: password_file: cannot read $(path_of password_file)"
else
  die "config: password_env or password_file is missing"
fi
if [ -n "${setting[timestamp_url]:-}" ]; then
  [[ ${setting[timestamp_url]} =~ ^https?://[^[:space:]\"]+$ ]] ||
    die "config: timestamp_url must be an http:// or https:// address: ${setting[timestamp_url]}"
fi
verify_ca=""
if [ -n "${setting[verify_ca]:-}" ]; then
  verify_ca=$(path_of verify_ca)
  [ -r "$verify_ca" ] || die "config: verify_ca: cannot read $verify_ca"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The password, in a file only this user reads, for -readpass and openssl's
# file: source.
umask 077
if [ -n "${setting[password_env]:-}" ]; then
  printf '%s' "${!setting[password_env]}" >"$work/password"
else
  head -n1 "$(path_of password_file)" | tr -d '\r\n' >"$work/password"
fi
umask 022

# The signer's common name must be the pinned publisher.
openssl pkcs12 -in "$pkcs12" -passin "file:$work/password" -nokeys -clcerts -out "$work/signer.pem" \
  2>"$work/openssl.err" || die "config: pkcs12: cannot be opened with the password given ($(head -n1 "$work/openssl.err"))"
signer=$(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt multiline,utf8,-esc_msb |
  sed -n 's/^ *commonName *= *//p' | head -n1)
[ "$signer" = "${setting[publisher]}" ] ||
  die "config: publisher \"${setting[publisher]}\" is not the certificate's common name \"$signer\""

cmake_settings=(
  -DQUILLON_VERSION="${setting[version]}"
  -DQUILLON_DEFAULT_DOWNLOAD_URL="${setting[download_url]}"
  -DQUILLON_PACKAGE_PUBLISHER="${setting[publisher]}"
  -DQUILLON_DEFAULT_COLLECTOR_URL="${setting[collector_url]}"
)

# ---- The build
commit=$(git -C "$root" rev-parse HEAD)
epoch=$(git -C "$root" log -1 --format=%ct HEAD)
build_once() { # FOLDER: the programs of HEAD built in FOLDER/src, FOLDER/build
  local folder=$1 boot deps
  mkdir -p "$folder/src"
  git -C "$root" archive HEAD | tar -x -C "$folder/src"
  boot=$(bash "$folder/src/scripts/bootstrap.sh" i686)
  deps=$(sed -n 's/^DEPS=//p' <<<"$boot")
  SOURCE_DATE_EPOCH=$epoch cmake -S "$folder/src" -B "$folder/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$folder/src/cmake/i686-w64-mingw32.cmake" \
    -DQUILLON_DEPS_DIR="$deps" "${cmake_settings[@]}" >/dev/null
  SOURCE_DATE_EPOCH=$epoch cmake --build "$folder/build" -j2 --target QuillonSetup QuillonProbe
}
if [ -n "$prebuilt" ]; then
  build=$(cd "$prebuilt" && pwd)
  cache=$build/CMakeCache.txt
  [ -f "$cache" ] || die "--prebuilt: no CMakeCache.txt in $build"
  for pair in QUILLON_VERSION=version QUILLON_DEFAULT_DOWNLOAD_URL=download_url \
    QUILLON_PACKAGE_PUBLISHER=publisher QUILLON_DEFAULT_COLLECTOR_URL=collector_url; do
    built=$(cache_value "$cache" "${pair%%=*}")
    [ "$built" = "${setting[${pair#*=}]}" ] ||
      die "--prebuilt: the build has ${pair%%=*}=\"$built\", the config ${pair#*=}=\"${setting[${pair#*=}]}\""
  done
  epoch=$(cache_value "$cache" QUILLON_SOURCE_DATE_EPOCH)
  commit="$commit (prebuilt in $build)"
else
  [ -z "$(git -C "$root" status --porcelain)" ] ||
    echo "release: changes that are not committed are not part of the release (built from $commit)" >&2
  echo "release: building $commit in $work/first" >&2
  build_once "$work/first" >&2
  build=$work/first/build
fi
setup=$build/app/QuillonSetup.exe
probe=$build/tools/probe/QuillonProbe.exe
[ -f "$setup" ] && [ -f "$probe" ] || die "the build made no QuillonSetup.exe or QuillonProbe.exe"

if [ "$twice" -eq 1 ]; then
  sleep 1 # another time, another folder
  echo "release: building $commit a second time in $work/second" >&2
  build_once "$work/second" >&2
  for program in app/QuillonSetup.exe tools/probe/QuillonProbe.exe; do
    first=$(sha256_of "$build/$program")
    second=$(sha256_of "$work/second/build/$program")
    echo "release: $(basename "$program"): first build $first, second build $second" >&2
    [ "$first" = "$second" ] || die "not reproducible: the two builds of $(basename "$program") differ"
  done
fi

# ---- Signing
mkdir -p "$out"
out=$(cd "$out" && pwd)
unsigned_sha=$(sha256_of "$setup")
sign_args=(sign -pkcs12 "$pkcs12" -readpass "$work/password" -h sha256 -n Quillon
  -in "$setup" -out "$work/QuillonSetup.exe")
[ -z "${setting[timestamp_url]:-}" ] || sign_args+=(-ts "${setting[timestamp_url]}")
osslsigncode "${sign_args[@]}" >"$work/sign.log" 2>&1 || {
  cat "$work/sign.log" >&2
  die "signing failed"
}

# ---- Checks of what was made
verify_args=(verify -in "$work/QuillonSetup.exe")
[ -z "$verify_ca" ] || verify_args+=(-CAfile "$verify_ca")
osslsigncode "${verify_args[@]}" >"$work/verify.log" 2>&1 || {
  cat "$work/verify.log" >&2
  die "the signature does not verify"
}
python3 "$root/scripts/release_check.py" "$work/QuillonSetup.exe" \
  --version "${setting[version]}" --publisher "${setting[publisher]}" \
  --download-url "${setting[download_url]}" --collector-url "${setting[collector_url]}" ||
  die "QuillonSetup.exe does not hold the release's settings"

cp "$work/QuillonSetup.exe" "$out/QuillonSetup.exe"
cp "$probe" "$out/QuillonProbe.exe"
signed_sha=$(sha256_of "$out/QuillonSetup.exe")
{
  echo "version=${setting[version]}"
  echo "size=$(stat -c %s "$out/QuillonSetup.exe")"
  echo "sha256_unsigned=$unsigned_sha"
  echo "sha256_signed=$signed_sha"
  echo "probe_sha256=$(sha256_of "$out/QuillonProbe.exe")"
  echo "commit=$commit"
  echo "source_date_epoch=$epoch"
  echo "download_url=${setting[download_url]}"
  echo "publisher=${setting[publisher]}"
  echo "collector_url=${setting[collector_url]}"
  echo "signer=$signer"
  echo "timestamp_url=${setting[timestamp_url]:-}"
} >"$out/QuillonSetup.release.txt"
echo "release: $out/QuillonSetup.exe (${setting[version]}, sha256 $signed_sha)"
