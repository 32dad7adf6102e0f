#!/usr/bin/env bash
# Creates the TLS material of the loopback test server in OUTDIR:
#   ca.pem, ca.key          test CA that the HTTPS tests trust (CAINFO)
#   server.pem, server.key  certificate for localhost / 127.0.0.1 / ::1 and the
#                           unresolvable download.quillon.invalid (reached through
#                           the test proxy) signed by that CA
#   other-ca.pem, other-ca.key  an unrelated CA, for "untrusted certificate" cases
# Does nothing when all files exist already.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out=$1
mkdir -p "$out"

files=(ca.pem ca.key server.pem server.key other-ca.pem other-ca.key)
missing=0
for f in "${files[@]}"; do
    [ -s "$out/$f" ] || missing=1
done
# A set made before the proxy name existed is made again.
if [ "$missing" = 0 ] && ! openssl x509 -in "$out/server.pem" -noout -text 2>/dev/null |
    grep -q 'DNS:download.quillon.invalid'; then
    missing=1
fi
[ "$missing" = 1 ] || exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/ca.ext" <<'EOF'
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
EOF

cat > "$work/server.ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, DNS:download.quillon.invalid, IP:127.0.0.1, IP:::1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
EOF

# make_ca NAME CN: self-signed CA certificate NAME.pem with key NAME.key.
make_ca() {
    openssl req -new -newkey rsa:2048 -nodes -sha256 \
        -keyout "$work/$1.key" -subj "/O=Quillon Tests/CN=$2" \
        -out "$work/$1.csr" 2>/dev/null
    openssl x509 -req -in "$work/$1.csr" -signkey "$work/$1.key" -sha256 \
        -days 3650 -set_serial "0x$(openssl rand -hex 8)" \
        -extfile "$work/ca.ext" -out "$work/$1.pem" 2>/dev/null
}

make_ca ca "Quillon Test CA"
make_ca other-ca "Quillon Unrelated Test CA"

openssl req -new -newkey rsa:2048 -nodes -sha256 \
    -keyout "$work/server.key" -subj "/O=Quillon Tests/CN=localhost" \
    -out "$work/server.csr" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -sha256 -days 1095 -set_serial "0x$(openssl rand -hex 8)" \
    -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null

openssl verify -CAfile "$work/ca.pem" "$work/server.pem" >/dev/null

# Replace all six together so that a half-written set never mixes keys of two runs.
for f in "${files[@]}"; do
    cp "$work/$f" "$out/.$f.tmp"
done
for f in "${files[@]}"; do
    mv -f "$out/.$f.tmp" "$out/$f"
done
chmod 600 "$out"/*.key
