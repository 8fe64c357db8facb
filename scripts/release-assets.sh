#!/usr/bin/env bash
# The release workflow's own steps but the upload (.github/workflows/release.yml), in one place
# that the test suite runs too (tests/package/release_test.sh):
#
#   release-assets.sh tag TAG       fails unless TAG is v and the version in CMakeLists.txt
#   release-assets.sh build TAG     checks the tag, then builds the release in dist/ with
#                                   release.sh, signed where a key is given: the PKCS#12 file,
#                                   base64-encoded, in TAVRIMO_SIGN_PKCS12_BASE64, and its
#                                   password in TAVRIMO_SIGN_PASSWORD, as a CI service's secrets
#                                   hand them to a job; unsigned otherwise
#   release-assets.sh check TAG COMMIT REPOSITORY OUT
#                                   checks what dist/ holds before it is published: exactly the
#                                   four zips, their bills of materials, SHA256SUMS and, signed,
#                                   SIGNER-SHA256; every sum; each release zip against the source
#                                   (verify-release.sh, with the signer and the certificate of
#                                   the CA that issued the signer's, when signed: PEM text in
#                                   TAVRIMO_SIGN_CA_PEM, as a CI service's variables hand it to a
#                                   job, or its file in TAVRIMO_SIGN_CA). Then writes into OUT:
#                                   assets/, the files to publish and no other; notes.md, the
#                                   release's notes (the commit, signed or not, how to check a
#                                   download); and attested.sha256, the sums of every file
#                                   published, the attestation's subjects. REPOSITORY is
#                                   owner/name, as gh attestation verify takes it.
#
# The key's password and the key itself reach no command's arguments and no output: release.sh
# takes them from the environment and from a file only this user may read, removed at the end.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dist=${TAVRIMO_DIST:-$TOP/dist}

check_tag() {
    [ "$1" = "v$VERSION" ] || {
        echo "the tag $1 is not the version CMakeLists.txt builds, $VERSION: tag v$VERSION" >&2
        return 1
    }
}

build() {
    check_tag "$1"
    local key
    key=$(mktemp -d)
    # shellcheck disable=SC2064 # the folder is fixed now
    trap "rm -rf '$key'" EXIT
    # Tested without expanding the key: a traced shell prints a test's arguments.
    if [ -n "${TAVRIMO_SIGN_PKCS12_BASE64:+given}" ]; then
        chmod 700 "$key"
        base64 -d <<<"$TAVRIMO_SIGN_PKCS12_BASE64" >"$key/signing.p12"
        export TAVRIMO_SIGN_PKCS12="$key/signing.p12"
    fi
    unset TAVRIMO_SIGN_PKCS12_BASE64
    "$TOP/scripts/release.sh"
}

# Fails unless the folder holds exactly the files named.
holds_exactly() { # FOLDER NAME...
    local folder=$1
    shift
    local found expected
    found=$(cd "$folder" && find . -maxdepth 1 -type f -printf '%P\n' | sort)
    expected=$(printf '%s\n' "$@" | sort)
    [ "$found" = "$expected" ] || {
        echo "$folder holds other files than a release publishes:" >&2
        diff <(echo "$expected") <(echo "$found") >&2 || true
        return 1
    }
}

