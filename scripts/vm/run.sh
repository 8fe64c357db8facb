#!/usr/bin/env bash
# Runs a command in the 32-bit test machine, in the project folder, where build/win32/wine-run
# runs the win32 build's programs under Debian's 32-bit Wine; the disk image is the one image.sh
# made. Prints what the command prints. Exit codes: the command's own; 125 when the test bed
# failed (the machine did not boot, or Wine did not start), with the end of the machine's console.
# Then, on standard error, where the machine's time went: its boot, the job, and the Wine sessions
# started in it (TAVRIMO_TIMING_LOG in wine-run). TAVRIMO_MACHINE_LOG names a file to which the
# machine's whole time, in seconds, is appended (scripts/test.sh adds them up).
#
#   run.sh ctest --preset win32 -j2      the 32-bit suite
set -euo pipefail

source "$(dirname "$0")/common.sh"

[ -e "$vm/recipe" ] || { echo "make the test machine's disk image first (image.sh)" >&2; exit 2; }

job=$(mktemp -d)
trap 'rm -rf "$job"' EXIT
# The win32 build's tests include the script that lists a program's cases from this host's CMake
# module folder (cmake/TavrimoTests.cmake): the machine's own CMake need not have that folder.
modules="$(sed -n 's/^CMAKE_ROOT:INTERNAL=//p' "$TOP/build/win32/CMakeCache.txt")/Modules"
# The job reads nothing: its input is not the machine's console, which would make Wine start a
# console host beside every program.
cat >"$job/run" <<JOB
exec </dev/null
cd "$TOP"
export TAVRIMO_TIMING_LOG=/job/timing.log
# Each prefix's Wine session lasts as long as the job: the machine ends with it, and starting a
# session anew costs a quarter of a minute of the emulated processor.
export TAVRIMO_SESSION_IDLE=3600
export TAVRIMO_TIME_SCALE=$machine_time_scale
export SOURCE_DATE_EPOCH=$(git -C "$TOP" log -1 --format=%ct)
if [ ! -e "$modules/GoogleTestAddTests.cmake" ]; then
    mkdir -p "$modules"
    cp "$TOP/build/win32/GoogleTestAddTests.cmake" "$modules/"
fi
if ! "$wine_run" cmd /c exit; then
    echo "tavrimo-job: Wine does not start"
    exit 200
fi
{
    cat /job/machine.txt
    echo "The test machine's Wine (Debian \$(cat /etc/debian_version)):"
    "$TOP/scripts/describe-wine.sh" /usr/lib/wine/wine /var/lib/tavrimo/wine
    $(printf '%q ' "$@")
} >/job/output.log 2>&1
JOB
: >"$job/output.log"
tail -f "$job/output.log" &
follower=$!
started=$SECONDS
set +e
"$here/boot.sh" "$vm" "$job" "$TOP" 1800
status=$?
set -e
sleep 1
kill $follower 2>/dev/null || true
took=$((SECONDS - started))
[ -z "${TAVRIMO_MACHINE_LOG:-}" ] || echo "$took" >>"$TAVRIMO_MACHINE_LOG"
if [ -s "$job/booted" ] && [ -e "$job/timing.log" ]; then
    awk -v took="$took" -v booted="$(cat "$job/booted")" '
        $1 == "start" { sessions = sessions sprintf(" %s %.0f s,", $2, $3 / 1000) }
        $1 == "run" { came++ }
        END {
            printf "test machine: %d s in all, %d s of them to boot; Wine sessions started:%s", \
                took, booted, sessions
            printf " %d programs came into a running one\n", came
        }' "$job/timing.log" >&2
fi
case $status in
    125) testbed_failure "the test machine did not run the command to its end" "$job" ;;
    200) testbed_failure "Wine does not start in the test machine" "$job" ;;
esac
exit $status
