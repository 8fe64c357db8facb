#!/usr/bin/env bash
# A prefix that cannot be made is named with the setting that failed and the end of the prefix's
# log, is not taken for made, and leaves nothing running: a program run in a prefix of a Windows
# that winecfg does not know ends with the test bed's exit code, 125, and that message, and the
# private display started for its session ends with it; and so does the display of a run killed
# while it makes its prefix, as a run stopped halfway or past its time is killed, whose own end
# never comes.
#
#   prefix_failure_test.sh WINE_RUN WINESERVER PREFIXES_FOLDER
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
wine_run=$1
wineserver=$2
folder=$3
# The prefix is this run's own: what Wine left of it ends, and it is removed, at the end.
prefix="prefix-failure.$$"
killed="prefix-killed.$$"
output=$(mktemp)
trap 'for made in "$prefix" "$killed"; do
          WINEPREFIX="$folder/$made" "$wineserver" -k 2>/dev/null || true
      done
      rm -rf "$output" "$folder/$prefix" "$folder/$prefix".* "$folder/$killed" "$folder/$killed".*
     ' EXIT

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

# Killed, with everything of its process group, once its display is up.
TAVRIMO_PREFIX=$killed setsid "$wine_run" cmd /c exit </dev/null >/dev/null 2>&1 &
run=$!
up=
for _ in $(seq $((300 * ${TAVRIMO_TIME_SCALE:-1}))); do
    up=$(cat "$folder/$killed.xvfb" 2>/dev/null || true)
    [ -n "$up" ] && [ -s "$folder/$killed.display" ] && break
    up=
    sleep 0.1
done
kill -KILL -- "-$run" 2>/dev/null || true
wait "$run" 2>/dev/null || true
expect "a run killed while it makes its prefix had a display" test -n "$up"
gone() {
    local tries
    for tries in $(seq $((100 * ${TAVRIMO_TIME_SCALE:-1}))); do
        runs "$1" || return 0
        sleep 0.1
    done
    return 1
}
expect "  which ended with it, though its own end never came (process ${up:-none})" \
    gone "${up:-none}"
checks_done "prefix failure"
