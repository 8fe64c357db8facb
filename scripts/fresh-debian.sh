#!/usr/bin/env bash
# Tries the README's two commands as a newcomer on Debian 12 or 13 meets them: makes a fresh root
# of that release (debootstrap bookworm or trixie, with only git, sudo and ca-certificates added),
# clones the commit checked out here into it, and runs scripts/run.sh there until it has pictured
# the window, then scripts/test.sh; the step busy runs the test machine's phase beside a standard
# load there (scripts/busy-host.sh), once for each time it is named. The root gets what every
# machine here has of its own and a new machine would be set up with: name resolution, the local
# certificates of the trust store and npm's settings.
# Debootstrap's root is kept in the machine's cache under the hash of its recipe (suite, mirror,
# packages, sources); each run unpacks it anew into build/debian<release>/root. The test
# machine's image is shared with this machine's cache: it is made from its recipe alone, whatever
# the host.
# Needs root (debootstrap, mounts, chroot).
#
#   scripts/fresh-debian.sh [12|13] [run] [test] [busy...]   Debian 13, run and test by default
set -euo pipefail
source "$(dirname "$0")/common.sh"

release=13
case ${1:-} in
    12 | 13) release=$1; shift ;;
esac
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(run test)
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$release" "${steps[@]}"
install_missing debootstrap

case $release in
    12) suite=bookworm ;;
    13) suite=trixie ;;
esac
mirror=http://deb.debian.org/debian
include=git,sudo,ca-certificates
# The sources an installation of that release has.
sources="deb $mirror $suite main
deb $mirror $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tavrimo"
base="$cache/root/$(printf '%s\n' "$suite" "$mirror" "$include" "$sources" | sha256sum | cut -c1-16).tar"
work="$TOP/build/debian$release"
root="$work/root"
mkdir -p "$work" "$(dirname "$base")"

# Ends every process whose root is the fresh root (Wine servers, Xvfb, a test machine), and
# unmounts what was mounted into it.
release_root() {
    local process
    [ -d "$root" ] || return 0
    for process in /proc/[0-9]*; do
        if [ "$(readlink "$process/root" 2>/dev/null)" = "$root" ]; then
            kill -KILL "${process#/proc/}" 2>/dev/null || true
        fi
    done
    sleep 1
    local target
    for target in $(findmnt -rn -o TARGET | grep -F "$root/" | sort -r); do
        umount -l "$target" || true
    done
}
trap release_root EXIT

if [ ! -s "$base" ]; then
    echo "Making a Debian $release root for $base (once)"
    tree=$(mktemp -d "$work/debootstrap.XXXXXX")
    debootstrap --variant=minbase --include="$include" "$suite" "$tree" "$mirror" \
        >"$work/debootstrap.log" || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
    echo "$sources" >"$tree/etc/apt/sources.list"
    tar -C "$tree" -cf "$base.part" .
    mv "$base.part" "$base"
    rm -rf "$tree"
fi

release_root
if findmnt -rn -o TARGET | grep -qF "$root/"; then
    echo "something is still mounted in $root: not removing it" >&2
    exit 1
fi
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$base"

# What this machine has of its own: name resolution, its local certificates, npm's settings.
cp /etc/resolv.conf /etc/hosts "$root/etc/"
if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
    cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
for settings in "$HOME/.npmrc" /etc/npmrc; do
    [ -e "$settings" ] && cp "$settings" "$root$settings"
done

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mkdir -p "$root/root/.cache/tavrimo/vm" "$cache/vm"
mount --bind "$cache/vm" "$root/root/.cache/tavrimo/vm"

# A command in the root, with a newcomer's environment.
root_command=(chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}"
              CI="${CI:-}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
in_root() {
    "${root_command[@]}" "$@"
}
in_root update-ca-certificates >/dev/null
clone_commit "$root/root/tavrimo"
echo "Debian $(cat "$root/etc/debian_version") in $root, at $(git -C "$TOP" rev-parse --short HEAD)"

status=0
for step in "${steps[@]}"; do
    case $step in
    run)
        # Runs until it has pictured the window, then stops it with TERM: a job in the
        # background ignores Ctrl+C.
        echo "=== scripts/run.sh"
        # The job is the root's command itself, not a shell waiting for it: the TERM below
        # reaches run.sh, which stops the program and ends well.
        (exec "${root_command[@]}" bash -c 'cd /root/tavrimo && exec scripts/run.sh') \
            >"$work/run.log" 2>&1 &
        program=$!
        for _ in $(seq 3600); do
            grep -q -e 'Picture of the window' -e 'did not appear' "$work/run.log" && break
            kill -0 $program 2>/dev/null || break
            sleep 1
        done
        kill -TERM $program 2>/dev/null || true
        wait $program || status=1
        cat "$work/run.log"
        shot="$root/root/tavrimo/build/win64/tavrimo-window.png"
        if grep -q 'Picture of the window' "$work/run.log" && [ -s "$shot" ]; then
            cp "$shot" "$work/window.png"
            echo "The window, pictured in the root: $work/window.png"
        else
            echo "scripts/run.sh did not picture the window" >&2
            status=1
        fi
        ;;
    test)
        echo "=== scripts/test.sh"
        in_root bash -c 'cd /root/tavrimo && exec scripts/test.sh' 2>&1 | tee "$work/test.log" ||
            status=1
        ;;
    busy)
        # After test, which built the program and made the machine's image.
        busy_runs=$((${busy_runs:-0} + 1))
        log="$work/busy-$busy_runs.log"
        echo "=== scripts/busy-host.sh ($busy_runs)"
        started=$(date +%s)
        ended=0
        in_root bash -c 'cd /root/tavrimo && exec scripts/busy-host.sh' >"$log" 2>&1 || ended=$?
        [ $ended -eq 0 ] || status=1
        echo "busy run $busy_runs: exit $ended, $(($(date +%s) - started)) s; $log"
        tail -n 3 "$log"
        ;;
    *)
        echo "no such step: $step (run, test, busy)" >&2
        exit 2
        ;;
    esac
done
exit $status
