#!/usr/bin/env bash
# A test declared with heap checking runs under it: wine-run gives Wine the debug channels of the
# test's declaration (TAVRIMO_TEST_WINEDEBUG), and adds the caller's own (TAVRIMO_WINEDEBUG). A
# probe that corrupts its heap is caught with them, with a report the declaration fails on, and
# goes unseen without them.
#
#   heap_checking_test.sh WINE_RUN PROBE CHANNELS FAILURE
#       CHANNELS and FAILURE as the declaration of a heap-checked test gives them
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
wine_run=$1 probe=$2 channels=$3 failure=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() { # OUTPUT SETTING=VALUE...: the probe through wine-run; its exit code
    local output=$1
    shift
    local status=0
    env -u TAVRIMO_TEST_WINEDEBUG -u TAVRIMO_WINEDEBUG "$@" "$wine_run" "$probe" >"$output" 2>&1 ||
        status=$?
    return $status
}
status=0
run "$work/checked.log" TAVRIMO_TEST_WINEDEBUG="$channels" || status=$?
expect "with the declaration's channels, the corruption is caught (status $status)" \
    test $status -eq 1
expect "  with a report the declaration fails the test on" grep -q -E "$failure" "$work/checked.log"
status=0
run "$work/unchecked.log" || status=$?
expect "without them it goes unseen (status $status): the probe shows what the checking adds" \
    test $status -eq 0
status=0
run "$work/caller.log" TAVRIMO_WINEDEBUG=warn+heap || status=$?
expect "the caller's own channels are taken too (status $status)" test $status -eq 1
checks_done "heap checking"
