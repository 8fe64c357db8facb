#!/usr/bin/env bash
# Shows that a release can be rebuilt byte for byte: builds the release zips and the test kits of
# the commit checked out twice, at different paths, at different times, under other time zones
# and file creation masks, and compares them and their SBOMs (the notices are in the zips). The first build is the checkout's own build trees
# when it has no uncommitted changes (test.sh has just built them), else a fresh clone; the second
# is always a fresh clone, deeper down.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_release() {
    local tree=$1
    clone_commit "$tree"
    cmake --preset win32 -S "$tree" -DTAVRIMO_TESTS_IN_VM=OFF >/dev/null
    cmake --preset win64 -S "$tree" >/dev/null
    local preset
    for preset in win32 win64; do
        cmake --build "$tree/build/$preset" --target release test_kit >/dev/null
    done
}

if [ -z "$(git -C "$TOP" status --porcelain --untracked-files=no)" ]; then
    first=$TOP
    for preset in win32 win64; do
        build_only "$preset" release test_kit >/dev/null
    done
else
    first="$work/first"
    (umask 022 && TZ=UTC build_release "$first")
fi
sleep 2
second="$work/second/at/another/depth"
(umask 077 && TZ=Asia/Shanghai build_release "$second")

status=0
for one in "$first"/build/win{32,64}/release/*.zip "$first"/build/win{32,64}/release/*.cdx.json; do
    other="$second/${one#"$first/"}"
    if cmp -s "$one" "$other"; then
        echo "same bytes: $(basename "$one") $(sha256sum <"$one" | cut -d' ' -f1)"
    else
        echo "DIFFERENT: $(basename "$one")" >&2
        status=1
    fi
done
exit $status
