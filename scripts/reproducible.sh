#!/usr/bin/env bash
# Shows that a release can be rebuilt byte for byte: builds the release zips and the test kits of
# the commit checked out twice, from two fresh clones at different paths, at different times,
# under other time zones and file creation masks, and compares them. Uncommitted changes are not
# in it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_release() {
    local tree=$1
    git clone -q "$TOP" "$tree"
    git -C "$tree" checkout -q "$(git -C "$TOP" rev-parse HEAD)"
    local preset
    for preset in win32 win64; do
        cmake --preset "$preset" -S "$tree" -DTAVRIMO_TESTS_IN_VM=OFF >/dev/null
        cmake --build "$tree/build/$preset" --target release test_kit >/dev/null
    done
}

(umask 022 && TZ=UTC build_release "$work/first")
sleep 2
(umask 077 && TZ=Asia/Shanghai build_release "$work/second/at/another/depth")

status=0
for first in "$work"/first/build/win*/release/*.zip; do
    second="$work/second/at/another/depth/${first#"$work/first/"}"
    if cmp -s "$first" "$second"; then
        echo "same bytes: $(basename "$first") $(sha256sum <"$first" | cut -d' ' -f1)"
    else
        echo "DIFFERENT: $(basename "$first")" >&2
        status=1
    fi
done
exit $status
