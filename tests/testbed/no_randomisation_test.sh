#!/usr/bin/env bash
# Wine's processes run without address space randomisation, a program that another Wine program
# started as well as the first: with it, a start of Debian's Wine fails about once in 6,500
# (wine-run's header says why). Where the system does not let a process turn randomisation off,
# wine-run cannot either, and the test is skipped.
#
#   no_randomisation_test.sh WINE_RUN SLEEPER_EXE
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
wine_run=$1
sleeper=$2
if ! setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
    echo "skipped: this system does not let a process turn address randomisation off"
    exit 77
fi

# The sleeper is started by cmd.exe, which the first program started: both through Wine's own
# process creation. Its command line ends with a word of this run's own, by which it is found.
word="no-randomisation-$$"
"$wine_run" cmd /c "Z:${sleeper//\//\\} 5000 0 $word" </dev/null >/dev/null 2>&1 &
pid=
for _ in $(seq 200); do
    pid=$(pgrep -f -- "^Z:.*sleeper\.exe 5000 0 $word\$" || true)
    [ -z "$pid" ] || break
    sleep 0.1
done
personality=$(cat "/proc/${pid:-none}/personality" 2>/dev/null || true)
wait
expect "the sleeper ran (process ${pid:-not found})" test -n "$pid"
expect "it has ADDR_NO_RANDOMIZE (personality ${personality:-unread})" \
    test $((0x${personality:-0} & 0x0040000)) -ne 0
checks_done "address randomisation"
