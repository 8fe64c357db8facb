#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it under Wine. Without a display it
# runs on a virtual one and saves a screenshot; Ctrl+C stops it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
build win64
build win32

exe="$TOP/build/win64/bin/Tavrimo.exe"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    wine_run "$exe"
    exit 0
fi

XVFB_SCREEN=1024x768x24 ensure_display
trap 'stop_wine; stop_display' EXIT
trap 'echo; echo "Stopping."; exit 0' INT TERM
echo "No display: running Tavrimo on a virtual one ($DISPLAY)."
wine_run "$exe" &
program=$!
if wait_for_window; then
    shot="$TOP/build/win64/tavrimo-screenshot.png"
    screenshot "$shot"
    echo "Screenshot of the window: $shot"
fi
echo "Press Ctrl+C to stop."
wait "$program"
