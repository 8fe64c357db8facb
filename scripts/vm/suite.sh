#!/usr/bin/env bash
# Runs the 32-bit CTest suite (the win32 preset, already built) in the test machine, under
# Debian's 32-bit Wine. Makes the machine's disk image in build/vm first when there is none or
# its recipe has changed. Exit codes: CTest's own when the suite ran; 125 when the test bed
# failed (the machine did not boot or Wine did not start), with the end of the console.
set -euo pipefail

TOP=$(cd "$(dirname "$0")/../.." && pwd)
here="$TOP/scripts/vm"
vm="$TOP/build/vm"
wine_run="$TOP/build/win32/wine-run"
[ -x "$wine_run" ] || { echo "configure and build the win32 preset first" >&2; exit 2; }

testbed_failure() {
    echo "TEST BED FAILURE: $1" >&2
    echo "--- the end of the test machine's console:" >&2
    tail -n 40 "$2/console.log" >&2 || true
    exit 125
}

# What the image is made from: the recipe, the machine's start, and the prefixes made into it.
recipe=$(cat "$here/build-image.sh" "$here/guest-init" "$wine_run" \
    "$TOP/tests/window/dpi144.reg" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$vm/recipe" 2>/dev/null)" != "$recipe" ]; then
    echo "Making the test machine's disk image in $vm (a few minutes, once)"
    rm -f "$vm/recipe"
    "$here/build-image.sh" "$vm"
    job=$(mktemp -d)
    cat >"$job/run" <<JOB
set -e
cd "$TOP"
"$wine_run" cmd /c exit
TAVRIMO_PREFIX=dpi144 TAVRIMO_PREFIX_REG="$TOP/tests/window/dpi144.reg" "$wine_run" cmd /c exit
for prefix in /var/lib/tavrimo/wine/*/; do
    WINEPREFIX="\$prefix" /usr/lib/wine/wineserver -k || true
    WINEPREFIX="\$prefix" /usr/lib/wine/wineserver -w
done
JOB
    "$here/boot.sh" "$vm" "$job" "$TOP" 900 WRITE || testbed_failure "the Wine prefixes could not be made" "$job"
    rm -rf "$job"
    echo "$recipe" >"$vm/recipe"
fi

job=$(mktemp -d)
trap 'rm -rf "$job"' EXIT
cat >"$job/run" <<JOB
cd "$TOP"
export SOURCE_DATE_EPOCH=$(git -C "$TOP" log -1 --format=%ct)
if ! "$wine_run" cmd /c exit; then
    echo "tavrimo-job: Wine does not start"
    exit 200
fi
ctest --preset win32 -j\$(nproc) >/job/output.log 2>&1
JOB
: >"$job/output.log"
tail -f "$job/output.log" &
follower=$!
set +e
"$here/boot.sh" "$vm" "$job" "$TOP" 1800
status=$?
set -e
sleep 1
kill $follower 2>/dev/null || true
case $status in
    125) testbed_failure "the test machine did not run the suite to its end" "$job" ;;
    200) testbed_failure "Wine does not start in the test machine" "$job" ;;
esac
exit $status
