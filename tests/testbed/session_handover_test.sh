#!/usr/bin/env bash
# Starts programs in one prefix around the moment its Wine session would end, and checks that
# every one of them ran to its end: wine-run never ends a session while a program of it runs or
# is on its way in, however slow wine-run itself is.
#
# The session's desktop holder leaves once no program has run and none has been announced for a
# while (here about three to four seconds after the last program ends): it removes its ready
# file, waits five seconds for a program let in just before, and only then goes. Each round
# waits a while after the last one, then starts a program whose wine-run is slow (1.5 s between
# announcing it and looking at the session), and two quick ones behind it. The rounds' waits put
# them before, across and after the holder's leaving.
#
#   session_handover_test.sh WINE_RUN SLEEPER_EXE
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
wine_run=$1
sleeper=$2
export TAVRIMO_PREFIX=handover TAVRIMO_SESSION_IDLE=1
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

run() { # NAME MILLISECONDS: a program that ends with exit code 7 unless it is killed
    local status=0
    "$wine_run" "$sleeper" "$2" 7 </dev/null >/dev/null 2>>"$results/log" || status=$?
    echo "$status" >"$results/$1.status"
}

run first 0 # the session, and the prefix if it is new
for wait in 0.5 2.0 2.4 2.8 3.2 3.6 4.0 6.0 9.0; do
    sleep "$wait"
    TAVRIMO_HANDOVER_DELAY=1.5 run "after $wait s, slow" 3000 &
    sleep 0.2
    run "after $wait s, quick" 500 &
    sleep 1.0
    run "after $wait s, last" 500 &
    wait
done

checks_part "$(find "$results" -name '*.status' | wc -l) programs around the session's end" \
    "$results/log"
for result in "$results"/*.status; do
    status=$(cat "$result")
    expect "$(basename "$result" .status): exit code $status, 7 when its session lets it run to its end" \
        test "$status" = 7
done
checks_done "session hand-over"
