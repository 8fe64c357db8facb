#!/usr/bin/env bash
# A prefix that cannot be made is named with the setting that failed and the end of the prefix's
# log, is not taken for made, and leaves nothing running: a program run in a prefix of a Windows
# that winecfg does not know ends with the test bed's exit code, 125, and that message, and the
# private display started for its session ends with it.
#
#   prefix_failure_test.sh WINE_RUN WINESERVER PREFIXES_FOLDER
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
wine_run=$1
wineserver=$2
folder=$3
# The prefix is this run's own: what Wine left of it ends, and it is removed, at the end.
prefix="prefix-failure.$$"
output=$(mktemp)
trap 'WINEPREFIX="$folder/$prefix" "$wineserver" -k 2>/dev/null || true
      rm -rf "$output" "$folder/$prefix" "$folder/$prefix".*' EXIT

status=0
TAVRIMO_PREFIX=$prefix TAVRIMO_WINDOWS=nosuchwindows "$wine_run" cmd /c exit </dev/null \
    >"$output" 2>&1 || status=$?
cat "$output"
log="$folder/$prefix.made.log"
expect "the run ends with the test bed's exit code (125, not $status)" test "$status" -eq 125
expect "the message names the setting" \
    grep -qF "wine-run: making the prefix, winecfg -v nosuchwindows failed: " "$output"
# What the settings before it wrote into the prefix's log, which the message ends with (Wine's
# processes may add to the log as they end, after the message).
quoted_log() {
    local line
    while IFS= read -r line; do
        line=${line%$'\r'}
        [ -z "$line" ] || ! grep -qF -- "failed: $line" "$output" || return 0
    done <"$log"
    return 1
}
expect "the message ends with the end of the prefix's log" quoted_log
expect_failure "the prefix is not taken for made" test -e "$folder/$prefix/.ready"
xvfb=$(cat "$folder/$prefix.xvfb" 2>/dev/null || true)
expect "its session had a display of its own" test -n "$xvfb"
# Ended, or ended and not yet reaped by its parent.
runs() { [ -e "/proc/$1" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat")" != Z ]; }
expect_failure "the display ended with the run (process ${xvfb:-none})" runs "${xvfb:-none}"
checks_done "prefix failure"
