#!/usr/bin/env bash
# Checks a test kit under Wine, as far as Wine allows, from a fresh folder and a prefix of its own:
#
#   kit_test.sh PRESET      win64: here; win32: its runner in the 32-bit test machine (scripts/vm)
#
# For both: the runner, run with --disposable, runs and passes every test that CTest runs for
# that build (the twins that need a Wine prefix of their own aside, which it lists as skipped).
# For win64 also: without --disposable it skips the tests that change the user's Shell Folders
# values, desktop or templates, by name, and leaves the prefix's values and folders as they
# were; a kit whose program has one command broken makes it fail and name the failing tests; and
# "Run in Windows Sandbox.cmd", run by Wine's cmd, writes a configuration that parses as XML and
# maps the right folders, then stops, since Wine has no sandbox.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
source "$TOP/scripts/common.sh"
preset=$1
build="$TOP/build/$preset"
kit_zip=$(echo "$build/release/"Tavrimo-*-tests-"$preset".zip)
[ -e "$kit_zip" ] || { echo "no kit in $build/release: build the $preset preset first" >&2; exit 2; }
kit_name=$(basename "$kit_zip" .zip)

# A fresh folder for every run, under the build tree, which the test machine shares.
work="$build/kit-test"
rm -rf "$work"
mkdir -p "$work"
windows_path() { echo "Z:${1//\//\\}"; }
failures=0
expect() { # WHAT COMMAND...: prints ok or FAILED
    local what=$1
    shift
    if "$@"; then
        echo "ok      $what"
    else
        echo "FAILED  $what"
        failures=$((failures + 1))
    fi
}
shown_if_failed() { # SINCE LOG: the end of LOG, but for the passing tests, if a check has
    # failed since there were SINCE failures
    if [ $failures -ne "$1" ]; then
        grep -v "^\[.*\] PASS" "$2" | tail -60 || true
    fi
}
unpack() { # FOLDER: the kit, unzipped into FOLDER
    mkdir -p "$1"
    (cd "$1" && unzip -q "$kit_zip")
}

# CTest's own list of the build's tests, with their properties. The 32-bit test programs list
# their cases only in the test machine.
if [ "$preset" = win64 ]; then
    ctest --test-dir "$build" --show-only=json-v1 >"$work/ctest.json"
else
    "$TOP/scripts/vm/run.sh" ctest --test-dir "$build" --show-only=json-v1 >"$work/ctest.json"
fi

# The tests CTest runs for the build, by name: the Windows test programs' (the file checks and
# the test bed's own aside), without the twins in a prefix of their own; with "locked", only
# those that take the Shell Folders key's lock.
ctest_tests() {
    "$PYTHON" -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if not test["command"][0].endswith("wine-run") or any(
            v.startswith("TAVRIMO_PREFIX=") for v in properties.get("ENVIRONMENT", [])):
        continue
    if sys.argv[1:] == ["locked"] and "shell_folders_key" not in properties.get("RESOURCE_LOCK", []):
        continue
    print(test["name"].split("  #")[0])' "$@" <"$work/ctest.json" | sort
}

# What the test bed gives the program tests under Wine (the browser's stand-in, the dangling
# link), as CTest gives it them: the runner passes its environment on.
test_bed_paths() {
    "$PYTHON" -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    for p in test.get("properties", []):
        if p["name"] == "ENVIRONMENT" and any(v.startswith("TAVRIMO_LINK_LOG=") for v in p["value"]):
            print("\n".join(v for v in p["value"] if v.split("=")[0] in (
                "TAVRIMO_LINK_RECORDER", "TAVRIMO_LINK_LOG", "TAVRIMO_DANGLING_LINK_FOLDER")))
            sys.exit(0)' <"$work/ctest.json"
}
mapfile -t paths < <(test_bed_paths)

run_kit() { # FOLDER OUTPUT OPTION...: runs the kit's runner under Wine
    local folder=$1 output=$2
    shift 2
    local runner="$folder/$kit_name/run_tests.exe"
    local status=0
    if [ "$preset" = win64 ]; then
        env "${paths[@]}" TAVRIMO_PREFIX=kit "$build/wine-run" "$runner" --no-pause "$@" \
            </dev/null >"$output" 2>&1 || status=$?
    else
        # The machine's own prefix, made into its disk; every boot starts from the same disk.
        "$TOP/scripts/vm/run.sh" env "${paths[@]}" "$build/wine-run" "$runner" --no-pause \
            --time-scale 4 "$@" >"$output" 2>&1 || status=$?
    fi
    return $status
}

echo "=== $kit_name: $(stat -c %s "$kit_zip") bytes"
before=$failures
unpack "$work/disposable"
start=$SECONDS
status=0
run_kit "$work/disposable" "$work/disposable.log" --disposable \
    --results "$(windows_path "$work/disposable/results")" || status=$?
echo "the runner took $((SECONDS - start)) s, exit code $status"
expect "the runner, with --disposable, passes" test $status -eq 0
ctest_tests >"$work/ctest.txt"
# Passed, or skipped by the test itself; not those the runner skips as needing their own prefix.
awk '/^\[/ { if (name != "") print name; name = "" }
     /^\[.*\] (PASS|SKIP) / { name = $0; sub(/^\[[^]]*\] (PASS|SKIP) +/, "", name); sub(/ +(\([0-9.]+ s\))? *$/, "", name) }
     /a Wine prefix of its own/ { name = "" }
     END { if (name != "") print name }' "$work/disposable.log" | sort >"$work/ran.txt"
