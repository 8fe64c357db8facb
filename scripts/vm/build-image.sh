#!/usr/bin/env bash
# Builds the disk image of the 32-bit test bed: Debian 13 with its amd64 kernel, which runs
# 32-bit programs, and 32-bit Wine (10), Xvfb, CMake, Python, a font with Chinese glyphs and the
# Chinese and Hebrew locales, all from Debian's packages. Whatever Debian the host runs, the
# machine is this one: a Debian 12 host tests its 64-bit build under Wine 8 and the shipped 32-bit
# one here under Wine 10. The machine boots straight into guest-init. Needs root (mmdebstrap,
# chroot).
#
#   build-image.sh FOLDER [PACKAGES]
#                   writes FOLDER/disk.img, FOLDER/vmlinuz and FOLDER/initrd.img; PACKAGES, a
#                   folder, keeps the packages fetched for it, and gives them to the next build,
#                   which fetches only what has changed
#
# mmdebstrap makes the system in one pass, its packages fetched by apt, several at a time, and
# unpacked with dpkg's unsafe I/O (no sync after each file: the tree is written to the disk
# image at the end, and a failed build is made again from the start).
set -euo pipefail

out=$1
packages=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
mirror=http://deb.debian.org/debian
tree="$out/tree"
suite=trixie

rm -rf "$tree" "$out/disk.img"
mkdir -p "$out"
hooks=()
if [ -n "$packages" ]; then
    mkdir -p "$packages"
    # The hooks run on this machine, the folder handed over in the environment, whatever its name.
    export TAVRIMO_IMAGE_PACKAGES=$packages
    hooks+=(--skip=essential/unlink
            --setup-hook='mkdir -p "$1/var/cache/apt/archives" &&
                find "$TAVRIMO_IMAGE_PACKAGES" -maxdepth 1 -name "*.deb" \
                    -exec cp -t "$1/var/cache/apt/archives/" {} +'
            # Exactly this build's packages, for the next.
            --customize-hook='find "$TAVRIMO_IMAGE_PACKAGES" -maxdepth 1 -name "*.deb" -delete &&
                find "$1/var/cache/apt/archives" -maxdepth 1 -name "*.deb" \
                    -exec cp -t "$TAVRIMO_IMAGE_PACKAGES/" {} +')
fi
# A small initramfs that knows the virtual disk, set before the kernel is installed: the default
# one takes long to boot.
initramfs='mkdir -p "$1/etc/initramfs-tools/conf.d" &&
    echo MODULES=list >"$1/etc/initramfs-tools/conf.d/tavrimo" &&
    printf "%s\n" virtio_pci virtio_blk ext4 >>"$1/etc/initramfs-tools/modules"'
unsafe_io=/etc/dpkg/dpkg.cfg.d/tavrimo-unsafe-io
mmdebstrap --variant=minbase --architectures=amd64,i386 \
    --setup-hook="mkdir -p \"\$1/etc/dpkg/dpkg.cfg.d\" && echo force-unsafe-io >\"\$1$unsafe_io\"" \
    --essential-hook="$initramfs" \
    --include=linux-image-amd64,kmod,procps,util-linux,locales \
    --include=wine,wine32:i386,fonts-wine,fonts-wqy-microhei,xvfb \
    --include=cmake,python3,python3-pefile,python3-capstone \
    "${hooks[@]}" \
    --customize-hook="rm \"\$1$unsafe_io\"" \
    --customize-hook='chroot "$1" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8' \
    --customize-hook='chroot "$1" localedef -i he_IL -f UTF-8 he_IL.UTF-8' \
    "$suite" "$tree" \
    "deb $mirror $suite main" "deb $mirror $suite-updates main" \
    "deb http://deb.debian.org/debian-security $suite-security main" >"$out/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$out/mmdebstrap.log" >&2; exit 1; }
rm -rf "$tree"/var/cache/apt/archives/*.deb "$tree"/var/lib/apt/lists/*

install -m 755 "$here/guest-init" "$tree/sbin/tavrimo-init"
cp "$tree"/boot/vmlinuz-* "$out/vmlinuz"
cp "$tree"/boot/initrd.img-* "$out/initrd.img"
mke2fs -q -t ext4 -L tavrimo -d "$tree" "$out/disk.img" 6G
rm -rf "$tree"
# Built through sudo: the files belong to whoever asked.
if [ -n "${SUDO_UID:-}" ]; then
    chown "$SUDO_UID:$SUDO_GID" "$out" "$out"/*
fi
