#!/usr/bin/env bash
# Shows that a test run stopped halfway leaves nothing that breaks the next one: starts the
# 64-bit tests, kills the whole run and the Wine server of every prefix of the build tree (each
# session's Xvfb ends with its server) in the middle of the program tests,
# cuts the test prefix's Shell Folders key down to three values as Wine's own programs leave it
# then, and runs every test again, which must pass.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
build win64 >/dev/null
cd "$TOP"
prefixes="$TOP/build/win64/wine"
wineserver=/usr/lib/wine/wineserver
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "Starting a run and stopping it in the program tests..."
setsid ctest --preset win64 -j"$(nproc)" >"$log" 2>&1 &
run=$!
program_tests_passed() { grep -c 'ProgramTest.* Passed' "$log" || true; }
for _ in $(seq 600); do
    [ "$(program_tests_passed)" -ge 3 ] && break
    sleep 0.2
done
[ "$(program_tests_passed)" -ge 3 ] || { echo "the program tests never ran" >&2; exit 1; }
sleep "0.$((RANDOM % 10))"
kill -KILL -- "-$run"
# Every prefix the run had a session in: the test prefix, the Chinese one, the others.
for prefix in "$prefixes"/*/; do
    [ -e "${prefix%/}.session" ] || continue
    WINEPREFIX=${prefix%/} "$wineserver" -k 2>/dev/null || true
    echo "Ended the Wine session of ${prefix%/}"
done
wait "$run" 2>/dev/null || true
echo "Stopped after $(grep -c ' Passed ' "$log") tests had passed, $(program_tests_passed) of them program tests"

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
in_test_prefix() { "$TOP/build/win64/wine-run" "$@" </dev/null >/dev/null 2>&1; }
in_test_prefix reg delete "$key" /f
for name in AppData Desktop 'Local AppData'; do
    in_test_prefix reg add "$key" /v "$name" /d "C:\\users\\$(id -un)\\$name" /f
done
echo "Shell Folders cut down to three values; running every test again."
ctest --preset win64 -j"$(nproc)"
