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
# shellcheck shell=bash

issue() {
    openssl req -newkey rsa:2048 -nodes -keyout "$keys/$1.key" -out "$keys/$1.csr" -subj "$2"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,%s\n' \
        "$3" >"$keys/$1.ext"
    openssl x509 -req -in "$keys/$1.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -CAcreateserial \
        -days 2 -extfile "$keys/$1.ext" -out "$keys/$1.pem"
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
