#!/usr/bin/env bash
# Runs the release workflow's own steps (scripts/release-assets.sh, as .github/workflows/
# release.yml runs them: everything but the upload and the attestation) on real releases of the
# commit checked out, signed with a throw-away key handed over as a CI service hands its secrets,
# every script traced, and unsigned; and checks what would be published: exactly the release's
# files, with sums that hold; notes that name the commit and say signed or not; the
# attestation's subjects, every file published, by its sum; the winget and Scoop manifests,
# checked against the release and the schemas, and broken ones refused; a tag that is not the
# version, a commit off the default branch, a run told to sign that got no key, a release with a
# file too many or a sum that does not hold, all refused; a pre-release published as one; the
# publishing step, with a stand-in for GitHub's gh and a repository of its own for the bucket's
# branch: a draft, checked, then published; run again after publication, with the same files
# and with one changed, and over a draft; and no password or key in the output or in anything
# published.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
source "$TOP/scripts/common.sh"

work=$(mktemp -d)
tsa_pid=
trap '[ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null; rm -rf "$work"' EXIT
log="$work/output.log" # everything the workflow's steps print
source "$TOP/tests/checks.sh"
export CHECKS_OUTPUT=$log
source "$TOP/tests/package/test_keys.sh"
make_test_keys "$work/keys"
key_text=$(base64 -w0 "$keys/signer.p12")
key_part=${key_text:200:64} # of the encrypted part, which nothing else has
start_test_tsa # the repository's time-stamping service

# The steps run in a clone of the commit, as the workflow's checkout, which the check rebuilds.
# Its origin is a repository of the test's own, whose default branch is "released".
clone_commit "$work/source"
git -C "$work/source" branch -q released
git clone -q --bare "$work/source" "$work/origin.git"
git -C "$work/source" remote set-url origin "$work/origin.git"
git -C "$work/source" fetch -q origin
commit=$(git -C "$work/source" rev-parse HEAD)
steps="$work/source/scripts/release-assets.sh"
tag="v$VERSION"
branch=origin/released
# Scoop's own schema of a manifest, which the release's check takes from the build tree.
scoop_schema=$(scoop_schema)
set +e

