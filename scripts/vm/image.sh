#!/usr/bin/env bash
# Makes the 32-bit test machine's disk image, when there is none for its recipe or the one there
# does not pass its check: Debian's packages (build-image.sh), then one boot that makes the Wine
# prefixes of the win32 build (already built) into the disk. The image is kept in the machine's
# cache (common.sh), where every clone finds it. Exit code 125 when the test bed failed.
set -euo pipefail

source "$(dirname "$0")/common.sh"

# A whole image: made to its end (its recipe is written last), its kernel and start as made, and
# a file system that checks clean. Every boot opens it as a snapshot, so nothing writes to it.
whole() {
    [ "$(cat "$vm/recipe" 2>/dev/null)" = "$recipe" ] &&
        (cd "$vm" && sha256sum --quiet -c files.sha256) &&
        /sbin/e2fsck -fn "$vm/disk.img" >/dev/null 2>&1
}

mkdir -p "$vm"
# One clone makes it; another that comes meanwhile waits, and then finds it made.
exec 9>"$vm.lock"
flock 9
if whole; then
    echo "The test machine's disk image in $vm is up to date"
    exit 0
fi
echo "Making the test machine's disk image in $vm (a few minutes, once)"
rm -f "$vm/recipe"
# The packages fetched for the last image, beside the images: a new recipe fetches only what
# changed since.
as_root "$here/build-image.sh" "$vm" "${cache:-$vm}/packages"
job=$(mktemp -d)
# The prefixes are made side by side: each takes one emulated processor most of the time, several
# minutes of it on a slow machine, and nothing of one depends on another.
{
    echo 'set -e'
    echo "cd $(printf %q "$TOP")"
    echo "export TAVRIMO_TIME_SCALE=$machine_time_scale"
    while IFS=$'\t' read -r name locale ui_locale windows registry; do
        [ "$ui_locale" != - ] || ui_locale=
        printf 'TAVRIMO_PREFIX=%q TAVRIMO_LOCALE=%q TAVRIMO_UI_LOCALE=%q TAVRIMO_WINDOWS=%q ' \
            "$name" "$locale" "$ui_locale" "$windows"
        printf 'TAVRIMO_PREFIX_REG=%q ' "$registry"
        printf '%q cmd /c exit &\n' "$wine_run"
    done <"$prefixes"
    printf '%q cmd /c exit &\n' "$wine_run"
    cat <<'JOB'
for made in $(jobs -p); do
    wait "$made"
done
for prefix in /var/lib/tavrimo/wine/*/; do
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k || true
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
done
JOB
} >"$job/run"
# Made once for a recipe; on the slowest machines seen, a prefix takes 7 minutes.
"$here/boot.sh" "$vm" "$job" "$TOP" 2400 WRITE ||
    testbed_failure "the Wine prefixes could not be made" "$job"
rm -rf "$job"
(cd "$vm" && sha256sum vmlinuz initrd.img >files.sha256)
echo "$recipe" >"$vm/recipe"
# Images of other recipes that no clone has made or checked for a fortnight.
if [ -n "${cache:-}" ]; then
    find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name "$recipe" ! -name packages -mtime +14 \
        -exec rm -rf {} + 2>/dev/null || true
fi
