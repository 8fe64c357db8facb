# Throw-away signing keys for the release tests, made fresh and never printed, sourced by
# tests/package/signing_test.sh and release_workflow_test.sh:
#
#   make_test_keys FOLDER       makes, in FOLDER (only this user may read it), a test CA
#                               (ca.pem, ca.key), a code-signing certificate it issued to
#                               "Tavrimo Test Signer" (signer.pem, signer.key), both in
#                               signer.p12 under a random password (the file password), and sets
#                               keys, password, ca (the CA's file) and signer (the signer's
#                               SHA-256 fingerprint, as openssl prints it)
#   issue NAME SUBJECT USAGE    another key and certificate the test CA issued (NAME.key, NAME.pem)
#   start_test_tsa              an RFC 3161 time-stamp authority on 127.0.0.1 (tsa_server.py),
#                               with a certificate the test CA issued; sets tsa_url, and tsa_pid
#                               for the caller to end it. Both Debian 12's osslsigncode (2.5) and
#                               13's (2.9) take such a server; only 2.9 has a built-in one
#                               (-TSA-certs), so the tests use the server
# shellcheck shell=bash

issue() {
    openssl req -newkey rsa:2048 -nodes -keyout "$keys/$1.key" -out "$keys/$1.csr" -subj "$2"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,%s\n' \
        "$3" >"$keys/$1.ext"
    openssl x509 -req -in "$keys/$1.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -CAcreateserial \
        -days 2 -extfile "$keys/$1.ext" -out "$keys/$1.pem"
}

start_test_tsa() {
    issue tsa "/CN=Tavrimo Test Time-Stamp Authority" timeStamping >/dev/null 2>&1
    cat >"$keys/tsa.cnf" <<CONFIG
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $keys/tsa.serial
signer_cert = $keys/tsa.pem
certs = $keys/ca.pem
signer_key = $keys/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
CONFIG
    coproc TEST_TSA { exec "$PYTHON" "$TOP/tests/package/tsa_server.py" "$keys/tsa.cnf"; }
    tsa_pid=$TEST_TSA_PID
    local port
    read -r port <&"${TEST_TSA[0]}"
    tsa_url="http://127.0.0.1:$port/"
    export NO_PROXY=127.0.0.1 no_proxy=127.0.0.1
}

make_test_keys() {
    keys=$1
    mkdir -m 700 "$keys"
    password=$(openssl rand -hex 16)
    printf '%s' "$password" >"$keys/password"
    {
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/ca.key" -out "$keys/ca.pem" \
            -days 2 -subj "/CN=Tavrimo Test CA" -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign"
        issue signer "/CN=Tavrimo Test Signer/O=Tavrimo" codeSigning
        openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" \
            -certfile "$keys/ca.pem" -out "$keys/signer.p12" -passout "file:$keys/password"
    } >/dev/null 2>&1
    ca="$keys/ca.pem"
    signer=$(openssl x509 -in "$keys/signer.pem" -noout -fingerprint -sha256)
}
