#!/usr/bin/env bash
# Runs a command beside a standard load, as a maintainer's machine seldom idle runs the tests:
# stress-ng with a processor worker on each core this process may run on (taskset narrows them),
# which ends with the command, however it ends. By default the command is the 32-bit test
# machine's phase of scripts/test.sh, on the build and image that scripts/test.sh made. Exits with
# the command's exit code.
#
#   scripts/busy-host.sh [COMMAND...]
#   taskset -c 0,1 scripts/busy-host.sh      the same on two of the machine's cores
set -euo pipefail
source "$(dirname "$0")/common.sh"

[ $# -gt 0 ] || set -- "$TOP/tests/kit/kit_test.sh" win32 --after-suite
install_missing
workers=$(nproc)
stress-ng --cpu "$workers" --timeout 0 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT
echo "Beside stress-ng --cpu $workers (process $load): $*"
status=0
"$@" || status=$?
exit $status
