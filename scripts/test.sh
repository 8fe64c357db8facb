#!/usr/bin/env bash
# Installs what is missing, builds the 64-bit and 32-bit programs and runs every test: the
# 64-bit build under Wine, the 32-bit build inspected as a file. Needs no display: the tests
# run on a virtual one of their own.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
build win64
build win32
ctest --preset win64 -j"$(nproc)"
ctest --preset win32 --no-tests=ignore
# The release of the commit checked out rebuilds byte for byte.
"$TOP/scripts/reproducible.sh"
