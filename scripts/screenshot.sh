#!/usr/bin/env bash
# Makes the pictures of the window that the documents show, from the real program under Wine on
# a virtual display: docs/screenshot.png at 96 pixels per inch, and docs/screenshot-144ppi.png
# on a screen of 144 (150 %). Run it again when the window changes.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
build_only win64 Tavrimo hold_desktop window_rect
unset TAVRIMO_DISPLAY
mkdir -p "$TOP/docs"
for RUN_PREFIX in run run144; do
    picture="$TOP/docs/screenshot.png"
    [ "$RUN_PREFIX" = run ] || picture="$TOP/docs/screenshot-144ppi.png"
    trap stop_wine EXIT
    wine_run "$TOP/build/win64/bin/Tavrimo.exe" &
    picture_window "$picture" || { echo "the window did not appear" >&2; exit 1; }
    stop_wine
    wait || true
    echo "Wrote ${picture#"$TOP/"}"
done
