#!/usr/bin/env bash
# Runs the release workflow's own steps (scripts/release-assets.sh, as .github/workflows/
# release.yml runs them: everything but the upload and the attestation) on real releases of the
# commit checked out, signed with a throw-away key handed over as a CI service hands its secrets,
# every script traced, and unsigned; and checks what would be published: exactly the release's
# files, with sums that hold; notes that name the commit and say signed or not; the
# attestation's subjects, every file published, by its sum; a tag that is not the version
# refused, a release with a file too many or a sum that does not hold refused; and no password
# or key in the output or in anything published.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
source "$TOP/scripts/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/output.log" # everything the workflow's steps print
source "$TOP/tests/checks.sh"
export CHECKS_OUTPUT=$log
source "$TOP/tests/package/test_keys.sh"
make_test_keys "$work/keys"
key_text=$(base64 -w0 "$keys/signer.p12")
key_part=${key_text:200:64} # of the encrypted part, which nothing else has

# The steps run in a clone of the commit, as the workflow's checkout, which the check rebuilds.
clone_commit "$work/source"
commit=$(git -C "$work/source" rev-parse HEAD)
steps="$work/source/scripts/release-assets.sh"
tag="v$VERSION"
set +e

step() { # DIST SETTING=VALUE... -- STEP ARGUMENT...: a step, its settings in the environment only
    local dist=$1
    shift
    local settings=()
    while [ "$1" != -- ]; do
        settings+=("$1")
        shift
    done
    shift
    (
        export TAVRIMO_DIST="$dist"
        [ ${#settings[@]} -eq 0 ] || export "${settings[@]}"
        env SHELLOPTS=xtrace "$steps" "$@"
    )
}
published() { # OUT: the files it would publish, a name a line
    (cd "$1/assets" && find . -type f -printf '%P\n' | sort)
}
release_files() { # SIGNED: the names a release publishes, in order
    local arch
    {
        for arch in win32 win64 tests-win32 tests-win64; do
            echo "Tavrimo-$VERSION-$arch.zip"
            echo "Tavrimo-$VERSION-$arch.zip.cdx.json"
        done
        echo SHA256SUMS
        [ -z "$1" ] || echo SIGNER-SHA256
    } | sort
}
attests_every_file() { # OUT: attested.sha256 holds each published file by its sum, and no other
    diff <(cd "$1/assets" && sha256sum -- * | sort -k2) <(sort -k2 "$1/attested.sha256")
}

checks_part "the version" "$log"
expect "the tag of the version passes" "$steps" tag "$tag"
expect_failure "a tag that is not the version is refused" "$steps" tag v0.0.1
expect "  saying which tag to push" grep -q "tag $tag\$" "$log"
expect_failure "  and nothing is built for it" step "$work/wrong" -- build v0.0.1
expect_failure "  or checked" test -e "$work/wrong"

checks_part "signed, the key and its password as secrets, every script traced" "$log"
signed="$work/signed"
expect "the release is built and signed" step "$signed" TAVRIMO_SIGN_PKCS12_BASE64="$key_text" \
    TAVRIMO_SIGN_PASSWORD="$password" -- build "$tag"
expect "  and the signing itself was traced" grep -q -- "-readpass /dev/stdin" "$log"
expect "the check passes it" step "$signed" TAVRIMO_SIGN_CA_PEM="$(cat "$ca")" -- \
    check "$tag" "$commit" owner/tavrimo "$work/signed-out"
expect "  with the CA and the signer" grep -q "^VERDICT: the release of .*signed by the signer named" \
    "$log"
expect "it publishes exactly the zips, their bills of materials, SHA256SUMS and SIGNER-SHA256" \
    diff <(release_files yes) <(published "$work/signed-out")
expect "  whose sums hold" bash -c "cd '$work/signed-out/assets' && sha256sum --quiet -c SHA256SUMS"
expect "  and SIGNER-SHA256 names the signer" \
    test "$(cat "$work/signed-out/assets/SIGNER-SHA256")" = "${signer#*=}"
expect "the attestation's subjects are every file published, by its sum" \
    attests_every_file "$work/signed-out"
notes="$work/signed-out/notes.md"
expect "the notes name the commit" grep -q "commit $commit" "$notes"
expect "  say who signed it" grep -q -F "${signer#*=}" "$notes"
expect "  and how to check a download, with gh attestation verify for the repository" \
    grep -q "gh attestation verify Tavrimo-$VERSION-win32.zip --repo owner/tavrimo" "$notes"
expect_failure "a signed release is not published without the CA to check it against" \
    step "$signed" -- check "$tag" "$commit" owner/tavrimo "$work/no-ca"

checks_part "unsigned" "$log"
unsigned="$work/unsigned"
expect "the release is built unsigned without a key" step "$unsigned" -- build "$tag"
expect "the check passes it" step "$unsigned" -- check "$tag" "$commit" owner/tavrimo \
    "$work/unsigned-out"
expect "it publishes exactly the zips, their bills of materials and SHA256SUMS" \
    diff <(release_files "") <(published "$work/unsigned-out")
expect "the attestation's subjects are every file published" attests_every_file "$work/unsigned-out"
expect "the notes say it is not signed, and what SmartScreen then shows" \
    grep -q "not signed: Windows SmartScreen may warn" "$work/unsigned-out/notes.md"

checks_part "what is not a release" "$log"
cp -r "$unsigned" "$work/extra"
echo "a stray file" >"$work/extra/notes.txt"
expect_failure "a file too many is refused" step "$work/extra" -- \
    check "$tag" "$commit" owner/tavrimo "$work/extra-out"
expect "  naming it" grep -q "> notes.txt" "$log"
cp -r "$unsigned" "$work/changed"
echo "changed" >>"$work/changed/Tavrimo-$VERSION-tests-win64.zip.cdx.json"
expect_failure "a file whose sum does not hold is refused" step "$work/changed" -- \
    check "$tag" "$commit" owner/tavrimo "$work/changed-out"
expect_failure "a wrong tag is refused by the check too" step "$unsigned" -- \
    check v0.0.1 "$commit" owner/tavrimo "$work/wrong-out"

checks_part "secrets" ""
expect_failure "no password in the output" grep -q -F -e "$password" "$log"
expect_failure "no key in the output" grep -q -F -e "$key_part" -e "PRIVATE KEY" "$log"
expect_failure "no password or key in anything published" grep -r -q -F -e "$password" \
    -e "$key_part" -e "PRIVATE KEY" "$work/signed-out" "$work/unsigned-out"
if [ "$checks_failed" -ne 0 ]; then
    echo "--- the steps' output, with the password masked"
    sed -e "s/$password/<password>/g" "$log" | tail -n 80
fi
checks_done "release workflow"
