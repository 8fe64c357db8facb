#!/usr/bin/env bash
# Runs the commands of docs/testing.md's first hour that the document marks as run by the suite
# (a line "<!-- the suite runs this -->" before a sh block), as they stand there, from the
# project's folder: each must end well, and print the last line of the output the document shows
# after it (a text block), numbers aside. A command that stops working as written fails here, and
# so does a first hour whose marked steps are not the ones it says the suite runs ("The suite runs
# the commands of steps 2, 3 and 4"): a misspelt marker would leave its step unrun.
#
#   first_hour.sh      in a tree that scripts/test.sh has built
set -euo pipefail
source "$(dirname "$0")/../checks.sh"
TOP=$(cd "$(dirname "$0")/../.." && pwd)
document="$TOP/docs/testing.md"

# Each marked command and the last line of the output shown after it, a record of two fields
# ending in a NUL each: the command, then the line. With "steps", the numbers of the steps with a
# marked command instead, a line each.
commands() {
    awk -v steps="${1:-}" '
        /^## / { inside = ($0 == "## The first hour") }
        !inside { next }
        /^[0-9]+\. / { step = $0; sub(/\..*/, "", step) }
        { line = $0; sub(/^ +/, "", line) }
        line == "<!-- the suite runs this -->" && steps { print step; next }
        line == "<!-- the suite runs this -->" { marked = 1; next }
        line == "```sh" && marked { block = "sh"; command = ""; next }
        line == "```text" && shown { block = "text"; last = ""; next }
        line == "```" && block == "sh" { block = ""; marked = 0; shown = 1; next }
        line == "```" && block == "text" {
            block = ""; shown = 0; printf "%s%c%s%c", command, 0, last, 0; next
        }
        block == "sh" { command = command line "\n" }
        block == "text" && line != "…" { last = line }
    ' "$document"
}

cd "$TOP"
count=0
while IFS= read -r -d '' command && IFS= read -r -d '' last; do
    count=$((count + 1))
    output=$(mktemp)
    status=0
    timeout 600 bash -euo pipefail -c "$command" 2>&1 | tr -d '\r' >"$output" || status=$?
    # The line shown, with every number standing for any.
    pattern=$(sed -e 's/[][\.*^$/]/\\&/g' -e 's/[0-9][0-9]*\(\\\.[0-9][0-9]*\)*/[0-9.]*/g' \
        <<<"$last")
    expect "command $count ends well (status $status): $(head -n 1 <<<"$command")" \
        test "$status" -eq 0
    expect "command $count prints \"$last\"" grep -q "^ *$pattern *\$" "$output"
    last_check_passed || tail -n 20 "$output"
    rm -f "$output"
done < <(commands)
# The steps the document names, against those it marks.
named=$(tr '\n' ' ' <"$document" |
    grep -o 'The suite runs the  *commands of steps [0-9, and]*[0-9]' |
    grep -o '[0-9][0-9]*' | sort -n | tr '\n' ' ')
marked=$(commands steps | sort -n | tr '\n' ' ')
expect "the document marks the commands of the steps it says the suite runs ($named)" \
    test -n "$named" -a "$named" = "$marked"
checks_done "first hour"
