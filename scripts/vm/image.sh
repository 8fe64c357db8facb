#!/usr/bin/env bash
# Makes the 32-bit test machine's disk image in build/vm, when there is none or its recipe has
# changed: Debian's packages (build-image.sh), then one boot that makes the Wine prefixes of the
# win32 build (already built) into the disk. Exit code 125 when the test bed failed.
set -euo pipefail

source "$(dirname "$0")/common.sh"

# What the image is made from: the recipe, the machine's start, and the prefixes made into it.
recipe=$(cat "$here/build-image.sh" "$here/guest-init" "$wine_run" \
    "$TOP/tests/window/dpi144.reg" "$TOP/cmake/cjk-font-links.reg" "$TOP/tests/support/zh_CN.reg" |
    sha256sum | cut -d' ' -f1)
if [ "$(cat "$vm/recipe" 2>/dev/null)" != "$recipe" ]; then
    echo "Making the test machine's disk image in $vm (a few minutes, once)"
    rm -f "$vm/recipe"
    as_root "$here/build-image.sh" "$vm"
    job=$(mktemp -d)
    cat >"$job/run" <<JOB
set -e
cd "$TOP"
"$wine_run" cmd /c exit
TAVRIMO_PREFIX=dpi144 TAVRIMO_PREFIX_REG="$TOP/tests/window/dpi144.reg" "$wine_run" cmd /c exit
TAVRIMO_PREFIX=zh_CN TAVRIMO_LOCALE=zh_CN.UTF-8 \
    TAVRIMO_PREFIX_REG="$TOP/cmake/cjk-font-links.reg:$TOP/tests/support/zh_CN.reg" \
    "$wine_run" cmd /c exit
for prefix in /var/lib/tavrimo/wine/*/; do
    WINEPREFIX="\$prefix" /usr/lib/wine/wineserver -k || true
    WINEPREFIX="\$prefix" /usr/lib/wine/wineserver -w
done
JOB
    "$here/boot.sh" "$vm" "$job" "$TOP" 900 WRITE || testbed_failure "the Wine prefixes could not be made" "$job"
    rm -rf "$job"
    echo "$recipe" >"$vm/recipe"
else
    echo "The test machine's disk image in $vm is up to date"
fi
