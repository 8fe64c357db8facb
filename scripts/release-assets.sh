#!/usr/bin/env bash
# The release workflow's own steps (.github/workflows/release.yml), in one place that the test
# suite runs too (tests/package/release_workflow_test.sh):
#
#   release-assets.sh tag TAG       fails unless TAG is v and the version in CMakeLists.txt, or
#                                   that and a pre-release's name: v<version>-rc1
#   release-assets.sh build TAG BRANCH
#                                   checks the tag, and that the commit checked out is on BRANCH
#                                   (a ref: origin/main), then builds the release in dist/ with
#                                   release.sh, signed where a key is given: the PKCS#12 file,
#                                   base64-encoded, in TAVRIMO_SIGN_PKCS12_BASE64, and its
#                                   password in TAVRIMO_SIGN_PASSWORD, as a CI service's secrets
#                                   hand them to a job. Where the repository says its releases
#                                   are signed (the CA's certificate in TAVRIMO_SIGN_CA_PEM) and
#                                   no key came, it fails; unsigned otherwise. Each signature is
#                                   time-stamped by the RFC 3161 service TAVRIMO_TIMESTAMP_URL
#                                   names (scripts/signing.sh)
#   release-assets.sh check TAG COMMIT REPOSITORY OUT
#                                   checks what dist/ holds before it is published: exactly the
#                                   four zips, their bills of materials, SHA256SUMS and, signed,
#                                   SIGNER-SHA256; every sum; each zip's bill of materials
#                                   against the zip; each release zip against the source
#                                   (verify-release.sh, with the signer and the certificate of
#                                   the CA that issued the signer's, when signed: PEM text in
#                                   TAVRIMO_SIGN_CA_PEM, as a CI service's variables hand it to a
#                                   job, or its file in TAVRIMO_SIGN_CA), time-stamped where
#                                   TAVRIMO_TIMESTAMP_URL is set. For a release, not a
#                                   pre-release, it makes the winget and Scoop manifests
#                                   (manifests.py) and checks them, against Scoop's own schema
#                                   too (from the npm registry, scoop_schema in common.sh, or
#                                   the file TAVRIMO_SCOOP_SCHEMA names). Then writes into OUT:
#                                   assets/, the files to publish and no other; notes.md, the
#                                   release's notes in Chinese and English (the commit, signed or
#                                   not, how to check a download); kind, "release" or
#                                   "pre-release"; and attested.sha256, the sums of every file
#                                   published, the attestation's subjects. REPOSITORY is
#                                   owner/name, as gh attestation verify takes it.
#   release-assets.sh publish TAG REPOSITORY OUT BASE
#                                   publishes OUT with GitHub's gh: a draft release of TAG with
#                                   OUT/assets and the notes, its files downloaded and compared
#                                   with OUT's, then published, marked a pre-release or the
#                                   latest release as OUT/kind says. A run again (GitHub's
#                                   "Re-run") makes a draft anew, whole; it changes nothing that
#                                   is published, and fails, naming the files that differ, where
#                                   it would. For a release it then pushes the bucket's manifest,
#                                   bucket/tavrimo.json, on the branch scoop/TAG from BASE (the
#                                   default branch) to the repository the clone here came from,
#                                   and says where a maintainer opens its pull request.
#
# The key's password and the key itself reach no command's arguments and no output: release.sh
# takes them from the environment and from a file only this user may read, removed at the end.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dist=${TAVRIMO_DIST:-$TOP/dist}

# A release's tag is v and the version; a pre-release's adds a hyphen and its name.
check_tag() {
    [[ $1 =~ ^v${VERSION//./\\.}(-[0-9A-Za-z]+)?$ ]] || {
        echo "the tag $1 is not the version CMakeLists.txt builds, $VERSION: tag v$VERSION," \
            "or v$VERSION-rc1 for a pre-release" >&2
        return 1
    }
}

kind_of() { # TAG
    case $1 in
        *-*) echo pre-release ;;
        *) echo release ;;
    esac
}

