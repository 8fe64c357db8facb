#!/usr/bin/env bash
# Checks release zips against the source: rebuilds the commit checked out (or the one given) in a
# fresh clone, and compares each zip with the rebuilt one. A signed program must equal the
# rebuilt program once exactly what Authenticode added is removed; everything else must be the
# same byte for byte. Prints who signed each program and, with --ca, whether the signature
# verifies against that CA file.
#
#   scripts/verify-release.sh [--commit COMMIT] [--ca CA_FILE] [--host HOST] ZIP...
#
# --host is the maker's web host the release was built with (TAVRIMO_TOOLS_HOST), when it is
# not the default one. Exit code 0 when every zip is the source's release.
set -euo pipefail
source "$(dirname "$0")/common.sh"

commit=HEAD
ca=
settings=()
while [ $# -gt 0 ]; do
    case $1 in
        --commit) commit=$2; shift 2 ;;
        --ca) ca=$(realpath "$2"); shift 2 ;;
        --host) settings+=("-DTAVRIMO_TOOLS_HOST=$2"); shift 2 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--commit COMMIT] [--ca CA_FILE] [--host HOST] ZIP..." >&2; exit 2; }
zips=()
for zip in "$@"; do
    zips+=("$(realpath "$zip")")
done

install_missing "${SIGNING_PACKAGES[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$TOP" "$work/source"
git -C "$work/source" checkout -q "$(git -C "$TOP" rev-parse "$commit^{commit}")"
echo "Rebuilding $(git -C "$work/source" log -1 --format='%h %s')"

status=0
for zip in "${zips[@]}"; do
    case $zip in
        *-win32.zip) preset=win32 ;;
        *-win64.zip) preset=win64 ;;
        *) echo "$(basename "$zip"): not a release zip (…-win32.zip or …-win64.zip)"; status=1; continue ;;
    esac
    if [ ! -d "$work/source/build/$preset/release" ]; then
        cmake --preset "$preset" -S "$work/source" -DBUILD_TESTING=OFF "${settings[@]}" >/dev/null
        cmake --build "$work/source/build/$preset" --target release >/dev/null
    fi
    rebuilt="$work/source/build/$preset/release/$(basename "$zip")"
    if [ ! -e "$rebuilt" ]; then
        echo "$(basename "$zip"): the source makes no zip of that name"
        status=1
        continue
    fi
    "$PYTHON" "$TOP/scripts/compare_release.py" "$zip" "$rebuilt" ${ca:+"$ca"} || status=1
done
exit $status
