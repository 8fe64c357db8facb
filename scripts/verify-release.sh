#!/usr/bin/env bash
# Checks release zips against the source: rebuilds the commit checked out (or the one given) in a
# fresh clone, and compares each zip with the rebuilt one. A signed program must equal the
# rebuilt program once exactly what Authenticode added is removed; everything else must be the
# same byte for byte. A signed program must also be signed by the certificate the release names
# (--signer, its SHA-256 fingerprint, published beside SHA256SUMS), in a chain that verifies
# against the CA file given (--ca). Without both a signed zip is refused; --contents-only
# compares its contents alone, and then nobody's signature is checked. Each zip's SBOM,
# <zip>.cdx.json beside it, must name exactly the files in the zip, by their SHA-256.
#
#   scripts/verify-release.sh [--commit COMMIT] [--host HOST]
#                             [--ca CA_FILE --signer SHA256 [--time-stamped] | --contents-only]
#                             ZIP...
#
# A signed program's time-stamp is shown, with whether the signature stays valid after the signing
# certificate expires; --time-stamped refuses a signature without a time-stamp that verifies.
#
# --host is the maker's web host the release was built with (TAVRIMO_TOOLS_HOST), when it is
# not the default one. Ends with one verdict line; exit code 0 when every zip is the source's
# release.
set -euo pipefail
source "$(dirname "$0")/common.sh"

commit=HEAD
checks=()
settings=()
while [ $# -gt 0 ]; do
    case $1 in
        --commit) commit=$2; shift 2 ;;
        --ca) checks+=(--ca "$(realpath "$2")"); shift 2 ;;
        --signer)
            # As openssl prints it (SHA256 Fingerprint=AB:CD:…) or as bare hex digits; refused
            # before anything is rebuilt.
            signer=$("$PYTHON" "$TOP/scripts/authenticode.py" fingerprint "$2") || exit 2
            checks+=(--signer "$signer")
            shift 2 ;;
        --contents-only) checks+=(--contents-only); shift ;;
        --time-stamped) checks+=(--time-stamped); shift ;;
        --host) settings+=("-DTAVRIMO_TOOLS_HOST=$2"); shift 2 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
usage="usage: $0 [--commit COMMIT] [--host HOST]"
usage+=" [--ca CA_FILE --signer SHA256 [--time-stamped] | --contents-only] ZIP..."
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
zips=()
for zip in "$@"; do
    zips+=("$(realpath "$zip")")
done

install_missing "${SIGNING_PACKAGES[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone_commit "$work/source" "$commit"
echo "Rebuilding $(git -C "$work/source" log -1 --format='%h %s')"

failed=()
for zip in "${zips[@]}"; do
    case $zip in
        *-tests-win32.zip | *-tests-win64.zip)
            echo "$(basename "$zip" | cat -v): a test kit, which this script does not rebuild; check it against SHA256SUMS"
            failed+=("$zip"); continue ;;
        *-win32.zip) preset=win32 ;;
        *-win64.zip) preset=win64 ;;
        *) echo "$(basename "$zip" | cat -v): not a release zip (…-win32.zip or …-win64.zip)"
           failed+=("$zip"); continue ;;
    esac
    if [ ! -d "$work/source/build/$preset/release" ]; then
        cmake --preset "$preset" -S "$work/source" -DBUILD_TESTING=OFF "${settings[@]}" >/dev/null
        cmake --build "$work/source/build/$preset" --target release >/dev/null
    fi
    rebuilt="$work/source/build/$preset/release/$(basename "$zip")"
    if [ ! -e "$rebuilt" ]; then
        echo "$(basename "$zip" | cat -v): the source makes no zip of that name"
        failed+=("$zip")
        continue
    fi
    compared=0
    "$PYTHON" "$TOP/scripts/compare_release.py" "$zip" "$rebuilt" "${checks[@]}" || compared=1
    # The bill of materials published beside the zip names its files as they are.
    "$PYTHON" "$TOP/cmake/third_party.py" check-sbom "$zip" "$zip.cdx.json" || compared=1
    [ $compared -eq 0 ] || failed+=("$zip")
done

source=$(git -C "$work/source" rev-parse --short HEAD)
if [ ${#failed[@]} -ne 0 ]; then
    echo "VERDICT: NOT the release of $source: ${#failed[@]} of ${#zips[@]} zips failed"
    exit 1
fi
sboms="each SBOM naming its zip's files by their SHA-256"
case " ${checks[*]} " in
    *" --contents-only "*) echo "VERDICT: the contents are the release of $source, $sboms; NOBODY'S SIGNATURE WAS CHECKED" ;;
    *" --signer "*) echo "VERDICT: the release of $source, signed by the signer named, $sboms" ;;
    *) echo "VERDICT: the release of $source, $sboms" ;;
esac
