#!/usr/bin/env bash
# Runs the 32-bit CTest suite (the win32 preset, already built) in the test machine, under
# Debian's 32-bit Wine, on the disk image that image.sh made. Exit codes: CTest's own when the
# suite ran; 125 when the test bed failed (the machine did not boot, or Wine did not start), with
# the end of the machine's console.
set -euo pipefail

source "$(dirname "$0")/common.sh"

[ -e "$vm/recipe" ] || { echo "make the test machine's disk image first (image.sh)" >&2; exit 2; }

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
