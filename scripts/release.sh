#!/usr/bin/env bash
# Builds the 32-bit and 64-bit programs and puts their release zips in dist/:
# Tavrimo-<version>-win32.zip and Tavrimo-<version>-win64.zip, each one folder with the program,
# the guides and the licence, and SHA256SUMS. The zips are made from the commit checked out:
# the same commit gives the same bytes wherever and whenever it is built.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
mkdir -p "$TOP/dist"
for preset in win32 win64; do
    build "$preset" >/dev/null
    cp "$TOP/build/$preset/release/"Tavrimo-*-"$preset".zip "$TOP/dist/"
done
cd "$TOP/dist"
sha256sum Tavrimo-*.zip | tee SHA256SUMS
