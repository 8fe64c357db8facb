#!/usr/bin/env bash
# Signs releases of the commit checked out with throw-away keys made here, in the three ways a
# maintainer can (a PKCS#12 file with its password in the environment, traced as CI services
# trace on request; the same with the password in a file and a time stamp from a local authority;
# a key on a PKCS#11 token, SoftHSM), and checks that both signed programs verify against the
# test CA, that verify-release.sh takes the signed zips as the source's release only with the CA
# and the signer's fingerprint, and refuses every forgery: a self-signed program, one signed by
# another certificate of the same CA, a corrupt signature, and a changed program signed again
# with the real key. Also that the signed 64-bit program runs under Wine, and that no password,
# PIN or key reaches the output. Uses the win64 build's program tests (test.sh builds them first).
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
source "$TOP/scripts/common.sh"

work=$(mktemp -d)
tsa=
cleanup() {
    [ -z "$tsa" ] || kill "$tsa" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "signing_test.sh: line $LINENO failed" >&2' ERR
log="$work/output.log" # everything the signing and checking print
source "$TOP/tests/checks.sh"
export CHECKS_OUTPUT=$log

# The test's own secrets, made fresh and never printed.
source "$TOP/tests/package/test_keys.sh"
make_test_keys "$work/keys"
pin=$(openssl rand -hex 8)
printf '%s' "$pin" >"$keys/pin"
{
    # Forgers: the same name on a certificate of the same CA, and on one made by anybody.
    issue other "/CN=Tavrimo Test Signer/O=Tavrimo" codeSigning
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/self.key" -out "$keys/self.pem" \
        -days 2 -subj "/CN=Tavrimo Test Signer/O=Tavrimo" \
        -addext "extendedKeyUsage=critical,codeSigning"
    cat "$keys/signer.pem" "$keys/ca.pem" >"$keys/chain.pem"
} >/dev/null 2>&1

# A time-stamp authority on 127.0.0.1.
start_test_tsa
tsa=$tsa_pid

# A token with the signing key on it, which never leaves it for the signing.
export SOFTHSM2_CONF="$keys/softhsm2.conf"
mkdir "$keys/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
    "$keys/tokens" >"$SOFTHSM2_CONF"
module=$(dpkg -L libsofthsm2 | grep -m1 '/libsofthsm2\.so$')
{
    softhsm2-util --init-token --free --label tavrimo-test --pin "$pin" --so-pin "$pin$pin"
    openssl pkcs8 -topk8 -nocrypt -in "$keys/signer.key" -out "$keys/signer.p8"
    softhsm2-util --import "$keys/signer.p8" --token tavrimo-test --label signer --id 01 \
        --pin "$pin"
    rm "$keys/signer.p8"
} >/dev/null 2>&1

# The releases are made from a clone of the commit, which verify-release.sh rebuilds.
clone_commit "$work/source"
# From here on every check runs, and each failure is counted.
set +e

release() { # FOLDER SETTING=VALUE...: the settings reach it through the environment only
    local dist=$1
    shift
    (
        export "$@" TAVRIMO_DIST="$dist"
        "$work/source/scripts/release.sh"
    )
}
traced_release() { # FOLDER SETTING=VALUE...: the same, with every bash script in it traced (-x)
    local dist=$1
    shift
    (
        export "$@" TAVRIMO_DIST="$dist"
        env SHELLOPTS=xtrace "$work/source/scripts/release.sh"
    ) && grep -q -- "-readpass /dev/stdin" "$log" # the signing itself was traced
}
release_zip() { # FOLDER ARCH: the release zip of the architecture there, not its test kit
    echo "$1/Tavrimo-$VERSION-$2.zip"
}
program_zip() { # COMMAND ARGUMENT...: take the program out of a zip, change it, put it back
    "$PYTHON" "$TOP/tests/package/program_zip.py" "$@"
}
each_program() { # FOLDER WHAT CHECK: runs CHECK on the program of each release zip in FOLDER
    local arch
    for arch in win32 win64; do
        program_zip extract "$(release_zip "$1" $arch)" "$1/$arch.exe"
        expect "$arch program $2" "$3" "$1/$arch.exe"
    done
}
verifies() { # EXE [OPTIONS]: the signature verifies against the test CA
    local exe=$1
    shift
    osslsigncode verify -CAfile "$ca" "$@" -in "$exe"
}
signed_by() { # KEY IN OUT: IN signed with a key of the test's own, without a password
    osslsigncode sign -certs "$keys/$1.pem" -key "$keys/$1.key" -h sha256 -in "$2" -out "$3"
}
forgery() { # NAME PROGRAM: a copy of the signed win64 zip, with PROGRAM in it, in a folder NAME,
    # and its SBOM made for it, as a forger would
    local zip forged
    zip=$(release_zip "$work/p12" win64)
    forged="$work/$1/$(basename "$zip")"
    mkdir "$work/$1"
    program_zip replace "$zip" "$2" "$forged"
    "$PYTHON" "$TOP/cmake/third_party.py" sbom "$forged" \
        "$work/source/build/win64/release/parts/$(basename "$zip" .zip).components.json" \
        "$work/source" "$forged.cdx.json"
}
forged() { # NAME: the zip forgery NAME made
    release_zip "$work/$1" win64
}
verify_release() { # OPTION... ZIP...: verify-release.sh, its output also kept in $work/verified
    "$TOP/scripts/verify-release.sh" "$@" >"$work/verified" 2>&1
    local status=$?
    cat "$work/verified"
    return $status
}
refused_for() { # ZIP WHY: verify-release.sh's lines on the zip say WHY
    awk -v zip="$1:" '$0 == zip { mine = 1; next } /^[^ ]/ { mine = 0 } mine' "$work/verified" |
        grep -q -- "$2"
}
time_stamped() { # EXE
    verifies "$1" -TSA-CAfile "$ca" | grep -q "Timestamp Server Signature verification: ok"
}

p12_checks() {
    local arch zips
    for arch in win32 win64; do
        program_zip extract "$(release_zip "$work/p12" $arch)" "$work/$arch.exe"
        expect "$arch program verifies against the test CA" verifies "$work/$arch.exe"
        program_zip extract "$work/p12/Tavrimo-$VERSION-tests-$arch.zip" "$work/kit-$arch.exe"
        expect "$arch test kit holds the signed program" cmp "$work/$arch.exe" "$work/kit-$arch.exe"
    done
    expect "SHA256SUMS lists the zips as shipped" bash -c "cd '$work/p12' && sha256sum -c SHA256SUMS"
    expect "SIGNER-SHA256 names the signer's certificate" \
        test "$(cat "$work/p12/SIGNER-SHA256")" = "${signer#*=}"
    zips=("$(release_zip "$work/p12" win32)" "$(release_zip "$work/p12" win64)")
    expect "verify-release.sh takes both signed zips as the source's, given the CA and the signer" \
        verify_release --ca "$ca" --signer "$signer" "${zips[@]}"
    expect "  and ends with that verdict" grep -q "^VERDICT: the release of .*signed by the signer named" \
        "$work/verified"
    expect_failure "verify-release.sh refuses a signed zip without the CA and the signer" \
        verify_release --ca "$ca" "${zips[1]}"
    expect "  and says what to pass" grep -q -- "--signer SHA256_FINGERPRINT" "$work/verified"
    expect "verify-release.sh compares the contents alone with --contents-only" \
        verify_release --contents-only "${zips[1]}"
    expect "  and says that nobody's signature was checked" \
        grep -q "^VERDICT: .*NOBODY'S SIGNATURE WAS CHECKED" "$work/verified"
    expect "SHA256SUMS lists the SBOMs" grep -q "Tavrimo-$VERSION-win64.zip.cdx.json" \
        "$work/p12/SHA256SUMS"
    mkdir "$work/sbom"
    cp "${zips[1]}" "$work/sbom/"
    sed 's/"content": "[0-9a-f]\{64\}"/"content": "'"$(printf '0%.0s' {1..64})"'"/' \
        "${zips[1]}.cdx.json" >"$work/sbom/$(basename "${zips[1]}").cdx.json"
    expect_failure "verify-release.sh refuses the signed zip with an SBOM that does not match it" \
        verify_release --ca "$ca" --signer "$signer" "$work/sbom/$(basename "${zips[1]}")"
    expect "  saying so" refused_for "$work/sbom/$(basename "${zips[1]}")" \
        "SBOM: DOES NOT NAME THE ZIP'S FILES AS THEY ARE"

    echo "Forgeries of the 64-bit program, checked with the CA and the signer"
    local unsigned="$work/source/build/win64/bin/Tavrimo.exe"
    signed_by self "$unsigned" "$work/self.exe" >/dev/null && forgery self-signed "$work/self.exe"
    signed_by other "$unsigned" "$work/other.exe" >/dev/null && forgery other-signer "$work/other.exe"
    program_zip corrupt-signature "$work/win64.exe" "$work/corrupt.exe" &&
        forgery corrupt "$work/corrupt.exe"
    program_zip change-code "$unsigned" "$work/changed.exe"
    osslsigncode sign -pkcs12 "$keys/signer.p12" -readpass "$keys/password" -h sha256 \
        -in "$work/changed.exe" -out "$work/changed-signed.exe" >/dev/null &&
        forgery changed "$work/changed-signed.exe"
    expect "  the changed program, signed again, verifies against the test CA" \
        verifies "$work/changed-signed.exe"
    local forgery forgeries=()
    for forgery in self-signed other-signer corrupt changed; do
        forgeries+=("$(forged "$forgery")")
    done
    expect_failure "verify-release.sh refuses them all" verify_release --ca "$ca" --signer "$signer" \
        "${forgeries[@]}"
    expect "  every one of them" grep -q "^VERDICT: NOT the release .*: 4 of 4 zips failed" \
        "$work/verified"
    expect "  a self-signed program: the chain does not verify" \
        refused_for "$(forged self-signed)" "signature: DOES NOT VERIFY"
    expect "  a program signed by another certificate of the CA: not the signer named" \
        refused_for "$(forged other-signer)" "signature: NOT BY THE SIGNER NAMED"
    expect "  a corrupt signature: does not verify" \
        refused_for "$(forged corrupt)" "signature: DOES NOT VERIFY"
    expect "  one byte of code changed and signed again: the section named" \
        refused_for "$(forged changed)" "DIFFERS: .*Tavrimo.exe differs .*(section .text)"
    expect_failure "  and no forgery is called the release" grep -q "^VERDICT: the release" \
        "$work/verified"

    echo "The signed 64-bit program under Wine"
    mkdir "$work/bin"
    cp "$TOP/build/win64/bin/program_tests.exe" "$TOP/build/win64/bin/heap_check.dll" \
        "$TOP/build/win64/bin/load_probe.dll" "$work/bin/"
    cp "$work/win64.exe" "$work/bin/Tavrimo.exe"
    expect "program tests pass with the signed program" timeout 300 "$TOP/build/win64/wine-run" \
        "$work/bin/program_tests.exe" \
        --gtest_filter='ProgramTest.WindowAsTheUserMeetsIt:ProgramTest.CreateOnDesktop*'
}
echo "PKCS#12 file, password from the environment, every script traced"
expect "release signed" traced_release "$work/p12" TAVRIMO_SIGN_PKCS12="$keys/signer.p12" \
    TAVRIMO_SIGN_PASSWORD="$password"
if last_check_passed; then
    p12_checks
fi

echo "PKCS#12 file, password from a file, time-stamped"
expect "release signed and time-stamped" release "$work/stamped" \
    TAVRIMO_SIGN_PKCS12="$keys/signer.p12" TAVRIMO_SIGN_PASSWORD_FILE="$keys/password" \
    TAVRIMO_TIMESTAMP_URL="$tsa_url"
if last_check_passed; then
    each_program "$work/stamped" "has a time stamp that verifies" time_stamped
fi

echo "PKCS#11 token (SoftHSM), PIN from a file"
expect "release signed with the key on the token" release "$work/token" \
    TAVRIMO_SIGN_PKCS11_KEY="pkcs11:token=tavrimo-test;object=signer;type=private" \
    TAVRIMO_SIGN_PKCS11_MODULE="$module" TAVRIMO_SIGN_CERTS="$keys/chain.pem" \
    TAVRIMO_SIGN_PASSWORD_FILE="$keys/pin"
if last_check_passed; then
    each_program "$work/token" "signed on the token verifies" verifies
fi

echo "Secrets"
expect_failure "no password or PIN in the output" grep -q -F -e "$password" -e "$pin" "$log"
expect_failure "no key in the output" grep -q "PRIVATE KEY" "$log"

if [ "$checks_failed" -ne 0 ]; then
    echo "--- output of the signing and checking runs, with the secrets masked"
    sed -e "s/$password/<password>/g" -e "s/$pin/<PIN>/g" "$log"
fi
checks_done signing
