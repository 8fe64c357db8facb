#!/usr/bin/env bash
# Installs what is missing, builds the 64-bit and 32-bit programs and runs every test: the
# 64-bit build under Wine, the 32-bit build inspected as a file.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
build win64
build win32
ensure_display
# Start each prefix's Wine server and services from here, not from a test: whatever they inherit
# from the first process stays open until they end, and CTest would wait on it.
"$TOP/build/win64/wine-run" cmd /c exit </dev/null >/dev/null 2>&1
TAVRIMO_PREFIX=dpi144 TAVRIMO_PREFIX_REG="$TOP/tests/window/dpi144.reg" \
    "$TOP/build/win64/wine-run" cmd /c exit </dev/null >/dev/null 2>&1
ctest --preset win64 -j"$(nproc)"
ctest --preset win32 --no-tests=ignore
