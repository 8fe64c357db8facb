# Shared by image.sh and run.sh.
# shellcheck shell=bash

source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
here="$TOP/scripts/vm"
wine_run="$TOP/build/win32/wine-run"
[ -x "$wine_run" ] || { echo "configure and build the win32 preset first" >&2; exit 2; }
# How many times longer than here things take in the machine, as the win32 build's tests have it
# (cmake/TavrimoTests.cmake): every wait of the test bed in the machine is scaled by it.
machine_time_scale=$(sed -n 's/^TAVRIMO_TIME_SCALE:STRING=//p' "$TOP/build/win32/CMakeCache.txt")
machine_time_scale=${machine_time_scale:-4}
# The Wine prefixes the win32 build's tests run in (name, locale, the user's language or -,
# Windows, registry files), which the image has made into it.
prefixes="$TOP/build/win32/prefixes.txt"

# What the image is made from, as one hash: its recipe, the machine's start, how wine-run runs
# Wine, and each prefix's name, locale, Windows and registry files, by their contents, not their
# paths, which differ from clone to clone.
recipe_of() {
    local name locale ui_locale windows registry file
    {
        cat "$here/build-image.sh" "$here/guest-init" "$TOP/cmake/wine-run.in" \
            "$TOP/cmake/Wine.cmake"
        while IFS=$'\t' read -r name locale ui_locale windows registry; do
            echo "prefix $name $locale $ui_locale $windows"
            for file in ${registry//:/ }; do
                cat "$file"
            done
        done <"$prefixes"
    } | sha256sum | cut -d' ' -f1
}
recipe=$(recipe_of)

# The image is kept in the machine's cache, under its recipe's hash, so that every clone on this
# machine uses the one image its recipe makes; TAVRIMO_VM_CACHE=off keeps it in the clone's
# build/vm instead.
if [ "${TAVRIMO_VM_CACHE:-on}" = off ]; then
    vm="$TOP/build/vm"
else
    cache="${XDG_CACHE_HOME:-$HOME/.cache}/tavrimo/vm"
    vm="$cache/$recipe"
fi

# Reports a failure of the test bed itself, not of a test, and stops.
testbed_failure() {
    echo "TEST BED FAILURE: $1" >&2
    echo "--- the end of the test machine's console:" >&2
    tail -n 40 "$2/console.log" >&2 || true
    exit 125
}