build() {
    local tag=$1 branch=$2
    check_tag "$tag"
    # Against mistakes: the environment's rules, not this, keep the key from other tags.
    git -C "$TOP" merge-base --is-ancestor HEAD "$branch" || {
        echo "the tag $tag is on commit $(git -C "$TOP" rev-parse HEAD), which is not on" \
            "$branch: a release is made from a commit of the default branch" >&2
        return 1
    }
    # Tested without expanding the secrets: a traced shell prints a test's arguments.
    if [ -n "${TAVRIMO_SIGN_CA_PEM:+signs}" ] && [ -z "${TAVRIMO_SIGN_PKCS12_BASE64:+given}" ]; then
        echo "the repository's releases are signed (its variable TAVRIMO_SIGN_CA is set), but" \
            "no key reached the build: TAVRIMO_SIGN_PKCS12 is empty or missing in the" \
            "environment release" >&2
        return 1
    fi
    local key
    key=$(mktemp -d)
    # shellcheck disable=SC2064 # the folder is fixed now
    trap "rm -rf '$key'" EXIT
    # Tested without expanding the key: a traced shell prints a test's arguments.
    if [ -n "${TAVRIMO_SIGN_PKCS12_BASE64:+given}" ]; then
        chmod 700 "$key"
        base64 -d <<<"$TAVRIMO_SIGN_PKCS12_BASE64" >"$key/signing.p12"
        export TAVRIMO_SIGN_PKCS12="$key/signing.p12"
    fi
    unset TAVRIMO_SIGN_PKCS12_BASE64
    "$TOP/scripts/release.sh"
}

# Fails unless the folder holds exactly the files named.
holds_exactly() { # FOLDER NAME...
    local folder=$1
    shift
    local found expected
    found=$(cd "$folder" && find . -maxdepth 1 -type f -printf '%P\n' | sort)
    expected=$(printf '%s\n' "$@" | sort)
    [ "$found" = "$expected" ] || {
        echo "$folder holds other files than a release publishes:" >&2
        diff <(echo "$expected") <(echo "$found") >&2 || true
        return 1
    }
}

check() {
    local tag=$1 commit=$2 repository=$3 out=$4
    check_tag "$tag"
    # The zips and their bills of materials, which SHA256SUMS lists, and the files published.
    local zips=() summed=() zip
    for zip in "Tavrimo-$VERSION-win32.zip" "Tavrimo-$VERSION-win64.zip" \
        "Tavrimo-$VERSION-tests-win32.zip" "Tavrimo-$VERSION-tests-win64.zip"; do
        zips+=("$zip")
        summed+=("$zip" "$zip.cdx.json")
    done
    local files=("${summed[@]}" SHA256SUMS)
    local signed=
    if [ -e "$dist/SIGNER-SHA256" ]; then
        signed=yes
        files+=(SIGNER-SHA256)
    fi
    holds_exactly "$dist" "${files[@]}"
    (cd "$dist" && sha256sum --quiet -c SHA256SUMS)
    [ "$(cut -d' ' -f3 "$dist/SHA256SUMS" | sort)" = "$(printf '%s\n' "${summed[@]}" | sort)" ] || {
        echo "SHA256SUMS does not list exactly the zips and their bills of materials" >&2
        return 1
    }
    local verify=(--commit "$commit")
    if [ -n "$signed" ]; then
        local ca=${TAVRIMO_SIGN_CA:-}
        if [ -n "${TAVRIMO_SIGN_CA_PEM:-}" ]; then
            ca=$(mktemp)
            # shellcheck disable=SC2064 # the file is fixed now
            trap "rm -f '$ca'" EXIT
            printf '%s\n' "$TAVRIMO_SIGN_CA_PEM" >"$ca"
        fi
        [ -n "$ca" ] || {
            echo "a signed release is checked against the certificate of the CA that issued" \
                "the signer's: TAVRIMO_SIGN_CA_PEM holds it" >&2
            return 1
        }
        verify+=(--ca "$ca" --signer "$(cat "$dist/SIGNER-SHA256")")
        # Where the build was to time-stamp its signatures, a signature without a time-stamp is
        # refused: it would be valid only until the signing certificate expires.
        [ -z "${TAVRIMO_TIMESTAMP_URL:-}" ] || verify+=(--time-stamped)
    fi
    for zip in "${zips[@]}"; do
        "$PYTHON" "$TOP/cmake/third_party.py" check-sbom "$dist/$zip" "$dist/$zip.cdx.json"
    done
    "$TOP/scripts/verify-release.sh" "${verify[@]}" "$dist/${zips[0]}" "$dist/${zips[1]}"

    rm -rf "$out"
    mkdir -p "$out/assets"
    local file kind
    kind=$(kind_of "$tag")
    for file in "${files[@]}"; do
        cp "$dist/$file" "$out/assets/"
    done
    if [ "$kind" = release ]; then
        local about=(--version "$VERSION" --tag "$tag" --repository "$repository")
        "$PYTHON" "$TOP/scripts/manifests.py" make "${about[@]}" \
            --date "$(git -C "$TOP" show -s --format=%cs "$commit")" "$dist" "$out/assets"
        local scoop=${TAVRIMO_SCOOP_SCHEMA:-}
        [ -n "$scoop" ] || scoop=$(scoop_schema)
        "$PYTHON" "$TOP/scripts/manifests.py" check "${about[@]}" --scoop-schema "$scoop" "$dist" \
            "$out/assets/Tavrimo-$VERSION-winget.zip" "$out/assets/tavrimo.json"
        files+=("Tavrimo-$VERSION-winget.zip" tavrimo.json)
    fi
    (cd "$out/assets" && sha256sum "${files[@]}") >"$out/attested.sha256"
    echo "$kind" >"$out/kind"
    write_notes "$tag" "$commit" "$repository" "$signed" >"$out/notes.md"
}