check() {
    local tag=$1 commit=$2 repository=$3 out=$4
    check_tag "$tag"
    # The zips and their bills of materials, which SHA256SUMS lists, and the files published.
    local zips=() summed=() zip
    for zip in "Tavrimo-$VERSION-win32.zip" "Tavrimo-$VERSION-win64.zip" \
        "Tavrimo-$VERSION-tests-win32.zip" "Tavrimo-$VERSION-tests-win64.zip"; do
        zips+=("$zip")
        summed+=("$zip" "$zip.cdx.json")
    done
    local files=("${summed[@]}" SHA256SUMS)
    local signed=
    if [ -e "$dist/SIGNER-SHA256" ]; then
        signed=yes
        files+=(SIGNER-SHA256)
    fi
    holds_exactly "$dist" "${files[@]}"
    (cd "$dist" && sha256sum --quiet -c SHA256SUMS)
    [ "$(cut -d' ' -f3 "$dist/SHA256SUMS" | sort)" = "$(printf '%s\n' "${summed[@]}" | sort)" ] || {
        echo "SHA256SUMS does not list exactly the zips and their bills of materials" >&2
        return 1
    }
    local verify=(--commit "$commit")
    if [ -n "$signed" ]; then
        local ca=${TAVRIMO_SIGN_CA:-}
        if [ -n "${TAVRIMO_SIGN_CA_PEM:-}" ]; then
            ca=$(mktemp)
            # shellcheck disable=SC2064 # the file is fixed now
            trap "rm -f '$ca'" EXIT
            printf '%s\n' "$TAVRIMO_SIGN_CA_PEM" >"$ca"
        fi
        [ -n "$ca" ] || {
            echo "a signed release is checked against the certificate of the CA that issued" \
                "the signer's: TAVRIMO_SIGN_CA_PEM holds it" >&2
            return 1
        }
        verify+=(--ca "$ca" --signer "$(cat "$dist/SIGNER-SHA256")")
    fi
    "$TOP/scripts/verify-release.sh" "${verify[@]}" "$dist/${zips[0]}" "$dist/${zips[1]}"

    rm -rf "$out"
    mkdir -p "$out/assets"
    local file
    for file in "${files[@]}"; do
        cp "$dist/$file" "$out/assets/"
    done
    (cd "$out/assets" && sha256sum "${files[@]}") >"$out/attested.sha256"
    write_notes "$commit" "$repository" "$signed" >"$out/notes.md"
}

write_notes() { # COMMIT REPOSITORY SIGNED
    local commit=$1 repository=$2 signed=$3
    local signature
    if [ -n "$signed" ]; then
        signature="Tavrimo.exe is signed (Authenticode, SHA-256) by the certificate whose SHA-256
fingerprint is in SIGNER-SHA256: \`$(cat "$dist/SIGNER-SHA256")\`. Its file's Properties →
Digital Signatures (数字签名) shows the signer."
    else
        signature="This release is not signed: Windows SmartScreen may warn before it first
runs Tavrimo.exe (Windows 已保护你的电脑: 更多信息 → 仍要运行; Windows protected your PC:
More info → Run anyway). Check the download first, as below."
    fi
    cat <<NOTES
Tavrimo $VERSION, built from commit $commit by this repository's release workflow.

Take **Tavrimo-$VERSION-win32.zip** unless you know you want the 64-bit program
(Tavrimo-$VERSION-win64.zip, 64-bit Windows only); Windows on ARM runs the win32 one under
emulation, untested. The -tests- zips are the test kits, for testers.

$signature

## Checking a download

SHA256SUMS lists the SHA-256 of every zip and bill of materials. In PowerShell on Windows 8.1
and later, in the folder with the download:

    (Get-FileHash .\\Tavrimo-$VERSION-win32.zip -Algorithm SHA256).Hash

On Windows 7, in a command prompt (certutil prints the hash in pairs with spaces; remove them
before you compare):

    certutil -hashfile Tavrimo-$VERSION-win32.zip SHA256

Compare it, without regard to case, with the line of SHA256SUMS for that file.

With GitHub's command-line tool, one line ties a download to this workflow and commit:

    gh attestation verify Tavrimo-$VERSION-win32.zip --repo $repository

Anyone can rebuild the release from the commit and compare it byte for byte: scripts/release.sh
and scripts/verify-release.sh in the source say how.
NOTES
}

case ${1:-} in
    tag) check_tag "$2" ;;
    build) build "$2" ;;
    check) check "$2" "$3" "$4" "$5" ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
