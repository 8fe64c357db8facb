#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it under Wine.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
build win64
build win32
exe="$TOP/build/win64/Tavrimo.exe"
if [ ! -e "$exe" ]; then
    echo "Built the folder logic; the program's window is not there yet."
    exit 0
fi
ensure_display
"$TOP/build/win64/wine-run" "$exe"
