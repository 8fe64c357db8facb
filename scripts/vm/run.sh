#!/usr/bin/env bash
# Runs a command in the 32-bit test machine, in the project folder, where build/win32/wine-run
# runs the win32 build's programs under Debian's 32-bit Wine; the disk image is the one image.sh
# made. Prints what the command prints. Exit codes: the command's own; 125 when the test bed
# failed (the machine did not boot, or Wine did not start), with the end of the machine's console.
#
#   run.sh ctest --preset win32 -j2      the 32-bit suite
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
$(printf '%q ' "$@") >/job/output.log 2>&1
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
    125) testbed_failure "the test machine did not run the command to its end" "$job" ;;
    200) testbed_failure "Wine does not start in the test machine" "$job" ;;
esac
exit $status