expect "it runs every test CTest runs ($(wc -l <"$work/ctest.txt") of them)" \
    diff "$work/ctest.txt" "$work/ran.txt"
expect "it writes a summary and JUnit XML" \
    "$PYTHON" -c 'import sys, xml.etree.ElementTree as x
suites = x.parse(sys.argv[1]).getroot()
assert int(suites.get("tests")) > 0 and suites.get("failures") == "0", suites.attrib
assert "VERDICT: every test that ran passed" in open(sys.argv[2], encoding="utf-8").read()' \
    "$work/disposable/results/junit.xml" "$work/disposable/results/summary.txt"
shown_if_failed $before "$work/disposable.log"

if [ "$preset" = win64 ]; then
    echo "--- without --disposable"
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
    before=$failures
    user_state >"$work/user-before.txt"
    unpack "$work/ordinary"
    status=0
    run_kit "$work/ordinary" "$work/ordinary.log" \
        --results "$(windows_path "$work/ordinary/results")" || status=$?
    user_state >"$work/user-after.txt"
    expect "the runner passes what it runs" test $status -eq 0
    expect "the user's Shell Folders values, desktop and templates are as they were" \
        diff "$work/user-before.txt" "$work/user-after.txt"
    ctest_tests locked >"$work/changers.txt"
    grep -B1 "runs only in Windows Sandbox or with --disposable" "$work/ordinary.log" |
        sed -n 's/^\[.*\] SKIP *//p' | sed 's/ *$//' | sort >"$work/skipped.txt"
    expect "it skips each of the $(wc -l <"$work/changers.txt") tests that change them, by name, and says why" \
        diff "$work/changers.txt" "$work/skipped.txt"
    expect "and says that the run was partial" \
        grep -q "^PARTIAL RUN: $(wc -l <"$work/changers.txt") tests" "$work/ordinary.log"
    shown_if_failed $before "$work/ordinary.log"

    echo "--- a program with one command broken"
    before=$failures
    unpack "$work/broken"
    # Create on desktop reads the value "Deskto_", which is not there: the folder goes to the
    # root of the current drive instead.
    "$PYTHON" -c 'import sys
path = sys.argv[1]
data = open(path, "rb").read()
assert data.count("Desktop\0".encode("utf-16-le")) == 1
open(path, "wb").write(data.replace("Desktop\0".encode("utf-16-le"), "Deskto_\0".encode("utf-16-le")))' \
        "$work/broken/$kit_name/programs/Tavrimo.exe"
    status=0
    run_kit "$work/broken" "$work/broken.log" --disposable \
        --filter 'ProgramTest.CreateOnDesktop*:ProgramTest.OpenDirectly*' \
        --results "$(windows_path "$work/broken/results")" || status=$?
    expect "the runner fails" test $status -eq 1
    expect "and names the failing test" \
        grep -q "^  FAILED: ProgramTest.CreateOnDesktopMakesTheFolderOnceAndShowsNothing$" "$work/broken.log"
    expect "and only that one" test "$(grep -c '^  FAILED: ' "$work/broken.log")" -eq 1
    shown_if_failed $before "$work/broken.log"

    echo "--- Run in Windows Sandbox.cmd"
    # In a folder whose name needs escaping in XML.
    before=$failures
    sandbox="$work/sandbox/kits & more"
    mkdir -p "$sandbox"
    (cd "$sandbox" && unzip -q "$kit_zip")
    status=0
    # From its own folder, as Explorer starts it.
    (cd "$sandbox/$kit_name" && TAVRIMO_PREFIX=kit "$build/wine-run" cmd /c "Run in Windows Sandbox.cmd" \
        </dev/null >"$work/sandbox.log" 2>&1) || status=$?
    expect "it stops where Wine has no sandbox, and says so" \
        grep -q "Windows Sandbox is not turned on here" "$work/sandbox.log"
    expect "  with an exit code that says so" test $status -ne 0
    expect "its configuration parses, with networking off, the kit read-only and the results writable" \
        "$PYTHON" - "$sandbox/$kit_name-results/Tavrimo tests.wsb" "$(windows_path "$sandbox/$kit_name")" \
        "$kit_name" <<'CHECK'
import sys
import xml.etree.ElementTree as ElementTree
wsb, kit, name = sys.argv[1:4]
root = ElementTree.parse(wsb).getroot()
assert root.tag == "Configuration", root.tag
assert root.findtext("Networking") == "Disable"
folders = [(f.findtext("HostFolder"), f.findtext("ReadOnly")) for f in root.iter("MappedFolder")]
assert folders == [(kit, "true"), (kit + "-results", "false")], folders
inside = "C:\\Users\\WDAGUtilityAccount\\Desktop\\"
command = root.findtext("LogonCommand/Command")
assert command == '"%s%s\\run_tests.exe" --results "%s%s-results"' % (inside, name, inside, name), command
CHECK
    shown_if_failed $before "$work/sandbox.log"
fi

if [ $failures -ne 0 ]; then
    echo "$failures kit checks failed; the runs are in $work"
    exit 1
fi
echo "every kit check passed"
