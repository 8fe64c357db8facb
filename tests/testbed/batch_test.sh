#!/usr/bin/env bash
# Checks wine-batch, the test machine's runner of a whole GoogleTest suite at once, against a
# stand-in for wine-run: a "suite" that prints GoogleTest's lines (Windows line ends, Wine's own
# messages between the cases, a parameterised name, a name that begins another's) and crashes in
# its last case. Each case's test then shows its own part of that run and passes, or runs the
# case alone, through wine-run, where the run did not pass or skip it; so does every case once
# the program is newer than the run.
#
#   batch_test.sh WINE_BATCH_IN
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
template=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sed "s|@CMAKE_BINARY_DIR@|$work|g" "$template" >"$work/wine-batch"
# The stand-in: the suite's output when run with no arguments, else a run of one case alone.
cat >"$work/wine-run" <<'STAND_IN'
#!/usr/bin/env bash
if [ $# -gt 1 ]; then
    echo "alone: $2"
    exit 3
fi
printf '%s\r\n' \
    '[==========] Running 6 tests from 3 test suites.' \
    '[ RUN      ] A.Passes' 'said by A.Passes' '[       OK ] A.Passes (5 ms)' \
    'err:ole:something Wine says' \
    '[ RUN      ] A.PassesToo' '[       OK ] A.PassesToo (1 ms)' \
    '[ RUN      ] A.Fails' 'what went wrong' '[  FAILED  ] A.Fails (2 ms)' \
    '[ RUN      ] A.Skips' '[  SKIPPED ] A.Skips (0 ms)' \
    '[ RUN      ] P/B.Case/0' 'said by P/B.Case/0' \
    '[       OK ] P/B.Case/0 (3 ms)' \
    '[ RUN      ] A.Crashes' 'the last words of A.Crashes'
exit 5
STAND_IN
chmod +x "$work/wine-batch" "$work/wine-run"
program="$work/suite.exe"
touch "$program"
export TAVRIMO_BATCH=Batch.suite

case_run() { # CASE: what its test prints, in $output, and its exit code in $ended
    output="$work/${1//\//@}.out"
    ended=0
    "$work/wine-batch" "$program" "--gtest_filter=$1" --gtest_also_run_disabled_tests \
        >"$output" 2>&1 || ended=$?
}
shows() { # CASE TEXT...: its test printed each text, exited 0, and ran nothing alone
    local name=$1
    shift
    case_run "$name"
    [ $ended -eq 0 ] || return 1
    ! grep -q '^alone:' "$output" || return 1
    for text in "$@"; do
        grep -qF -- "$text" "$output" || return 1
    done
}
alone() { # CASE: its test ran it alone, and ended as that run did
    case_run "$1"
    [ $ended -eq 3 ] && grep -qx "alone: --gtest_filter=$1" "$output"
}

checks_part "a suite run once" "$work/batch.log"
sleep 1 # the run is newer than the program
expect "the run of the suite succeeds, though the suite crashed" \
    "$work/wine-batch" --batch "$program" >"$work/batch.log" 2>&1
expect "a case that passed shows its own output and Wine's, and passes" \
    shows A.Passes "said by A.Passes" "[       OK ] A.Passes" "err:ole:something Wine says"
expect_failure "and nothing of another case's" grep -e A.PassesToo -e A.Fails "$output"
expect "a skipped case is shown skipped" shows A.Skips "[  SKIPPED ] A.Skips"
expect "a parameterised case is found by its name" shows P/B.Case/0 "said by P/B.Case/0"
expect "a case that failed runs again alone" alone A.Fails
expect "a case the run crashed in runs again alone" alone A.Crashes
expect "a case the run never reached runs again alone" alone A.Never
checks_part "a program newer than the run" "$work/batch.log"
touch -d '+1 minute' "$program"
expect "a case that passed there runs again alone" alone A.Passes
checks_done "batch"
