#!/usr/bin/env bash
# Measures what Tavrimo costs against its floors, built with the same toolchain and flags: the
# same window written in raw Win32 (bench/RawWindow.cpp), the smallest program that shows a
# window with the common controls 6 loaded (FloorCommonControls) and without (Floor). Prints the
# size of each program for each architecture, and, under Wine on a private virtual display, the
# start-up time until the window is visible and answers, and the peak memory by then, with the
# ratio of each program's start-up to each measured after it. The programs are started in turn,
# RUNS times each, in one prefix. The 32-bit programs are measured the same way in the test
# machine (scripts/vm), MACHINE_RUNS times each: the machine's processor is emulated, which
# inflates every time there, so only their ratios compare.
#
#   scripts/benchmark.sh [--against COMMIT] [RUNS [MACHINE_RUNS]]
#
#   --against COMMIT    measures the program as that commit builds it too, in the same runs, so
#                       that a change that costs a few percent shows (built in build/against/)
set -euo pipefail
source "$(dirname "$0")/common.sh"

against=
if [ "${1:-}" = --against ]; then
    against=$(git -C "$TOP" rev-parse --short "$2^{commit}")
    shift 2
fi
runs=${1:-30}
machine_runs=${2:-10}

install_missing "${VM_PACKAGES[@]}"
build win64 >/dev/null
build win32 -DTAVRIMO_TESTS_IN_VM=ON >/dev/null # its wine-run is the test machine's
for preset in win64 win32; do
    cmake --build "$TOP/build/$preset" --target RawWindow Floor FloorCommonControls startup_bench \
        >/dev/null
done
other="$TOP/build/against/$against"
if [ -n "$against" ] && [ ! -e "$other/build/win32/bin/Tavrimo.exe" ]; then
    echo "Building Tavrimo at $against in $other"
    rm -rf "$other"
    mkdir -p "$(dirname "$other")"
    clone_commit "$other" "$against"
    for preset in win64 win32; do
        cmake --preset "$preset" -S "$other" -DTAVRIMO_TESTS_IN_VM=OFF >/dev/null
        cmake --build "$other/build/$preset" --target Tavrimo >/dev/null
    done
fi

echo "Program size"
printf '%-8s %-20s %12s\n' "" "program" "bytes"
for preset in win32 win64; do
    for program in Tavrimo RawWindow FloorCommonControls Floor; do
        printf '%-8s %-20s %12d\n' "$preset" "$program" \
            "$(stat -c %s "$TOP/build/$preset/bin/$program.exe")"
    done
    [ -z "$against" ] || printf '%-8s %-20s %12d\n' "$preset" "Tavrimo@$against" \
        "$(stat -c %s "$other/build/$preset/bin/Tavrimo.exe")"
done
echo

# The programs, named, as startup_bench takes them: Tavrimo first, then the other build's, then
# the floors, from the nearest to the least.
on_drive_z() { echo "Z:${1//\//\\}"; }
programs_of() { # PRESET
    local bin="$TOP/build/$1/bin" program
    echo "Tavrimo=$(on_drive_z "$bin/Tavrimo.exe")"
    [ -z "$against" ] || echo "Tavrimo@$against=$(on_drive_z "$other/build/$1/bin/Tavrimo.exe")"
    for program in RawWindow FloorCommonControls Floor; do
        echo "$program=$(on_drive_z "$bin/$program.exe")"
    done
}

# The measurements get a prefix, and so a virtual display, of their own, made before the first
# start.
export TAVRIMO_PREFIX=benchmark
unset TAVRIMO_DISPLAY
trap 'WINEPREFIX="$TOP/build/win64/wine/$TAVRIMO_PREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"$TOP/build/win64/wine-run" cmd /c exit </dev/null >/dev/null 2>&1

mapfile -t programs < <(programs_of win64)
echo "Start-up under Wine $(/usr/lib/wine/wine64 --version | sed 's/^wine-//'), 64-bit, $runs runs each, medians"
"$TOP/build/win64/wine-run" "$TOP/build/win64/bin/startup_bench.exe" "$runs" "${programs[@]}" \
    </dev/null

echo
echo "Start-up in the test machine, 32-bit, $machine_runs runs each, medians (emulated: only the ratios compare)"
"$TOP/scripts/vm/image.sh" >/dev/null
mapfile -t programs < <(programs_of win32)
"$TOP/scripts/vm/run.sh" "$TOP/build/win32/wine-run" "$TOP/build/win32/bin/startup_bench.exe" \
    "$machine_runs" "${programs[@]}"
