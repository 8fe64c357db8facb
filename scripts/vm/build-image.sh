#!/usr/bin/env bash
# Builds the disk image of the 32-bit test bed: Debian 13 with its amd64 kernel, which runs
# 32-bit programs, and 32-bit Wine (10), Xvfb, CMake, Python, a font with Chinese glyphs and the
# Chinese and Hebrew locales, all from Debian's packages. Whatever Debian the host runs, the machine is this
# one: a Debian 12 host tests its 64-bit build under Wine 8 and the shipped 32-bit one here under
# Wine 10. The machine boots straight into guest-init. Needs root (debootstrap, chroot).
#
#   build-image.sh FOLDER    writes FOLDER/disk.img, FOLDER/vmlinuz and FOLDER/initrd.img
set -euo pipefail

out=$1
here=$(cd "$(dirname "$0")" && pwd)
mirror=http://deb.debian.org/debian
tree="$out/tree"
suite=trixie

rm -rf "$tree" "$out/disk.img"
mkdir -p "$out"
debootstrap --variant=minbase --arch=amd64 "$suite" "$tree" "$mirror" >"$out/debootstrap.log"

# A small initramfs that knows the virtual disk: the default one takes long to boot.
mkdir -p "$tree/etc/initramfs-tools/conf.d"
echo MODULES=list >"$tree/etc/initramfs-tools/conf.d/tavrimo"
printf '%s\n' virtio_pci virtio_blk ext4 >>"$tree/etc/initramfs-tools/modules"

cat >"$tree/etc/apt/sources.list" <<SOURCES
deb $mirror $suite main
deb $mirror $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main
SOURCES
in_tree() { chroot "$tree" env DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
in_tree dpkg --add-architecture i386
in_tree apt-get update -qq
in_tree apt-get install -y -q --no-install-recommends \
    linux-image-amd64 kmod procps util-linux locales \
    wine wine32:i386 fonts-wine fonts-wqy-microhei xvfb \
    cmake python3 python3-pefile python3-capstone >"$out/packages.log"
grep -h "^Need to get" "$out/packages.log" || true
# The locale of the users' own setting, which the tests' Chinese prefix runs in, and the language
# of the prefix whose user interface reads from right to left.
in_tree localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
in_tree localedef -i he_IL -f UTF-8 he_IL.UTF-8
in_tree apt-get clean
rm -rf "$tree"/var/lib/apt/lists/*

install -m 755 "$here/guest-init" "$tree/sbin/tavrimo-init"
cp "$tree"/boot/vmlinuz-* "$out/vmlinuz"
cp "$tree"/boot/initrd.img-* "$out/initrd.img"
mke2fs -q -t ext4 -L tavrimo -d "$tree" "$out/disk.img" 6G
rm -rf "$tree"
# Built through sudo: the files belong to whoever asked.
if [ -n "${SUDO_UID:-}" ]; then
    chown "$SUDO_UID:$SUDO_GID" "$out" "$out"/*
fi
