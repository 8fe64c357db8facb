#!/usr/bin/env bash
# Checks the bills of materials of both builds' zips (the releases and the test kits) with the
# CycloneDX project's own validator, @cyclonedx/cyclonedx-library from the npm registry, and
# shows that it refuses broken ones: a required field missing, a licence that is no SPDX
# identifier, an expression that is no SPDX expression. Then that third_party.py's check of an
# SBOM against its zip refuses one whose file hashes are not the zip's. Uses the build trees that
# test.sh has just built.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
source "$TOP/scripts/common.sh"
source "$TOP/tests/checks.sh"

command -v node >/dev/null && command -v npm >/dev/null || install_missing nodejs npm
validator="$TOP/build/cyclonedx"
[ -e "$validator/node_modules/@cyclonedx/cyclonedx-library/package.json" ] ||
    npm install --prefix "$validator" --no-audit --no-fund --silent --omit=optional \
        @cyclonedx/cyclonedx-library@6.13.1 ajv@8.17.1 ajv-formats@3.0.1 \
        ajv-formats-draft2019@1.6.1
validate() { NODE_PATH="$validator/node_modules" node "$TOP/tests/package/validate_sbom.cjs" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CHECKS_OUTPUT="$work/output.log" # what the validator and the checks print

sboms=("$TOP"/build/win{32,64}/release/*.zip.cdx.json)
expect "both builds made an SBOM for each of their two zips" test ${#sboms[@]} -eq 4
for sbom in "${sboms[@]}"; do
    expect "$(basename "$sbom") is valid CycloneDX" validate "$sbom"
    expect "  $(basename "$sbom") names its zip's files by their SHA-256" \
        "$PYTHON" "$TOP/cmake/third_party.py" check-sbom "${sbom%.cdx.json}" "$sbom"
done

# Broken copies of the 64-bit release's SBOM.
sbom="$TOP/build/win64/release/Tavrimo-$VERSION-win64.zip.cdx.json"
broken() { # NAME PYTHON-STATEMENT: a copy of the SBOM as bom, changed by the statement
    "$PYTHON" - "$sbom" "$work/$1.json" "$2" <<'PYTHON'
import json, sys
bom = json.load(open(sys.argv[1]))
exec(sys.argv[3])
json.dump(bom, open(sys.argv[2], "w"))
PYTHON
}
broken no-format 'del bom["bomFormat"]'
broken no-file-name 'del [c for c in bom["components"] if c["type"] == "file"][0]["name"]'
broken wrong-licence 'bom["metadata"]["component"]["licenses"] = [{"license": {"id": "MIT-Tavrimo"}}]'
broken wrong-expression \
    '[c for c in bom["components"] if c["name"] == "libgcc"][0]["licenses"] = [{"expression": "GPL-3.0-or-later WITH No-Such-exception"}]'
broken other-hash \
    '[c for c in bom["components"] if c["type"] == "file"][0]["hashes"][0]["content"] = "0" * 64'
for name in no-format no-file-name wrong-licence wrong-expression; do
    expect_failure "the validator refuses an SBOM with $name" validate "$work/$name.json"
done
expect "  while it takes the same SBOM unbroken" validate "$sbom"
expect_failure "the check against the zip refuses an SBOM whose hash is not the file's" \
    "$PYTHON" "$TOP/cmake/third_party.py" check-sbom "${sbom%.cdx.json}" "$work/other-hash.json"
[ "$checks_failed" -eq 0 ] || { echo "--- what the checks printed"; cat "$CHECKS_OUTPUT"; }
checks_done SBOM
