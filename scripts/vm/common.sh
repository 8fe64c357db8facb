# Shared by image.sh and run.sh.
# shellcheck shell=bash

source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
here="$TOP/scripts/vm"
vm="$TOP/build/vm"
wine_run="$TOP/build/win32/wine-run"
[ -x "$wine_run" ] || { echo "configure and build the win32 preset first" >&2; exit 2; }

# Reports a failure of the test bed itself, not of a test, and stops.
testbed_failure() {
    echo "TEST BED FAILURE: $1" >&2
    echo "--- the end of the test machine's console:" >&2
    tail -n 40 "$2/console.log" >&2 || true
    exit 125
}