step() { # DIST SETTING=VALUE... -- STEP ARGUMENT...: a step, its settings in the environment only
    local dist=$1
    shift
    local settings=()
    while [ "$1" != -- ]; do
        settings+=("$1")
        shift
    done
    shift
    (
        export TAVRIMO_DIST="$dist"
        [ ${#settings[@]} -eq 0 ] || export "${settings[@]}"
        env SHELLOPTS=xtrace "$steps" "$@"
    )
}
published() { # OUT: the files it would publish, a name a line
    (cd "$1/assets" && find . -type f -printf '%P\n' | sort)
}
release_files() { # SIGNED [PRE-RELEASE]: the names a release publishes, in order
    local arch
    {
        for arch in win32 win64 tests-win32 tests-win64; do
            echo "Tavrimo-$VERSION-$arch.zip"
            echo "Tavrimo-$VERSION-$arch.zip.cdx.json"
        done
        echo SHA256SUMS
        [ -z "$1" ] || echo SIGNER-SHA256
        [ -n "${2:-}" ] || printf '%s\n' "Tavrimo-$VERSION-winget.zip" tavrimo.json
    } | sort
}
attests_every_file() { # OUT: attested.sha256 holds each published file by its sum, and no other
    diff <(cd "$1/assets" && sha256sum -- * | sort -k2) <(sort -k2 "$1/attested.sha256")
}

checks_part "the version" "$log"
expect "the tag of the version passes" "$steps" tag "$tag"
expect_failure "a tag that is not the version is refused" "$steps" tag v0.0.1
expect "  saying which tag to push" grep -q "tag $tag, or $tag-rc1 for a pre-release" "$log"
expect_failure "  and nothing is built for it" step "$work/wrong" -- build v0.0.1 "$branch"
expect_failure "  or checked" test -e "$work/wrong"
expect "a pre-release's tag passes" "$steps" tag "$tag-rc1"
expect "  and one of another name" "$steps" tag "$tag-beta1"
expect_failure "a tag that only starts with the version is refused" "$steps" tag "${tag}1"

checks_part "the commit and the key" "$log"
git clone -q "$work/source" "$work/off"
git -C "$work/off" -c user.name=test -c user.email=test@example.invalid \
    commit -q --allow-empty -m "a commit on no branch of the repository"
expect_failure "a tag on a commit off the default branch is refused" \
    env TAVRIMO_DIST="$work/off-dist" "$work/off/scripts/release-assets.sh" build "$tag" "$branch"
expect "  saying so" grep -q "which is not on $branch" "$log"
expect_failure "  and nothing is built for it" test -e "$work/off-dist"
expect_failure "where the repository signs, a run with an empty key is refused" \
    step "$work/keyless" TAVRIMO_SIGN_CA_PEM="$(cat "$ca")" TAVRIMO_SIGN_PKCS12_BASE64= \
    TAVRIMO_SIGN_PASSWORD="$password" -- build "$tag" "$branch"
expect "  naming the secret" grep -q "TAVRIMO_SIGN_PKCS12 is empty or missing" "$log"
expect_failure "  and nothing is built for it" test -e "$work/keyless"

checks_part "signed, the key and its password as secrets, every script traced" "$log"
signed="$work/signed"
expect "the release is built, signed and time-stamped" step "$signed" \
    TAVRIMO_SIGN_PKCS12_BASE64="$key_text" TAVRIMO_SIGN_PASSWORD="$password" \
    TAVRIMO_SIGN_CA_PEM="$(cat "$ca")" TAVRIMO_TIMESTAMP_URL="$tsa_url" -- build "$tag" "$branch"
expect "  and the signing itself was traced" grep -q -- "-readpass /dev/stdin" "$log"
expect "the check passes it" step "$signed" TAVRIMO_SIGN_CA_PEM="$(cat "$ca")" \
    TAVRIMO_TIMESTAMP_URL="$tsa_url" -- check "$tag" "$commit" owner/tavrimo "$work/signed-out"
expect "  with the CA and the signer" grep -q "^VERDICT: the release of .*signed by the signer named" \
    "$log"
expect "  both programs time-stamped, which outlives the certificate" test "$(grep -c \
    "time-stamp: .* verified: the signature stays valid after the signing certificate expires" \
    "$log")" -eq 2
expect "it publishes exactly the zips, their bills of materials, SHA256SUMS and SIGNER-SHA256" \
    diff <(release_files yes) <(published "$work/signed-out")
expect "  whose sums hold" bash -c "cd '$work/signed-out/assets' && sha256sum --quiet -c SHA256SUMS"
expect "  and SIGNER-SHA256 names the signer" \
    test "$(cat "$work/signed-out/assets/SIGNER-SHA256")" = "${signer#*=}"
expect "the attestation's subjects are every file published, by its sum" \
    attests_every_file "$work/signed-out"
notes="$work/signed-out/notes.md"
expect "the notes name the commit" grep -q "commit $commit" "$notes"
expect "  say who signed it" grep -q -F "${signer#*=}" "$notes"
signer_workflow="--signer-workflow owner/tavrimo/.github/workflows/release.yml"
expect "  and how to check a download, with gh attestation verify for this workflow and tag" \
    grep -q -F -e "$signer_workflow --source-ref refs/tags/$tag" "$notes"
expect_failure "a signed release is not published without the CA to check it against" \
    step "$signed" -- check "$tag" "$commit" owner/tavrimo "$work/no-ca"
unstamped="$work/unstamped"
expect "a release signed without a time-stamp is built" step "$unstamped" \
    TAVRIMO_SIGN_PKCS12_BASE64="$key_text" TAVRIMO_SIGN_PASSWORD="$password" \
    TAVRIMO_SIGN_CA_PEM="$(cat "$ca")" -- build "$tag" "$branch"
expect_failure "  and refused where a time-stamp was asked for" step "$unstamped" \
    TAVRIMO_SIGN_CA_PEM="$(cat "$ca")" TAVRIMO_TIMESTAMP_URL="$tsa_url" -- \
    check "$tag" "$commit" owner/tavrimo "$work/unstamped-out"
expect "  saying why" grep -q "REFUSED: a time-stamp was asked for" "$log"

checks_part "unsigned" "$log"
unsigned="$work/unsigned"
expect "the release is built unsigned without a key" step "$unsigned" -- build "$tag" "$branch"
expect "the check passes it" step "$unsigned" -- check "$tag" "$commit" owner/tavrimo \
    "$work/unsigned-out"
expect "it publishes exactly the zips, their bills of materials and SHA256SUMS" \
    diff <(release_files "") <(published "$work/unsigned-out")
expect "the attestation's subjects are every file published" attests_every_file "$work/unsigned-out"
expect "the notes say it is not signed, and what SmartScreen then shows" \
    grep -q "not signed: Windows SmartScreen may warn" "$work/unsigned-out/notes.md"
expect "  in Chinese and in English" bash -c "grep -q '这个版本没有签名' '$work/unsigned-out/notes.md' &&
    grep -q 'built from commit $commit' '$work/unsigned-out/notes.md'"

checks_part "the package managers' manifests" "$log"
assets="$work/unsigned-out/assets"
manifests() { # DIST WINGET SCOOP: manifests.py's check, as the release's check runs it
    "$PYTHON" "$TOP/scripts/manifests.py" check --version "$VERSION" --tag "$tag" \
        --repository owner/tavrimo --scoop-schema "$scoop_schema" "$@"
}
expect "the release's manifests hold against it and the schemas" \
    manifests "$unsigned" "$assets/Tavrimo-$VERSION-winget.zip" "$assets/tavrimo.json"
expect "  and winget's are laid out as winget-pkgs wants them" diff \
    <(printf "manifests/t/Tavrimo/Tavrimo/$VERSION/Tavrimo.Tavrimo.%s\n" installer.yaml \
        locale.en-US.yaml locale.zh-CN.yaml yaml) \
    <(unzip -Z1 "$assets/Tavrimo-$VERSION-winget.zip" | LC_ALL=C sort)
# Each case changes one manifest of a copy: one of winget's, in a folder, or Scoop's.
# winget's file (after Tavrimo.Tavrimo.) or scoop | what is changed | Python's re.sub pattern |
# its replacement | what the refusal says, or nothing where the change is no fault
win32_sum=$(sed -n "s/  Tavrimo-$VERSION-win32.zip\$//p" "$unsigned/SHA256SUMS")
win64_sum=$(sed -n "s/  Tavrimo-$VERSION-win64.zip\$//p" "$unsigned/SHA256SUMS")
winget_dir="manifests/t/Tavrimo/Tavrimo/$VERSION"
cases="installer.yaml|a wrong hash|InstallerSha256: ${win32_sum^^}|InstallerSha256: ${win64_sum^^}|InstallerSha256 is not the line of SHA256SUMS
installer.yaml|a wrong path inside the zip|win32\\\\Tavrimo.exe|win32\\\\Tavrimo64.exe|has no Tavrimo-$VERSION-win32/Tavrimo64.exe
installer.yaml|the nested installer in the other zip's folder|Tavrimo-$VERSION-win32\\\\Tavrimo.exe|Tavrimo-$VERSION-win64\\\\Tavrimo.exe|has no Tavrimo-$VERSION-win64/Tavrimo.exe
installer.yaml|no nested installer|NestedInstallerType: portable\n||a zip installer with NestedInstallerType None
installer.yaml|no nested installer files|  NestedInstallerFiles:\n  - RelativeFilePath: .*\n    PortableCommandAlias: tavrimo\n||a zip installer with no NestedInstallerFiles
installer.yaml|an installer type winget has not|InstallerType: zip|InstallerType: zipped|is not one of
installer.yaml|a URL of another tag|download/$tag/Tavrimo-$VERSION-win64|download/v0.0.1/Tavrimo-$VERSION-win64|InstallerUrl is not
installer.yaml|another version|PackageVersion: $VERSION|PackageVersion: 9.9.9.9|PackageVersion is not $VERSION
installer.yaml|an unquoted release date, as winget-pkgs writes it|ReleaseDate: '([0-9-]+)'|ReleaseDate: \\1|
locale.en-US.yaml|a field misspelt|ShortDescription:|ShortDescriptoin:|Additional properties are not allowed
scoop|a wrong hash|\"hash\": \"$win32_sum\"|\"hash\": \"$win64_sum\"|hash is not the line of SHA256SUMS
scoop|a wrong folder inside the zip|\"extract_dir\": \"Tavrimo-$VERSION-win64\"|\"extract_dir\": \"Tavrimo-win64\"|has no Tavrimo-win64/Tavrimo.exe
scoop|a shortcut to a file not in the zip|\"Tavrimo.exe\",(\s*)\"Tavrimo\"|\"Tavrimo64.exe\",\1\"Tavrimo\"|has no Tavrimo-$VERSION-win32/Tavrimo64.exe (shortcut)
scoop|autoupdate's folder not the release's|\"extract_dir\": \"Tavrimo-\\\$version-win32\"|\"extract_dir\": \"Tavrimo-win32\"|autoupdate at $VERSION gives
scoop|a license of a type Scoop has not|\"license\": \"MIT\"|\"license\": 5|tavrimo.json: license:
scoop|no folder inside the zip|,\n *\"extract_dir\": \"Tavrimo-$VERSION-win32\"||32bit: no extract_dir
yaml|a schema version winget-pkgs does not accept|ManifestVersion: 1.12.0|ManifestVersion: 1.28.0|is not one winget-pkgs accepts
locale.en-US.yaml|release notes and installation notes, as a moderator may ask|PackageLocale: en-US|PackageLocale: en-US\nReleaseNotes: The first release.\nInstallationNotes: Run tavrimo.|
locale.zh-CN.yaml|a field misspelt|ShortDescription:|ShortDescriptoin:|Additional properties are not allowed"
while IFS='|' read -r file what pattern replacement says; do
    copy="$work/manifests-${file}-${what// /-}"
    mkdir -p "$copy"
    unzip -q "$assets/Tavrimo-$VERSION-winget.zip" -d "$copy"
    cp "$assets/tavrimo.json" "$copy/"
    changed="$copy/$winget_dir/Tavrimo.Tavrimo.$file"
    [ "$file" != scoop ] || changed="$copy/tavrimo.json"
    "$PYTHON" "$TOP/tests/change_text.py" "$changed" "$pattern" "$replacement"
    status=0
    manifests "$unsigned" "$copy" "$copy/tavrimo.json" >"$copy.out" 2>&1 || status=$?
    if [ -z "$says" ]; then
        expect "$file, $what: passes" test "$status" -eq 0
    else
        expect "$file, $what: refused" test "$status" -eq 1
        expect "  saying \"$says\"" grep -q -F -e "$says" "$copy.out"
    fi
    [ "$checks_last" -eq 0 ] || cat "$copy.out"
done <<<"$cases"

checks_part "a pre-release" "$log"
pre="$work/pre-out"
# Named beta1, not rc1: any name after the hyphen makes a pre-release, never the latest release.
expect "a pre-release's tag is checked" step "$unsigned" -- check "$tag-beta1" "$commit" \
    owner/tavrimo "$pre"
expect "  to be published as a pre-release" grep -qx pre-release "$pre/kind"
expect "  with the release's files, but no manifests for the package managers" \
    diff <(release_files "" pre-release) <(published "$pre")
expect "  notes that say so in both languages" \
    bash -c "grep -q 'This is a pre-release' '$pre/notes.md' && grep -q '这是预发布版本' '$pre/notes.md'"
expect "  and attestation subjects of every file it publishes" attests_every_file "$pre"

checks_part "publishing, with a stand-in for gh" "$log"
mkdir -p "$work/bin"
cat >"$work/bin/gh" <<'GH'
#!/usr/bin/env bash
# Writes each call's arguments, a line; keeps the release in GH_STATE/release: whether it is a
# draft (state) and its files, as GitHub would.
echo "gh $*" >>"$GH_CALLS"
release="$GH_STATE/release"
case "$1 $2" in
    "release view") [ -e "$release/state" ] && cat "$release/state" ;;
    "release create")
        mkdir -p "$release/files"
        echo true >"$release/state"
        for argument in "$@"; do
            [[ $argument != */assets/* ]] || cp "$argument" "$release/files/"
        done
        ;;
    "release delete") rm -rf "$release" ;;
    "release download")
        while [ "$1" != --dir ]; do shift; done
        cp "$release/files/"* "$2/"
        ;;
    "release edit") [[ " $* " != *" --draft=false "* ]] || echo false >"$release/state" ;;
    *) exit 1 ;;
esac
GH
chmod +x "$work/bin/gh"
export GH_CALLS="$work/gh.log" GH_STATE="$work/gh-state"
mkdir -p "$GH_STATE"
publish() { # TAG OUT
    PATH="$work/bin:$PATH" GITHUB_STEP_SUMMARY="$work/summary.md" "$steps" publish "$1" \
        owner/tavrimo "$2" released
}
bucket() { git --git-dir="$work/origin.git" show "scoop/$tag:bucket/tavrimo.json"; }
calls() { cut -d' ' -f1-4 "$GH_CALLS"; } # gh, the command and the tag of each call
expect "the release is published" publish "$tag" "$work/unsigned-out"
created_with() { # OUT: the files gh release create was given, a name a line
    sed -n "s|^gh release create .* --notes-file [^ ]* ||p" "$GH_CALLS" | tr ' ' '\n' |
        sed "s|^$1/assets/||" | sort
}
expect "  first as a draft, with its notes" grep -q -F "gh release create $tag --repo \
owner/tavrimo --verify-tag --draft --title Tavrimo $VERSION --notes-file \
$work/unsigned-out/notes.md " "$GH_CALLS"
expect "  and every file" diff <(published "$work/unsigned-out") <(created_with "$work/unsigned-out")
expect "  whose files are checked as GitHub holds them, then published as the latest release" \
    diff <(calls) <(printf '%s\n' "gh release view $tag" "gh release create $tag" \
        "gh release download $tag" "gh release edit $tag")
expect "  published, not a draft" grep -q -x false "$GH_STATE/release/state"
expect "  marked the latest" grep -q -x -F \
    "gh release edit $tag --repo owner/tavrimo --draft=false --latest" "$GH_CALLS"
expect "  the bucket's manifest pushed as the branch scoop/$tag" \
    diff <(bucket) "$work/unsigned-out/assets/tavrimo.json"
expect "  on the default branch" git --git-dir="$work/origin.git" merge-base --is-ancestor \
    released "scoop/$tag"
expect "  with no pull request opened, but a link for a maintainer to open it" grep -q -F \
    "https://github.com/owner/tavrimo/compare/released...scoop/$tag?expand=1" "$work/summary.md"
expect_failure "  and no call of gh pr" grep -q "^gh pr" "$GH_CALLS"
published_files=$(cd "$GH_STATE/release/files" && sha256sum ./*)
: >"$GH_CALLS"
expect "run again with the same files, it publishes nothing" publish "$tag" "$work/unsigned-out"
expect "  comparing them with the published ones, and only that" \
    diff <(calls) <(printf '%s\n' "gh release view $tag" "gh release download $tag")
cp -r "$work/unsigned-out" "$work/resigned-out"
echo "signed again" >>"$work/resigned-out/assets/Tavrimo-$VERSION-win64.zip"
: >"$GH_CALLS"
expect_failure "run again with one file changed, it stops" publish "$tag" "$work/resigned-out"
expect "  naming that file" grep -q -x "  Tavrimo-$VERSION-win64.zip" "$log"
expect "  changing nothing published" test "$(cd "$GH_STATE/release/files" && sha256sum ./*)" = \
    "$published_files"
expect "  calling nothing that changes a release" \
    diff <(calls) <(printf '%s\n' "gh release view $tag" "gh release download $tag")
echo true >"$GH_STATE/release/state"
echo "a file of the run that ended" >"$GH_STATE/release/files/stray.txt"
: >"$GH_CALLS"
expect "run again over a draft, it makes the draft again, whole" \
    publish "$tag" "$work/resigned-out"
expect "  deleting the draft first" \
    diff <(calls) <(printf '%s\n' "gh release view $tag" "gh release delete $tag" \
        "gh release create $tag" "gh release download $tag" "gh release edit $tag")
expect "  so that it holds this run's files alone" \
    diff <(cd "$GH_STATE/release/files" && ls) <(published "$work/resigned-out")
: >"$GH_CALLS"
rm -rf "$GH_STATE"/*
expect "a pre-release is published" publish "$tag-rc1" "$pre"
expect "  marked a pre-release, not the latest" grep -q -F -- "--draft=false --prerelease --latest=false" \
    "$GH_CALLS"
expect_failure "  with no branch for the bucket" \
    git --git-dir="$work/origin.git" rev-parse -q --verify "scoop/$tag-rc1"

checks_part "what is not a release" "$log"
cp -r "$unsigned" "$work/extra"
echo "a stray file" >"$work/extra/notes.txt"
expect_failure "a file too many is refused" step "$work/extra" -- \
    check "$tag" "$commit" owner/tavrimo "$work/extra-out"
expect "  naming it" grep -q "> notes.txt" "$log"
cp -r "$unsigned" "$work/changed"
echo "changed" >>"$work/changed/Tavrimo-$VERSION-tests-win64.zip.cdx.json"
expect_failure "a file whose sum does not hold is refused" step "$work/changed" -- \
    check "$tag" "$commit" owner/tavrimo "$work/changed-out"
cp -r "$unsigned" "$work/kit-sbom"
"$PYTHON" - "$work/kit-sbom/Tavrimo-$VERSION-tests-win32.zip.cdx.json" <<'CHANGE'
import json, sys
bom = json.load(open(sys.argv[1]))
bom["components"].remove(next(c for c in bom["components"] if c.get("type") == "file"))
json.dump(bom, open(sys.argv[1], "w"))
CHANGE
(cd "$work/kit-sbom" && sha256sum Tavrimo-*.zip Tavrimo-*.zip.cdx.json >SHA256SUMS)
expect_failure "a test kit whose bill of materials leaves out one of its files is refused" \
    step "$work/kit-sbom" -- check "$tag" "$commit" owner/tavrimo "$work/kit-sbom-out"
expect "  naming the kit" grep -q "tests-win32.zip.cdx.json" "$log"
expect_failure "a wrong tag is refused by the check too" step "$unsigned" -- \
    check v0.0.1 "$commit" owner/tavrimo "$work/wrong-out"

checks_part "secrets" ""
expect_failure "no password in the output" grep -q -F -e "$password" "$log"
expect_failure "no key in the output" grep -q -F -e "$key_part" -e "PRIVATE KEY" "$log"
expect_failure "no password or key in anything published" grep -r -q -F -e "$password" \
    -e "$key_part" -e "PRIVATE KEY" "$work/signed-out" "$work/unsigned-out"
if [ "$checks_failed" -ne 0 ]; then
    echo "--- the steps' output, with the password masked"
    sed -e "s/$password/<password>/g" "$log" | tail -n 80
fi
checks_done "release workflow"
