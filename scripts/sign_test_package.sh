#!/usr/bin/env bash
# Signs a program the way the publisher signs the real package, with test
# certificates that this script makes (never committed):
#   sign_test_package.sh CERTDIR IN OUT [PUBLISHER|OTHER] [PAD_BYTES]
# CERTDIR receives, once, a test CA and two code-signing certificates under it:
#   publisher.pem/.key  common name "Korvel Software Co., Ltd." (the build's
#                       default QUILLON_PACKAGE_PUBLISHER)
#   other.pem/.key      common name "Quillon Impostor Ltd." (a foreign signer)
# PAD_BYTES > 0 appends zero bytes up to that size before signing, so that the
# signature covers them (a test server that pads a file would otherwise add
# bytes outside the signature). OUT may equal IN.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 CERTDIR IN OUT [PUBLISHER|OTHER] [PAD_BYTES]" >&2
  exit 2
fi
certs=$1 in=$2 out=$3 signer=${4:-PUBLISHER} pad=${5:-0}
publisher_cn='Korvel Software Co., Ltd.'
other_cn='Quillon Impostor Ltd.'

mkdir -p "$certs"
make_certs() {
  local work
  work=$(mktemp -d)
  printf 'basicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\nsubjectKeyIdentifier = hash\n' >"$work/ca.ext"
  printf 'basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\nextendedKeyUsage = codeSigning\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid, issuer\n' >"$work/sign.ext"
  openssl req -new -newkey rsa:2048 -nodes -sha256 -keyout "$work/ca.key" \
    -subj "/O=Quillon Tests/CN=Quillon Test Code Signing CA" -out "$work/ca.csr" 2>/dev/null
  openssl x509 -req -in "$work/ca.csr" -signkey "$work/ca.key" -sha256 -days 3650 \
    -set_serial "0x$(openssl rand -hex 8)" -extfile "$work/ca.ext" -out "$work/ca.pem" 2>/dev/null
  local name cn
  for name in publisher other; do
    [ "$name" = publisher ] && cn=$publisher_cn || cn=$other_cn
    openssl req -new -newkey rsa:2048 -nodes -sha256 -keyout "$work/$name.key" \
      -subj "/C=CN/O=$cn/CN=$cn" -out "$work/$name.csr" 2>/dev/null
    openssl x509 -req -in "$work/$name.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -sha256 \
      -days 1095 -set_serial "0x$(openssl rand -hex 8)" -extfile "$work/sign.ext" \
      -out "$work/$name.leaf.pem" 2>/dev/null
    cat "$work/$name.leaf.pem" "$work/ca.pem" >"$work/$name.pem"
  done
  mv "$work/ca.pem" "$work/publisher.pem" "$work/publisher.key" "$work/other.pem" "$work/other.key" "$certs/"
  rm -rf "$work"
}
[ -s "$certs/publisher.pem" ] && [ -s "$certs/other.pem" ] || make_certs

case $signer in
  PUBLISHER) name=publisher ;;
  OTHER) name=other ;;
  *) echo "$0: signer must be PUBLISHER or OTHER" >&2; exit 2 ;;
esac

tmp=$(mktemp "${out}.XXXXXX")
trap 'rm -f "$tmp" "$tmp.signed"' EXIT
cp "$in" "$tmp"
size=$(stat -c %s "$tmp")
if [ "$pad" -gt "$size" ]; then truncate -s "$pad" "$tmp"; fi
osslsigncode sign -certs "$certs/$name.pem" -key "$certs/$name.key" -h sha256 \
  -n "Quillon" -in "$tmp" -out "$tmp.signed" >/dev/null
mv -f "$tmp.signed" "$out"
