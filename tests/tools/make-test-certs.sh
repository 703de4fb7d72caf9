#!/usr/bin/env bash
# make-test-certs.sh <output folder>
# Makes the certificates the TLS tests use, with openssl, under the output folder:
#   ca.pem / ca.key         a test CA
#   server.pem / server.key a server certificate for localhost, 127.0.0.1 and ::1, signed by the CA
#   other.pem / other.key   a certificate for another name (other.invalid), signed by the CA
#   self.pem / self.key     a self-signed certificate for localhost, outside the CA
# Idempotent and safe to run from several tests at once: a complete set that still verifies is kept as it is; a
# new set is made in a scratch folder under a lock and moved into place.
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
    echo "usage: $0 <output folder>" >&2
    exit 2
fi
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)

files=(ca.pem ca.key server.pem server.key other.pem other.key self.pem self.key)

complete() {
    local f
    for f in "${files[@]}"; do
        [[ -s "$out/$f" ]] || return 1
    done
    # Still valid for another day and still chained to this CA (a half-replaced set fails here).
    openssl verify -CAfile "$out/ca.pem" "$out/server.pem" "$out/other.pem" >/dev/null 2>&1 || return 1
    openssl x509 -checkend 86400 -noout -in "$out/server.pem" >/dev/null 2>&1 || return 1
}

exec 9>"$out/.lock"
flock 9

if complete; then
    exit 0
fi

work=$(mktemp -d "$out/.make.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

newkey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }

# A leaf signed by the CA: $1 file stem, $2 common name, $3 subjectAltName.
leaf() {
    newkey "$1.key"
    openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
    cat >"$1.ext" <<EXT
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $3
EXT
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -sha256 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}

newkey ca.key
openssl req -x509 -new -key ca.key -subj "/CN=orvel test CA" -days 3650 -sha256 \
    -addext "basicConstraints = critical, CA:TRUE" -addext "keyUsage = critical, keyCertSign, cRLSign" \
    -out ca.pem
leaf server localhost "DNS:localhost, IP:127.0.0.1, IP:::1"
leaf other other.invalid "DNS:other.invalid"
newkey self.key
openssl req -x509 -new -key self.key -subj "/CN=localhost" -days 3650 -sha256 \
    -addext "subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1" -addext "extendedKeyUsage = serverAuth" \
    -out self.pem

chmod 600 ./*.key
# Keys first, then certificates, the CA last: a reader that sees the new ca.pem sees a whole new set.
for f in server.key other.key self.key server.pem other.pem self.pem ca.key ca.pem; do
    mv -f "$f" "$out/$f"
done
