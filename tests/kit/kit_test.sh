#!/usr/bin/env bash
# Checks a test kit under Wine, as far as Wine allows, from a fresh folder and a prefix of its own,
# by what its runner writes as data (junit.xml, list.tsv), read by kit_check.py beside this:
#
#   kit_test.sh PRESET      win64: here; win32: in the 32-bit test machine (scripts/vm)
#   kit_test.sh win32 --after-suite
#                           the same, in the boot of the machine that runs the 32-bit suite
#                           first (as scripts/test.sh does), whose output it shows as it runs:
#                           a boot and the prefix's Wine session cost half a minute there. The
#                           suite's failure is a failed check.
#
# win64: the runner, run with --disposable from a folder with Chinese characters in its name,
# results in another such folder (the prefix's code page is not Chinese), runs and passes every
# test that CTest runs for the build (the twins in a prefix of their own aside, which it skips as
# such), each with its GoogleTest XML; without --disposable it skips the tests that change the
# user's Shell Folders values, desktop or templates, each by name, leaves the prefix's values and
# folders as they were, and leaves the files of the user's own in the results folder it was
# given as they were, writing into a folder of its own beneath it; a run after one that was
# ended first puts back the user's values that one kept; a kit whose program has one command
# broken, and with a test that leaves a process running, makes it fail and name both tests; a
# run ended halfway leaves the results of the tests that finished; "Run in Windows Sandbox.cmd",
# run by Wine's cmd, writes a configuration that parses and maps the right folders, then stops
# with the exit code that says there is no Windows Sandbox. The Windows workflow's judge
# (kit_check.py judge), run as the workflow runs it, passes the whole run, fails the ended one
# and one in which every window is kept from the front, listing its skips, and passes that one
# where the runner says its session refuses it the foreground; the workflow's time limit covers
# the kit's.
# win32, in the test machine, whose emulated processor makes a whole run of the suite take a
# quarter of an hour right after CTest's own run there: the runner lists every test that CTest
# has in the machine, each to run or to skip as above, and runs a few of each kind (unit,
# system, window, program, its own), which pass; all in one boot of the machine.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
source "$TOP/scripts/common.sh"
source "$TOP/tests/checks.sh"
preset=$1
after_suite=
[ "${2:-}" = --after-suite ] && after_suite=yes
build="$TOP/build/$preset"
kit_zip=$(echo "$build/release/"Tavrimo-*-tests-"$preset".zip)
[ -e "$kit_zip" ] || { echo "no kit in $build/release: build the $preset preset first" >&2; exit 2; }
kit_name=$(basename "$kit_zip" .zip)

