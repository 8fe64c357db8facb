#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture of the window in the README, from the real program
# under Wine on a private virtual display.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
build win64
unset DISPLAY
XVFB_SCREEN=1024x768x24 ensure_display
trap 'stop_wine; stop_display' EXIT
wine_run "$TOP/build/win64/bin/Tavrimo.exe" &
wait_for_window || { echo "the window did not appear" >&2; exit 1; }
mkdir -p "$TOP/docs"
screenshot "$TOP/docs/screenshot.png"
echo "Wrote docs/screenshot.png"