# Whether the folder holds exactly the files of the other, byte for byte; names those that differ.
same_files() { # PUBLISHED WOULD-PUBLISH
    local differ=() name
    while IFS= read -r name; do
        cmp -s "$1/$name" "$2/$name" || differ+=("$name")
    done < <( (ls "$1" && ls "$2") | sort -u)
    [ ${#differ[@]} -eq 0 ] && return 0
    printf '%s\n' "${differ[@]}"
    return 1
}

publish() { # TAG REPOSITORY OUT BASE
    local tag=$1 repository=$2 out=$3 base=$4
    local kind marks=(--latest) state
    kind=$(cat "$out/kind")
    [ "$kind" = release ] || marks=(--prerelease --latest=false)
    state=$(gh release view "$tag" --repo "$repository" --json isDraft --jq .isDraft 2>/dev/null) ||
        state=none
    local there
    there=$(mktemp -d)
    # shellcheck disable=SC2064 # the folder is fixed now
    trap "rm -rf '$there'" EXIT
    case $state in
    false)
        # Published is final: with the repository's releases immutable GitHub refuses any change,
        # and without it a change would pull the files the manifests pin from under them.
        gh release download "$tag" --repo "$repository" --dir "$there"
        local differ
        if differ=$(same_files "$there" "$out/assets"); then
            echo "The release $tag is published already, with exactly these files: nothing to do"
        else
            echo "The release $tag is published already, and a run again would change it;" \
                "published means final, so nothing is changed. The files that differ:" >&2
            printf '  %s\n' $differ >&2
            return 1
        fi
        ;;
    true)
        echo "The release $tag is a draft (a run that did not end): made again, whole"
        gh release delete "$tag" --repo "$repository" --yes
        ;&
    none)
        # A draft first, with every file, checked as GitHub holds them; then published.
        gh release create "$tag" --repo "$repository" --verify-tag --draft \
            --title "Tavrimo ${tag#v}" --notes-file "$out/notes.md" "$out"/assets/*
        gh release download "$tag" --repo "$repository" --dir "$there"
        local differ
        differ=$(same_files "$there" "$out/assets") || {
            echo "The draft of $tag does not hold what was attached; it stays a draft." \
                "The files that differ:" >&2
            printf '  %s\n' $differ >&2
            return 1
        }
        gh release edit "$tag" --repo "$repository" --draft=false "${marks[@]}"
        ;;
    esac
    [ "$kind" = release ] || return 0
    propose_bucket "$tag" "$repository" "$out" "$base"
}

# The bucket follows a release only through a pull request that a maintainer opens, from the
# branch scoop/TAG pushed here, and another reviews: no workflow opens or approves one, so the
# repository needs no setting that lets workflows approve their own, and the pull request, a
# maintainer's, runs the checks the default branch requires. Until it is merged, scoop installs
# the release before, by its own hash.
propose_bucket() { # TAG REPOSITORY OUT BASE
    local tag=$1 repository=$2 out=$3 base=$4
    local branch="scoop/$tag" tree
    tree=$(mktemp -d)
    git -C "$TOP" fetch -q origin "$base"
    git -C "$TOP" worktree add -q -B "$branch" "$tree" FETCH_HEAD
    mkdir -p "$tree/bucket"
    cp "$out/assets/tavrimo.json" "$tree/bucket/tavrimo.json"
    git -C "$tree" add bucket/tavrimo.json
    if git -C "$tree" diff --cached --quiet; then
        echo "The bucket's manifest on $base is this release's already"
    else
        git -C "$tree" -c user.name="github-actions[bot]" \
            -c user.email="41898282+github-actions[bot]@users.noreply.github.com" \
            commit -q -m "The Scoop bucket installs Tavrimo ${tag#v}"
        git -C "$tree" push -q --force origin "$branch"
        local link="https://github.com/$repository/compare/$base...$branch?expand=1"
        local say="The bucket's manifest of $tag is on the branch $branch. Open its pull request"
        say+=" to $base, have it reviewed, and merge it: $link"
        echo "$say"
        [ -z "${GITHUB_STEP_SUMMARY:-}" ] || echo "$say" >>"$GITHUB_STEP_SUMMARY"
    fi
    git -C "$TOP" worktree remove --force "$tree"
}

write_notes() { # TAG COMMIT REPOSITORY SIGNED
    local tag=$1 commit=$2 repository=$3 signed=$4
    local signature signature_zh packages packages_zh
    # The Chinese is broken after its punctuation, where a line break reads as none.
    if [ "$(kind_of "$tag")" = pre-release ]; then
        packages="This is a pre-release, for testing: winget and Scoop install the latest release,
not this one."
        packages_zh="这是预发布版本，供测试使用：
winget 和 Scoop 安装的是最新的正式版本，不是这个版本。"
    else
        packages="Tavrimo-$VERSION-winget.zip holds the winget manifests and tavrimo.json the Scoop
manifest of this release, each file's hash the line of SHA256SUMS for it."
        packages_zh="Tavrimo-$VERSION-winget.zip 是这个版本的 winget 清单，
tavrimo.json 是它的 Scoop 清单。"
    fi
    if [ -n "$signed" ]; then
        # shellcheck disable=SC1111 # Chinese quotation marks, in the text
        signature_zh="Tavrimo.exe 已签名（Authenticode，SHA-256），
签名证书的 SHA-256 指纹见 SIGNER-SHA256：\`$(cat "$dist/SIGNER-SHA256")\`。
在文件的“属性 → 数字签名”中可以看到签名者。"
        signature="Tavrimo.exe is signed (Authenticode, SHA-256) by the certificate whose SHA-256
fingerprint is in SIGNER-SHA256: \`$(cat "$dist/SIGNER-SHA256")\`. Its file's Properties →
Digital Signatures (数字签名) shows the signer."
    else
        signature_zh="这个版本没有签名：
第一次运行 Tavrimo.exe 时，Windows SmartScreen 可能会警告
（Windows 已保护你的电脑 → 更多信息 → 仍要运行）。
请先按下面的方法检查下载的文件。"
        signature="This release is not signed: Windows SmartScreen may warn before it first
runs Tavrimo.exe (Windows 已保护你的电脑: 更多信息 → 仍要运行; Windows protected your PC:
More info → Run anyway). Check the download first, as below."
    fi
    cat <<NOTES
Tavrimo $VERSION，由本仓库的发布工作流从提交 $commit 构建。

请下载 **Tavrimo-$VERSION-win32.zip**，32 位和 64 位 Windows 都能用；
Tavrimo-$VERSION-win64.zip 里的程序只能在 64 位 Windows 上运行。
带 -tests- 的 zip 是给测试人员的测试包。
$packages_zh

$signature_zh

检查下载的文件：SHA256SUMS 列出了每个 zip 的 SHA-256。
Windows 8.1、10 和 11 在下载文件夹中打开 PowerShell，
运行 \`(Get-FileHash .\\Tavrimo-$VERSION-win32.zip).Hash\`；
Windows 7 和 8 在命令提示符中运行 \`certutil -hashfile Tavrimo-$VERSION-win32.zip SHA256\`，
并去掉输出中的空格。
把结果与 SHA256SUMS 中这个文件的那一行比较，不区分大小写。

---

Tavrimo $VERSION, built from commit $commit by this repository's release workflow.

Take **Tavrimo-$VERSION-win32.zip** unless you know you want the 64-bit program
(Tavrimo-$VERSION-win64.zip, 64-bit Windows only); Windows on ARM runs the win32 one under
emulation, untested. The -tests- zips are the test kits, for testers.
$packages

$signature

## Checking a download

SHA256SUMS lists the SHA-256 of every zip and bill of materials. In PowerShell on Windows 8.1,
10 and 11, in the folder with the download:

    (Get-FileHash .\\Tavrimo-$VERSION-win32.zip -Algorithm SHA256).Hash

On Windows 7 and 8, whose PowerShell has no Get-FileHash, in a command prompt (certutil prints
the hash in pairs with spaces; remove them before you compare):

    certutil -hashfile Tavrimo-$VERSION-win32.zip SHA256

Compare it, without regard to case, with the line of SHA256SUMS for that file.

With GitHub's command-line tool, one command ties a download to this repository's release
workflow, run for this tag, and to the commit (any other workflow of the repository is refused):

    gh attestation verify Tavrimo-$VERSION-win32.zip --repo $repository \\
        --signer-workflow $repository/.github/workflows/release.yml --source-ref refs/tags/$tag

Anyone can rebuild the release from the commit and compare it byte for byte: scripts/release.sh
and scripts/verify-release.sh in the source say how.
NOTES
}

case ${1:-} in
    tag) check_tag "$2" ;;
    build) build "$2" "$3" ;;
    check) check "$2" "$3" "$4" "$5" ;;
    publish) publish "$2" "$3" "$4" "$5" ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
