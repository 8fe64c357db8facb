#!/usr/bin/env bash
# tests/docs/check_issue_forms.py passes the project's issue forms and refuses each break of
# GitHub's rules, made in a copy of them: each case is one change to a file of
# .github/ISSUE_TEMPLATE, and the words the refusal must say.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
source "$TOP/scripts/common.sh"
source "$TOP/tests/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CHECKS_OUTPUT="$work/output.log"
check() { "$PYTHON" "$TOP/tests/docs/check_issue_forms.py" "$1"; }

expect "the project's issue forms pass" check "$TOP"

# file | what the change is | Python's re.sub pattern | its replacement | the refusal says
cases="problem.yml|an id with a space|id: zip|id: the zip|has characters besides letters
problem.yml|an id given twice|id: box|id: zip|an id given twice
problem.yml|a label given twice|label: 提示框里的原文.*|label: 下载的压缩包（The zip you downloaded）|a label given twice
problem.yml|the reserved option None|        - 退出\n|        - 退出\n        - None\n|which GitHub reserves
problem.yml|a key GitHub does not know|labels: \[problem\]|labels: [problem]\nlabel: problem|keys GitHub does not know
problem.yml|an element's key GitHub does not know|    id: zip|    id: zip\n    required: true|keys GitHub does not know
config.yml|blank issues as text|blank_issues_enabled: false|blank_issues_enabled: \"no\"|not true or false
config.yml|a contact link without its about|    about: Tavrimo 的压缩包.*\n||not exactly a name, a url and an about
config.yml|a contact link not https|url: https://github.com/tavrimo/tavrimo/releases|url: http://github.com/tavrimo/tavrimo/releases|is not https"
copy() {
    mkdir -p "$1/.github"
    cp -r "$TOP/.github/ISSUE_TEMPLATE" "$1/.github/"
    echo "$1/.github/ISSUE_TEMPLATE/$2"
}
expect_refused check copy "$work" <<<"$cases"
checks_done "issue form rules"
