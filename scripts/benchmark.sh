#!/usr/bin/env bash
# Measures what Tavrimo costs against the floor, the smallest Win32 program that shows a window,
# built with the same toolchain and flags: the size of both programs for each architecture, and,
# under Wine on a private virtual display, the start-up time until the window is visible and
# answers, and the peak memory by then. The programs are started in turn, RUNS times each. The
# 32-bit programs are measured the same way in the test machine (scripts/vm), MACHINE_RUNS times
# each: the machine's processor is emulated, which inflates every time there, so only their
# ratios compare.
#
#   scripts/benchmark.sh [RUNS [MACHINE_RUNS]]
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${1:-30}
machine_runs=${2:-10}

install_missing "${VM_PACKAGES[@]}"
for preset in win64 win32; do
    build "$preset" >/dev/null
    cmake --build "$TOP/build/$preset" --target Floor FloorCommonControls startup_bench >/dev/null
done

echo "Program size"
printf '%-8s %14s %12s %8s\n' "" "Tavrimo.exe" "Floor.exe" "ratio"
for preset in win32 win64; do
    program=$(stat -c %s "$TOP/build/$preset/bin/Tavrimo.exe")
    floor=$(stat -c %s "$TOP/build/$preset/bin/Floor.exe")
    awk -v p="$preset" -v a="$program" -v b="$floor" \
        'BEGIN { printf "%-8s %8d bytes %6d bytes %8.1f\n", p, a, b, a / b }'
done
echo

# The measurements get a prefix, and so a virtual display, of their own, made before the first
# start.
export TAVRIMO_PREFIX=benchmark
unset TAVRIMO_DISPLAY
trap 'WINEPREFIX="$TOP/build/win64/wine/$TAVRIMO_PREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"$TOP/build/win64/wine-run" cmd /c exit </dev/null >/dev/null 2>&1

on_drive_z() { echo "Z:${1//\//\\}"; }
bin="$TOP/build/win64/bin"
echo "Start-up under Wine $(/usr/lib/wine/wine64 --version | sed 's/^wine-//'), 64-bit, $runs runs each, medians"
"$TOP/build/win64/wine-run" "$bin/startup_bench.exe" "$runs" \
    "$(on_drive_z "$bin/Tavrimo.exe")" \
    "$(on_drive_z "$bin/FloorCommonControls.exe")" \
    "$(on_drive_z "$bin/Floor.exe")" </dev/null

echo
echo "Start-up in the test machine, 32-bit, $machine_runs runs each, medians (emulated: only the ratios compare)"
"$TOP/scripts/vm/image.sh" >/dev/null
bin32="$TOP/build/win32/bin"
"$TOP/scripts/vm/run.sh" "$TOP/build/win32/wine-run" "$bin32/startup_bench.exe" "$machine_runs" \
    "$(on_drive_z "$bin32/Tavrimo.exe")" \
    "$(on_drive_z "$bin32/FloorCommonControls.exe")" \
    "$(on_drive_z "$bin32/Floor.exe")"
