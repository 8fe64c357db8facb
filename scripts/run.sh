#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it under Wine. Without a display it
# runs on a virtual one, saves a picture of its window and says where; Ctrl+C stops it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
# The 64-bit program, which runs here, and the helpers that hold Wine's desktop and picture the
# window; the tests and the 32-bit program are built by test.sh and release.sh.
build_only win64 Tavrimo hold_desktop window_rect

exe="$TOP/build/win64/bin/Tavrimo.exe"
if have_display; then
    TAVRIMO_DISPLAY=$DISPLAY wine_run "$exe"
    exit 0
fi

trap stop_wine EXIT
trap 'echo; echo "Stopping."; exit 0' INT TERM
echo "No display: running Tavrimo on a virtual one."
wine_run "$exe" &
program=$!
shot="$TOP/build/win64/tavrimo-window.png"
if picture_window "$shot"; then
    echo "Picture of the window: $shot"
else
    echo "The window did not appear." >&2
fi
echo "Press Ctrl+C to stop."
wait "$program"
