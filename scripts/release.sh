#!/usr/bin/env bash
# Builds the 32-bit and 64-bit programs and puts their release zips in dist/:
# Tavrimo-<version>-win32.zip and Tavrimo-<version>-win64.zip, each one folder with the program,
# the guides and the licence; beside them the test kits, Tavrimo-<version>-tests-<arch>.zip, which
# run the whole suite on Windows; each zip's CycloneDX bill of materials, <zip>.cdx.json; and
# SHA256SUMS of the zips and their SBOMs as shipped. The zips are made from
# the commit checked out: the same commit gives the same bytes wherever and whenever it is built.
#
# With a signing key named (scripts/signing.sh lists the settings), both programs are signed
# before they are zipped, and SIGNER-SHA256 beside SHA256SUMS holds the SHA-256 fingerprint of
# the certificate that signed them, which verify-release.sh checks a download against.
# TAVRIMO_DIST names another folder for the zips.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/signing.sh"

signing_hide_password
if signing_enabled; then
    # shellcheck disable=SC2046
    install_missing $(signing_packages)
else
    install_missing
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dist=${TAVRIMO_DIST:-$TOP/dist}
mkdir -p "$dist"
rm -f "$dist/"Tavrimo-*.zip "$dist/"Tavrimo-*.zip.cdx.json "$dist/SHA256SUMS" "$dist/SIGNER-SHA256"
signer=
for preset in win32 win64; do
    build_only "$preset" release test_kit >/dev/null
    zip="$TOP/build/$preset/release/Tavrimo-$VERSION-$preset.zip"
    kit="$TOP/build/$preset/release/Tavrimo-$VERSION-tests-$preset.zip"
    if signing_enabled; then
        host=$(sed -n 's/^TAVRIMO_TOOLS_HOST:[A-Z]*=//p' "$TOP/build/$preset/CMakeCache.txt")
        sign_program "$TOP/build/$preset/bin/Tavrimo.exe" "$work/Tavrimo.exe" Tavrimo "http://$host/"
        fingerprint=$("$PYTHON" "$TOP/scripts/authenticode.py" signer "$work/Tavrimo.exe")
        [ -z "$signer" ] || [ "$signer" = "$fingerprint" ] ||
            { echo "the programs are signed by two certificates" >&2; exit 1; }
        signer=$fingerprint
        "$PYTHON" "$TOP/cmake/make_release.py" --replace "$zip" Tavrimo.exe "$work/Tavrimo.exe" \
            "$dist/$(basename "$zip")"
        # The kit tests the program as it ships.
        "$PYTHON" "$TOP/cmake/make_release.py" --replace "$kit" programs/Tavrimo.exe \
            "$work/Tavrimo.exe" "$dist/$(basename "$kit")"
        echo "signed: $(basename "$zip")"
    else
        cp "$zip" "$kit" "$dist/"
    fi
    # Each zip's bill of materials, made again for the zip as it ships.
    for made in "$zip" "$kit"; do
        "$PYTHON" "$TOP/cmake/third_party.py" sbom "$dist/$(basename "$made")" \
            "$TOP/build/$preset/release/parts/$(basename "$made" .zip).components.json" "$TOP" \
            "$dist/$(basename "$made").cdx.json"
    done
done
unset TAVRIMO_SIGN_PASSWORD
cd "$dist"
sha256sum Tavrimo-*.zip Tavrimo-*.zip.cdx.json | tee SHA256SUMS
if [ -n "$signer" ]; then
    echo "$signer" >SIGNER-SHA256
    echo "signed by the certificate with SHA-256 fingerprint $signer (SIGNER-SHA256)"
fi
