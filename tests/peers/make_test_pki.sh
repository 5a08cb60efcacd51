#!/usr/bin/env bash
# Makes the certificates the report-server peer and the upload tests use, in folder $1:
#   ca.pem                  test CA that the "ca_bundle" setting names
#   server.pem/.key         server certificate of that CA for localhost and 127.0.0.1
#   other-ca.pem            a second CA, never trusted
#   server-other-ca.pem/.key  same names, issued by the second CA
#   server-wrong-host.pem/.key  issued by the test CA for wrong.example only
set -euo pipefail
dir=${1:?usage: make_test_pki.sh FOLDER}
mkdir -p "$dir"
cd "$dir"

ca() {  # name subject
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        2>/dev/null
}

server() {  # name issuer subject-alt-names
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$1.key" -out "$1.csr" -subj "/CN=OSTREL test report server" 2>/dev/null
    printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$3" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 30 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

ca ca "OSTREL test CA"
ca other-ca "Some other CA"
server server ca "DNS:localhost,IP:127.0.0.1"
server server-other-ca other-ca "DNS:localhost,IP:127.0.0.1"
server server-wrong-host ca "DNS:wrong.example"
