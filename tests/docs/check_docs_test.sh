#!/usr/bin/env bash
# tests/docs/check_docs.py passes the project's documents and refuses each fault it is for, made
# in a clone of the commit: each case is one change to a document, and the words the refusal
# must say.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
source "$TOP/scripts/common.sh"
source "$TOP/tests/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CHECKS_OUTPUT="$work/output.log"
check() { "$PYTHON" "$TOP/tests/docs/check_docs.py" "$1"; }

expect "the project's documents pass" check "$TOP"

# file | what the change is | Python's re.sub pattern | its replacement | the refusal says
cases="README.md|the download link one folder up, a page GitHub does not have|\(\.\./\.\./releases/latest\)|(../releases/latest)|../releases/latest leads nowhere
README.md|the download link three folders up|\(\.\./\.\./releases/latest\)|(../../../releases/latest)|../../../releases/latest leads nowhere
README.zh-CN.md|a link to a heading that is not there|README.md#for-developers|README.md#for-developer|has no heading for-developer
README.md|a link to a file that is not there|docs/guide/Guide-en.txt|docs/guide/Guide-en.md|docs/guide/Guide-en.md leads nowhere
README.md|a line of prose too wide|Reporting a problem\n|Reporting a problem\n\n$(printf 'word %.0s' {1..30})\n|columns"
copy() { clone_commit "$1" && echo "$1/$2"; }
expect_refused check copy "$work" <<<"$cases"
checks_done "document rules"
