#!/usr/bin/env bash
# scripts/release.sh with a throw-away certificate made here, on the build's
# own programs (--prebuilt: building the release again would take longer
# than the whole test run):
#   release_test.sh BUILD_DIR CASE
# CASE sign:     the release signs QuillonSetup.exe; the signature verifies,
#                the record's SHA-256 values are those of the files, and the
#                installer's own signature check (QuillonProbe.exe download
#                with the publisher pinned) accepts it, and refuses it for
#                another publisher.
# CASE settings: a missing or invalid setting is refused, naming it.
set -euo pipefail
build=$(cd "$1" && pwd)
case=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$build/release-$case.XXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
publisher=$(cached QUILLON_PACKAGE_PUBLISHER)
[ -n "$publisher" ] || fail "the build pins no publisher"

# A code-signing certificate under a test CA, as a PKCS#12 file with a password.
certs=$work/certs
mkdir -p "$certs"
printf 'basicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign\n' >"$certs/ca.ext"
printf 'basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\nextendedKeyUsage = codeSigning\n' >"$certs/leaf.ext"
openssl req -new -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -keyout "$certs/ca.key" \
  -subj "/CN=Quillon Release Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign" -out "$certs/ca.pem" 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -sha256 -keyout "$certs/leaf.key" \
  -subj "/CN=$publisher" -out "$certs/leaf.csr" 2>/dev/null
openssl x509 -req -in "$certs/leaf.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -sha256 \
  -days 30 -set_serial 7 -extfile "$certs/leaf.ext" -out "$certs/leaf.pem" 2>/dev/null
export QUILLON_TEST_SIGN_PASSWORD='test pass; "quoted" $word'
openssl pkcs12 -export -inkey "$certs/leaf.key" -in "$certs/leaf.pem" -certfile "$certs/ca.pem" \
  -passout env:QUILLON_TEST_SIGN_PASSWORD -out "$certs/signing.p12"

# The build's own settings, so that --prebuilt accepts them.
write_config() { # FILE [KEY=VALUE to replace, KEY= to remove]...
  local file=$1
  shift
  {
    echo "# a test release"
    echo "[release]"
    echo "version=$(cached QUILLON_VERSION)"
    echo "download_url=$(cached QUILLON_DEFAULT_DOWNLOAD_URL)"
    echo "publisher = $publisher"
    echo "collector_url=$(cached QUILLON_DEFAULT_COLLECTOR_URL)"
    echo "pkcs12=certs/signing.p12"
    echo "password_env=QUILLON_TEST_SIGN_PASSWORD"
    echo "verify_ca=certs/ca.pem"
  } >"$file"
  local change key
  for change in "$@"; do
    key=${change%%=*}
    sed -i "/^$key *=/d" "$file"
    [ -z "${change#*=}" ] || echo "$change" >>"$file"
  done
}