# A fresh folder for every run, under the build tree, which the test machine shares.
work="$build/kit-test"
rm -rf "$work"
mkdir -p "$work"
windows_path() { echo "Z:${1//\//\\}"; }
# The results folder the runner says it wrote into, on this side.
results_folder() { # LOG
    local folder
    folder=$(sed -n 's/^Results: *//p' "$1" | head -n 1 | tr -d '\r')
    folder=${folder#Z:}
    echo "${folder//\\//}"
}
runner_command() { # FOLDER OPTION...: the command line of the kit's runner unzipped in FOLDER, in $runner
    local folder=$1
    shift
    runner=("$build/wine-run" "$folder/$kit_name/run_tests.exe" --no-pause
            --results "$(windows_path "${results:-$folder/results}")" "$@")
}
check() { "$PYTHON" "$TOP/tests/kit/kit_check.py" "$@"; }
# The judging step of .github/workflows/windows.yml, as the workflow runs it: the job's summary
# goes to the file GITHUB_STEP_SUMMARY names, the verdict to the output.
judge() { # JUNIT SUMMARY
    rm -f "$2"
    GITHUB_STEP_SUMMARY=$2 check judge "$1"
}
unpack() { # ZIP FOLDER: the kit, unzipped into FOLDER
    mkdir -p "$2"
    (cd "$2" && unzip -q "$1")
}
# The runner's exit codes (tests/kit/Runner.h).
all_passed=0 some_failed=1 sandbox_not_turned_on=4

# What the test bed gives the program tests under Wine, as CTest gives it them: the runner
# passes its environment on.
mapfile -t test_bed <"$build/test-bed.env"
echo "=== $kit_name: $(stat -c %s "$kit_zip") bytes"

if [ "$preset" = win32 ]; then
    # One boot of the machine runs it all, each step writing its output and exit code to files
    # here: CTest's own list of the build's tests (the 32-bit test programs list their cases only
    # there), made while the runner lists, and the runner in the machine's own prefix, made into
    # its disk.
    few='EInOutErrorTest.*:ShellFolderSystemTest.CreateOnDesktop*:StackProtectionTest.*'
    few+=':FormTest.*:ProgramTest.CreateOnDesktop*:ProgramTest.WindowAsTheUserMeetsIt'
    few+=':ChildProcessTest.*:VerdictTest.*'
    unpack "$kit_zip" "$work/list"
    unpack "$kit_zip" "$work/few"
    in_machine() { # FOLDER LOG OPTION...: a line of the job, the runner's exit code in LOG.status
        local folder=$1 log=$2
        shift 2
        runner_command "$folder" --time-scale 4 "$@"
        printf '%q ' env "${test_bed[@]}" "${runner[@]}"
        printf '>%q 2>&1; echo $? >%q\n' "$log" "$log.status"
    }
    {
        if [ -n "$after_suite" ]; then
            printf 'ctest --preset win32 -j2 -LE %q --output-junit %q; echo $? >%q\n' '^file$' \
                "$work/suite.xml" "$work/suite.status"
        fi
        printf 'ctest --test-dir %q --show-only=json-v1 >%q &\n' "$build" "$work/ctest.json"
        in_machine "$work/list" "$work/list.log" --disposable --list
        echo 'start=$SECONDS'
        in_machine "$work/few" "$work/few.log" --disposable --filter "$few"
        echo 'echo "the runner took $((SECONDS - start)) s"'
        echo wait
    } >"$work/machine-job.sh"
    "$TOP/scripts/vm/run.sh" bash "$work/machine-job.sh"
    tests=$(check count "$work/ctest.json")

    if [ -n "$after_suite" ]; then
        checks_part "the 32-bit suite, in the same boot" ""
        expect "it passes" test "$(cat "$work/suite.status")" -eq 0
        # The runner, in the same machine, asked its Windows what some tests skip without.
        expect "it skipped no test where the runner found what the test shows" \
            check shown "$work/suite.xml" "$work/few/results/junit.xml"
    fi
    checks_part "every test listed, a few of each kind run" "$work/list.log"
    expect "the runner lists the tests" test "$(cat "$work/list.log.status")" -eq $all_passed
    expect "it lists every test CTest has ($tests of them), each to run or to skip" \
        check lists-every-test "$work/ctest.json" "$work/list/results/list.tsv"
    checks_part "a few of each kind" "$work/few.log"
    expect "the runner, with --disposable, passes them" \
        test "$(cat "$work/few.log.status")" -eq $all_passed
    expect "they all ran, and passed" \
        check passed "$work/few/results/junit.xml" "$work/list/results/list.tsv" "$few"
    checks_done kit
fi

ctest --test-dir "$build" --show-only=json-v1 >"$work/ctest.json"
tests=$(check count "$work/ctest.json")
status=0
run_kit() { # FOLDER LOG OPTION...: the kit's runner under Wine; its exit code in $status
    local folder=$1 log=$2
    shift 2
    runner_command "$folder" "$@"
    status=0
    env "${test_bed[@]}" TAVRIMO_PREFIX=kit "${runner[@]}" </dev/null >"$log" 2>&1 || status=$?
}

checks_part "the Windows workflow's judge" ""
expect "it judges a table of runs by its rules" "$PYTHON" "$TOP/tests/kit/kit_check_test.py"

checks_part "with --disposable, from a folder and into one with Chinese characters" \
    "$work/disposable.log"
# 测试 (tests) and 结果 (results): neither is in the English prefix's ANSI code page.
disposable="$work/测试 disposable"
unpack "$kit_zip" "$disposable"
start=$SECONDS
results="$work/结果" run_kit "$disposable" "$work/disposable.log" --disposable
echo "the runner took $((SECONDS - start)) s"
expect "the runner, with --disposable, passes" test $status -eq $all_passed
expect "it runs every test CTest runs ($tests of them, the twins in a prefix of their own skipped)" \
    check runs-every-test "$work/ctest.json" "$work/结果/junit.xml"
expect "GoogleTest wrote the XML of every test that ran" \
    check xml-of-every-test "$work/结果/junit.xml" "$work/结果/xml"
expect "it writes a summary" test -s "$work/结果/summary.txt"
expect "the Windows workflow's job lasts longer than the kit's time limits add up to" \
    check time-limit "$work/ctest.json" "$disposable/$kit_name/tests.txt" \
    "$TOP/.github/workflows/windows.yml"
expect "the workflow's judge passes the run" judge "$work/结果/junit.xml" "$work/disposable.md"
expect "and lists each test skipped, by kind" \
    check names-the-skips "$work/结果/junit.xml" "$work/disposable.md"

checks_part "with the foreground refused to every program" "$work/refused.log"
# Wine lets any program take the front; refuse_foreground.exe keeps every window from it, as
# long as its input stays open. It refuses a window's activation outright, where Windows would
# still activate it within its own program, which gives the focus to its first button: the tests
# that wait for that focus before they press a key fail here, and are left out. Alt+F4, which
# presses keys; two ways to close that press none; one that looks for the key it did not press.
keys='Ways/ProgramCloseTest.*:ProgramTest.KeysAreNever*:ProgramTest.CreateOnDesktop*'
unpack "$kit_zip" "$work/refused"
mkfifo "$work/refuser.in"
TAVRIMO_PREFIX=kit "$build/wine-run" "$(windows_path "$build/bin/refuse_foreground.exe")" \
    <"$work/refuser.in" >"$work/refuser.log" 2>&1 &
refuser=$!
exec {refusing}>"$work/refuser.in"
for _ in $(seq 600); do
    grep -q refusing "$work/refuser.log" || ! kill -0 $refuser 2>/dev/null && break
    sleep 0.1
done
run_kit "$work/refused" "$work/refused.log" --disposable --filter "$keys"
exec {refusing}>&-
wait $refuser || true
expect "the front was refused" grep -q refusing "$work/refuser.log"
judge "$work/refused/results/junit.xml" "$work/refused.md" >"$work/refused.verdict" || true
expect "the judge fails the run, for the key tests skipped and nothing else" \
    grep -Eq '^FAILED: [0-9]+ skipped as no-foreground \([^;]*\)$' "$work/refused.verdict"
expect "and lists each test skipped, by kind" \
    check names-the-skips "$work/refused/results/junit.xml" "$work/refused.md"
# The same run where the session had refused the runner the front, as the runner says.
refused_fact='name="Foreground" value="refused to the runner'"'"'s session (error 5)"'
sed "s/name=\"Foreground\" value=\"[^\"]*\"/$refused_fact/" "$work/refused/results/junit.xml" \
    >"$work/session-refused.xml"
expect "where the session refused the runner the front, the judge passes it" \
    judge "$work/session-refused.xml" "$work/session-refused.md"
expect "and its summary says so in its first line" \
    grep -q '^## PASSED, but the key tests were not shown' \
    <(head -n 1 "$work/session-refused.md")

checks_part "without --disposable" "$work/ordinary.log"
registry() {
    TAVRIMO_PREFIX=kit "$build/wine-run" reg query \
        'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' </dev/null |
        tr -d '\r' | sort
}
user_state() { # the Shell Folders values, and what the desktop and templates hold
    registry
    local prefix="$build/wine/kit" name path
    for name in Desktop Templates; do
        path=$(registry | sed -n "s/^ *$name *REG_SZ *//p")
        path="$prefix/drive_c/${path#C:\\}"
        echo "$name:"
        find "${path//\\//}" -mindepth 1 -printf '%P %s\n' 2>&1 | sort
    done
}
user_state >"$work/user-before.txt"
unpack "$kit_zip" "$work/ordinary"
# The results folder it is given holds files of the user's own, by the names it writes too.
mine="$work/ordinary/mine"
mkdir -p "$mine/logs" "$mine/xml"
echo "my notes" >"$mine/logs/notes.txt"
echo "<mine/>" >"$mine/xml/mine.xml"
echo "my summary" >"$mine/summary.txt"
(cd "$mine" && find . -type f -exec sha256sum {} + | sort) >"$work/mine-before.txt"
results="$mine" run_kit "$work/ordinary" "$work/ordinary.log"
user_state >"$work/user-after.txt"
ordinary_results=$(results_folder "$work/ordinary.log")
expect "the runner passes what it runs" test $status -eq $all_passed
expect "the user's Shell Folders values, desktop and templates are as they were" \
    diff "$work/user-before.txt" "$work/user-after.txt"
expect "the user's own files in the results folder are as they were" \
    diff "$work/mine-before.txt" <(cd "$mine" && find . -type f ! -path "./Tavrimo test results/*" \
                                        -exec sha256sum {} + | sort)
expect "its results are in a folder of its own beneath it, where it says" \
    test "$ordinary_results" = "$mine/Tavrimo test results" -a -s "$ordinary_results/junit.xml"
expect "it skips each test that changes them, by name, as such" \
    check skips-the-changers "$work/ctest.json" "$ordinary_results/junit.xml"

checks_part "a run after one that was ended" "$work/after-ended.log"
# What a run ended halfway leaves: the user's value kept, and a test's desktop in its place.
user_shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
kept='HKCU\Software\Tavrimo test kit\User state'
reg() { TAVRIMO_PREFIX=kit "$build/wine-run" reg "$@" </dev/null | tr -d '\r'; }
desktop=$(reg query "$user_shell_folders" /v Desktop | sed -n 's/^ *Desktop *REG_EXPAND_SZ *//p')
{
    reg add "$kept" /v "${user_shell_folders#HKCU\\}\\Desktop" /t REG_EXPAND_SZ /d "$desktop" /f
    reg add "$kept" /v "(kept whole)" /t REG_DWORD /d 1 /f
    reg add "$user_shell_folders" /v Desktop /t REG_EXPAND_SZ /d 'C:\elsewhere' /f
} >"$work/after-ended.log" 2>&1
results="$work/after-ended/results" run_kit "$work/ordinary" "$work/after-ended.log" --list
expect "the user's desktop is put back before anything else" \
    test "$(reg query "$user_shell_folders" /v Desktop |
            sed -n 's/^ *Desktop *REG_EXPAND_SZ *//p')" = "$desktop"
