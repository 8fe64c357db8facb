# Shared by the run and test scripts: installing what is missing, building, and a display.
# shellcheck shell=bash

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian/Ubuntu packages the build, Wine and the tests need. Only 64-bit Wine: 32-bit Linux
# programs do not run on these machines, so neither wine32 nor the i386 architecture is added.
PACKAGES=(
    cmake ninja-build googletest
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
    python3 wine wine64 fonts-wine xvfb xauth x11-utils imagemagick fonts-wqy-microhei
)

install_missing() {
    local missing=()
    local package
    for package in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

build() {
    local preset=$1
    cmake --preset "$preset" -S "$TOP" >/dev/null
    cmake --build --preset "$preset"
}

# Starts a private Xvfb when there is no display and exports DISPLAY; stopped on exit.
XVFB_PID=
ensure_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    local number=${TAVRIMO_DISPLAY_NUMBER:-91}
    while [ -e "/tmp/.X${number}-lock" ]; do number=$((number + 1)); done
    Xvfb ":$number" -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    trap stop_display EXIT
    export DISPLAY=":$number"
    local tries
    for tries in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "Xvfb did not start on $DISPLAY" >&2
    return 1
}

stop_display() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}

# Runs a program of the 64-bit build in the prefix kept for running it by hand, whose Tahoma
# shows Chinese text (the test prefixes keep Wine's own metrics).
wine_run() {
    TAVRIMO_PREFIX=run TAVRIMO_PREFIX_REG="$TOP/scripts/fonts.reg" "$TOP/build/win64/wine-run" "$@"
}

stop_wine() {
    WINEPREFIX="$TOP/build/win64/wine/run" /usr/lib/wine/wineserver -k 2>/dev/null || true
}

# Saves a picture of the Wine desktop, cut down to the windows on it.
screenshot() {
    import -display "$DISPLAY" -window root png:- | convert - -fuzz 2% -trim +repage "$1"
}

# Waits until the Wine desktop shows more than its background, or gives up.
wait_for_window() {
    local tries
    for tries in $(seq 100); do
        local size
        size=$(import -display "$DISPLAY" -window root png:- 2>/dev/null |
            convert - -fuzz 2% -trim -format '%w' info: 2>/dev/null || echo 0)
        if [ "${size:-0}" -gt 100 ] && [ "${size:-0}" -lt 1000 ]; then
            sleep 1 # let it finish drawing
            return 0
        fi
        sleep 0.2
    done
    return 1
}
