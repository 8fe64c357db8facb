#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture of the window in the README, from the real program
# under Wine on a virtual display.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
build_only win64 Tavrimo hold_desktop window_rect
trap stop_wine EXIT
unset TAVRIMO_DISPLAY
wine_run "$TOP/build/win64/bin/Tavrimo.exe" &
mkdir -p "$TOP/docs"
picture_window "$TOP/docs/screenshot.png" || { echo "the window did not appear" >&2; exit 1; }
echo "Wrote docs/screenshot.png"