expect_failure "and what was kept is dropped" reg query "$kept"

checks_part "a program with one command broken, and a test that leaves a process running" \
    "$work/broken.log"
# Create on desktop reads the value "Deskto_", which is not there: the folder goes to the root
# of the current drive instead.
program_zip() { "$PYTHON" "$TOP/tests/package/program_zip.py" "$@"; }
program_zip extract "$kit_zip" "$work/Tavrimo.exe"
program_zip rename-value "$work/Tavrimo.exe" "$work/broken.exe" Desktop Deskto_
program_zip replace "$kit_zip" "$work/broken.exe" "$work/broken.zip"
unpack "$work/broken.zip" "$work/broken"
printf 'test\tKit.LeavesAProcessRunning\nprogram\trunner_probe.exe\nargument\tleave\nend\n' \
    >>"$work/broken/$kit_name/tests.txt"
run_kit "$work/broken" "$work/broken.log" --disposable \
    --filter 'ProgramTest.CreateOnDesktop*:ProgramTest.OpenDirectly*:Kit.*'
expect "the runner fails" test $status -eq $some_failed
expect "and names the failing tests, and only those" \
    check failed "$work/broken/results/junit.xml" \
    ProgramTest.CreateOnDesktopMakesTheFolderOnceAndShowsNothing Kit.LeavesAProcessRunning

