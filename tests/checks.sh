# The checks of the project's shell tests, sourced by each of them (tests/kit/kit_test.sh,
# tests/package/signing_test.sh, tests/testbed/session_handover_test.sh). Every check prints
# "ok      WHAT" or "FAILED  WHAT" and is counted; checks_done ends the script with the tally.
#
#   expect WHAT COMMAND...          passes when the command succeeds
#   expect_failure WHAT COMMAND...  passes when the command fails
#   last_check_passed               whether the check just made passed, for checks that follow
#                                   from it
#   checks_part NAME LOG            begins a part of the test whose output is LOG: shown once,
#                                   at the part's end or the script's, if a check of it failed
#   checks_done WHAT                "every WHAT check passed", or how many failed; exits 0 only
#                                   when every check passed
#   expect_refused CHECK COPY WORK < TABLE
#                                   a table of faults, a line each, FILE|WHAT|PATTERN|REPLACEMENT|
#                                   SAYS: for each, COPY FOLDER FILE makes a folder in WORK of
#                                   the files to check and prints the path of FILE in it, which
#                                   gets the change (tests/change_text.py: the first match of
#                                   PATTERN becomes REPLACEMENT); CHECK FOLDER must then fail,
#                                   saying SAYS
#
# The commands' output goes to CHECKS_OUTPUT when it is set, else to the screen. Every function
# returns 0, so that a script under `set -e` goes on after a failed check.
# shellcheck shell=bash

checks_failed=0
checks_last=0
checks_part_log=
checks_part_failed=0

checks_result() { # STATUS WHAT: counts and prints one check
    checks_last=$1
    if [ "$1" -eq 0 ]; then
        echo "ok      $2"
    else
        echo "FAILED  $2"
        checks_failed=$((checks_failed + 1))
    fi
}

expect() {
    local what=$1 status=0
    shift
    "$@" >>"${CHECKS_OUTPUT:-/dev/stdout}" 2>&1 || status=1
    checks_result $status "$what"
}

expect_failure() {
    local what=$1 status=1
    shift
    "$@" >>"${CHECKS_OUTPUT:-/dev/stdout}" 2>&1 || status=0
    checks_result $status "$what"
}

last_check_passed() {
    [ "$checks_last" -eq 0 ]
}

checks_part_end() { # shows the part's log if a check of it failed
    if [ -n "$checks_part_log" ] && [ "$checks_failed" -ne "$checks_part_failed" ]; then
        echo "--- the end of $checks_part_log"
        tail -n 60 "$checks_part_log" 2>/dev/null || true
    fi
    checks_part_log=
}

checks_part() {
    checks_part_end
    echo "--- $1"
    checks_part_log=$2
    checks_part_failed=$checks_failed
}

expect_refused() {
    local check=$1 copy=$2 work=$3 file what pattern replacement says folder changed status
    while IFS='|' read -r file what pattern replacement says; do
        folder="$work/${file%.*}-${what// /-}"
        changed=$("$copy" "$folder" "$file")
        "${PYTHON:-python3}" "$(dirname "${BASH_SOURCE[0]}")/change_text.py" "$changed" \
            "$pattern" "$replacement"
        status=0
        "$check" "$folder" >"$folder.out" 2>&1 || status=$?
        expect "$file, $what: refused" test "$status" -eq 1
        expect "  saying \"$says\"" grep -q -F -e "$says" "$folder.out"
    done
}

checks_done() {
    checks_part_end
    if [ "$checks_failed" -ne 0 ]; then
        echo "$checks_failed $1 checks failed"
        exit 1
    fi
    echo "every $1 check passed"
    exit 0
}
