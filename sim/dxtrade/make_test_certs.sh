#!/bin/sh
# Throw-away certificates for the TLS tests, written into the build tree only:
#   ca.pem            test CA the test build trusts
#   server.pem/.key   localhost + 127.0.0.1, issued by the test CA
#   wrong_host.pem/.key  wrong.invalid, issued by the test CA
#   rogue_ca.pem      a CA nobody trusts
#   rogue_server.pem/.key  localhost + 127.0.0.1, issued by the rogue CA
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
ca() {
    key "$1.key"
    openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
leaf() {
    key "$1.key"
    openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$3"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$4" > "$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
        -out "$1.pem" -days 3650 -extfile "$1.ext" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}
ca ca "Pelbrook Test CA"
ca rogue_ca "Pelbrook Rogue CA"
leaf server ca localhost "DNS:localhost,IP:127.0.0.1"
leaf wrong_host ca wrong.invalid "DNS:wrong.invalid"
leaf rogue_server rogue_ca localhost "DNS:localhost,IP:127.0.0.1"
rm -f ca.key rogue_ca.key
touch stamp
