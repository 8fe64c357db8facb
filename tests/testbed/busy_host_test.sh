#!/usr/bin/env bash
# scripts/busy-host.sh runs its command beside a processor worker on each core it may use, gives
# the command's exit code, and ends the load with the command: on all the cores this test may
# use, and on one of them (taskset).
#
#   busy_host_test.sh
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
busy_host="$(dirname "$0")/../../scripts/busy-host.sh"

# The command counts the workers of the load beside it, by their parent, and exits with 7.
count_workers='sleep 1; pgrep -c -P "$(pgrep -o -P "$PPID" -x stress-ng)" -x stress-ng-cpu \
    >"$1"; exit 7'
for cores in all one; do
    counted=$(mktemp)
    pin=()
    expected=$(nproc)
    if [ "$cores" = one ]; then
        pin=(taskset -c "$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')")
        expected=1
    fi
    status=0
    said=$("${pin[@]}" "$busy_host" sh -c "$count_workers" sh "$counted") || status=$?
    echo "$said"
    load=$(sed -n 's/^Beside stress-ng --cpu [0-9]* (process \([0-9]*\)).*/\1/p' <<<"$said")
    expect "on $cores: the command's exit code, 7 (not $status)" test "$status" -eq 7
    expect "on $cores: a worker on each core it may use, $expected ($(cat "$counted"))" \
        test "$(cat "$counted")" = "$expected"
    expect "on $cores: it said which process the load is (${load:-not said})" test -n "$load"
    expect_failure "on $cores: the load ended with the command" kill -0 "${load:-0}"
    rm -f "$counted"
done
checks_done "busy host"