case $case in
sign)
  write_config "$work/release.ini"
  bash "$root/scripts/release.sh" --config "$work/release.ini" --prebuilt "$build" "$work/out" ||
    fail "release.sh failed"
  out=$work/out
  record=$out/QuillonSetup.release.txt
  cat "$record"
  field() { sed -n "s/^$1=//p" "$record"; }
  [ "$(field sha256_signed)" = "$(sha256sum <"$out/QuillonSetup.exe" | cut -d' ' -f1)" ] ||
    fail "the record's signed SHA-256 is not the file's"
  [ "$(field sha256_unsigned)" = "$(sha256sum <"$build/app/QuillonSetup.exe" | cut -d' ' -f1)" ] ||
    fail "the record's unsigned SHA-256 is not the build's"
  [ "$(field size)" = "$(stat -c %s "$out/QuillonSetup.exe")" ] || fail "the record's size"
  [ "$(field version)" = "$(cached QUILLON_VERSION)" ] || fail "the record's version"
  [ "$(field signer)" = "$publisher" ] || fail "the record's signer"
  case $(field commit) in "$(git -C "$root" rev-parse HEAD)"*) ;; *) fail "the record's commit" ;; esac
  cmp -s "$out/QuillonProbe.exe" "$build/tools/probe/QuillonProbe.exe" || fail "QuillonProbe.exe"
  osslsigncode verify -in "$out/QuillonSetup.exe" -CAfile "$certs/ca.pem" >/dev/null ||
    fail "the signature does not verify"
  ! cmp -s "$out/QuillonSetup.exe" "$build/app/QuillonSetup.exe" || fail "nothing was signed"
  # The installer's own check: downloading the signed program as a package.
  url="file:///$("$build/wine-bin/winepath" -w "$out/QuillonSetup.exe" 2>/dev/null | tr -d '\r' | tr '\\' /)"
  probe() { # PUBLISHER: the probe's output
    "$build/wine-run" "$build/tools/probe/QuillonProbe.exe" download --type 1 --url "$url" \
      --out "$("$build/wine-bin/winepath" -w "$work/downloaded.exe" 2>/dev/null | tr -d '\r')" \
      --publisher "$1" 2>/dev/null | tr -d '\r' || true
  }
  accepted=$(probe "$publisher")
  echo "$accepted" | grep -q $'^1003\t' || fail "refused with its publisher pinned: $accepted"
  refused=$(probe "Quillon Impostor Ltd.")
  echo "$refused" | grep -q $'^1006\t.*安装包签名校验失败' || fail "not refused for another publisher: $refused"
  echo "$refused" | grep -q $'^1003\t' && fail "accepted for another publisher: $refused"
  ;;
settings)
  # Each change and the name the refusal must carry.
  cases=(
    "version=|version is missing"
    "version=1.8|version must be MAJOR.MINOR.PATCH"
    "download_url=|download_url is missing"
    "download_url=http://download.example/pkg.exe|download_url must be an https:// address"
    "collector_url=https://collector.example/a b|collector_url must be an https:// address"
    "publisher=|publisher is missing"
    "publisher=Someone Else Ltd.|publisher \"Someone Else Ltd.\" is not the certificate's common name"
    "pkcs12=certs/absent.p12|pkcs12: cannot read"
    "password_env=|password_env or password_file is missing"
    "password_env=QUILLON_TEST_UNSET_PASSWORD|the variable QUILLON_TEST_UNSET_PASSWORD is not set"
    "password_env=QUILLON_TEST_WRONG_PASSWORD|pkcs12: cannot be opened with the password given"
    "timestamp_url=ftp://ts.example|timestamp_url must be an http:// or https:// address"
    "colour=blue|unknown key colour"
  )
  export QUILLON_TEST_WRONG_PASSWORD=wrong
  refused() { # CONFIG: sets message and code of a release that must not be made
    set +e
    message=$(bash "$root/scripts/release.sh" --config "$1" --prebuilt "$build" "$work/bad-out" 2>&1)
    code=$?
    set -e
  }
  for entry in "${cases[@]}"; do
    change=${entry%%|*} expected=${entry#*|}
    write_config "$work/bad.ini" "$change"
    refused "$work/bad.ini"
    [ "$code" -eq 2 ] || fail "$change: exit code $code, expected 2 ($message)"
    [[ $message == *"$expected"* ]] || fail "$change: '$message' does not say '$expected'"
    [ ! -e "$work/bad-out/QuillonSetup.exe" ] || fail "$change: a program was written"
    echo "ok   $change: $message"
  done
  # A build with other settings than the configuration's is not signed.
  write_config "$work/other.ini" "version=9.9.9"
  refused "$work/other.ini"
  [ "$code" -eq 2 ] && [[ $message == *'the build has QUILLON_VERSION='* ]] ||
    fail "a build of another version was signed: $code $message"
  echo "ok   other version: $message"
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "PASS: $case"