checks_part "a run ended halfway" "$work/ended.log"
# A test of its own ends the runner as GitHub ends a job out of time, once the runner's own tests
# have run.
unpack "$kit_zip" "$work/ended"
printf 'test\tKit.EndsTheRunner\nprogram\trunner_probe.exe\nargument\tend-the-runner\nend\n' \
    >>"$work/ended/$kit_name/tests.txt"
run_kit "$work/ended" "$work/ended.log" --disposable --filter 'VerdictTest.*:Kit.*'
expect_failure "the runner was ended before its verdict" grep -q '^VERDICT' "$work/ended.log"
expect "its junit.xml names the tests that finished before, with their results" \
    check passed "$work/ended/results/junit.xml" "$work/after-ended/results/list.tsv" 'VerdictTest.*'
expect "and its summary has their lines" grep -q 'PASS   VerdictTest\.' "$work/ended/results/summary.txt"
expect_failure "the judge fails it, as a run that did not come to its end" \
    judge "$work/ended/results/junit.xml" "$work/ended.md"

checks_part "Run in Windows Sandbox.cmd" "$work/sandbox.log"
# In a folder whose name needs escaping in XML, from its own folder, as Explorer starts it.
sandbox="$work/sandbox/kits & more"
unpack "$kit_zip" "$sandbox"
status=0
(cd "$sandbox/$kit_name" && TAVRIMO_PREFIX=kit "$build/wine-run" cmd /c "Run in Windows Sandbox.cmd" \
    </dev/null >"$work/sandbox.log" 2>&1) || status=$?
expect "it stops where Wine has no sandbox, with the exit code that says so" \
    test $status -eq $sandbox_not_turned_on
expect "its configuration parses, with networking off, the kit read-only and the results writable" \
    check sandbox-configuration "$sandbox/$kit_name-results/Tavrimo tests.wsb" \
    "$(windows_path "$sandbox/$kit_name")" "$kit_name"

checks_done kit
