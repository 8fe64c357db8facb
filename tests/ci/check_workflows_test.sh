#!/usr/bin/env bash
# tests/ci/check_workflows.py passes the project's workflows and refuses each fault it is for,
# made in a copy of them: each case is one change to release.yml or windows.yml, and the words
# the refusal must say; or to the release's notes, in release-assets.sh.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
source "$TOP/scripts/common.sh"
source "$TOP/tests/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CHECKS_OUTPUT="$work/output.log"
check() { "$PYTHON" "$TOP/tests/ci/check_workflows.py" "$1" "$1/release-assets.sh"; }

expect "the project's workflows pass" "$PYTHON" "$TOP/tests/ci/check_workflows.py" \
    "$TOP/.github/workflows"

# file | what the change is | Python's re.sub pattern | its replacement | the refusal says
cases="release.yml|the attestation's subjects narrowed to SHA256SUMS|subject-checksums: (.*)/attested.sha256|subject-path: \1/assets/SHA256SUMS|the attestation's subjects
release.yml|the build job may write everything|    environment: release|    environment: release\n    permissions: write-all|the jobs that may write
release.yml|the build job may write contents|    environment: release|    environment: release\n    permissions:\n      contents: write|which holds the signing secrets, may write
release.yml|a secret in the publishing job|GH_TOKEN: \\$\\{\\{ github.token \\}\\}|GH_TOKEN: \${{ secrets.TAVRIMO_SIGN_PASSWORD }}|names a secret outside
release.yml|the secrets' job out of the environment|    environment: release\n||names a secret outside
release.yml|any tag starting with v|      - 'v\[0-9\]\+\.\[0-9\]\+\.\[0-9\]\+\.\[0-9\]\+'\n      - .*\n|      - 'v*'\n|not on pushed version tags alone
release.yml|a context expanded inside a command|\"\\\$GITHUB_REF_NAME\" \"origin|\"\${{ github.ref_name }}\" \"origin|an expression expanded inside its command
release.yml|another folder published than attested|\"\\\$RUNNER_TEMP/published\"|\"\$RUNNER_TEMP/other\"|does not publish
windows.yml|an action by its tag|actions/checkout@[0-9a-f]{40} # v6.1.0|actions/checkout@v6|not pinned to a commit SHA
windows.yml|an action by a SHA without its version|(actions/upload-artifact@[0-9a-f]{40}) # v7.0.0|\1|not pinned to a commit SHA
release-assets.sh|the notes' attestation check by the repository alone| \\\\\\\\\n *--signer-workflow [^ ]+||without --signer-workflow
release.yml|an upload a run again fails on|          overwrite: true.*\n||without overwrite: true
windows.yml|no permissions at all|\npermissions:\n  contents: read\n|\n|not contents: read
windows.yml|a job that may write|    runs-on: \\$\\{\\{ matrix.os \\}\\}|    runs-on: \${{ matrix.os }}\n    permissions: write-all|may write"
copy() {
    mkdir -p "$1"
    cp "$TOP"/.github/workflows/*.yml "$TOP/scripts/release-assets.sh" "$1/"
    echo "$1/$2"
}
expect_refused check copy "$work" <<<"$cases"
checks_done "workflow rules"
