#!/usr/bin/env python3
"""Draws the program's icon and writes res/Tavrimo.ico: 32-bit images with alpha, each drawn at
its own size, for every size Windows shows a window's icons at from 96 to 192 pixels per inch
(SM_CXSMICON and SM_CXICON: 16 and 32 at 96, 20 and 40 at 120, 24 and 48 at 144, 28 and 56 at
168, 32 and 64 at 192), and 256 for Explorer's largest views. "LoadIconWithScaleDown function"
scales a larger image down, sharp, to a size the icon lacks, except at 16, 32, 48 and 256,
where the closest smaller image is stretched up, blurred: so every size is there. The images are
bitmaps but the 256-pixel one, which is a PNG, as Windows Vista and later read it.

The picture: a rounded blue tile holding a 2x2 grid of white squares, one view of many settings.
Run it again after changing the picture; the .ico is kept in the repository so that a build
needs no Python.
"""
import os
import struct
import zlib

TILE = (0x1E, 0x6F, 0xD9)      # blue
TILE_EDGE = (0x15, 0x4F, 0xA0)
CELL = (0xFF, 0xFF, 0xFF)
ACCENT = (0xFF, 0xC4, 0x2E)     # one yellow cell


def coverage(size, x, y, inset, radius):
    """How much of pixel (x, y) lies inside a rounded square, sampled 4x4."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            lo, hi = inset, size - inset
            cx = min(max(px, lo + radius), hi - radius)
            cy = min(max(py, lo + radius), hi - radius)
            if lo <= px <= hi and lo <= py <= hi and (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2:
                inside += 1
    return inside / 16


def draw(size):
    s = size / 48
    pixels = []
    # The grid on whole pixels, centred: cells of 11 and a gap of 2 at 48 pixels, scaled, with a
    # gap of at least one pixel, so that the four cells stay apart at every size.
    cell = round(11 * s)
    gap = max(1, round(2 * s))
    start = (size - 2 * cell - gap) // 2
    cells = []
    for row in range(2):
        for col in range(2):
            x0 = start + col * (cell + gap)
            y0 = start + row * (cell + gap)
            cells.append((x0, y0, x0 + cell, y0 + cell, ACCENT if (row, col) == (1, 1) else CELL))
    for y in range(size):
        for x in range(size):
            outer = coverage(size, x, y, 1 * s, 9 * s)
            inner = coverage(size, x, y, 2.5 * s, 7.5 * s)
            color = TILE if inner > 0.5 else TILE_EDGE
            for x0, y0, x1, y1, c in cells:
                if x0 <= x + 0.5 < x1 and y0 <= y + 0.5 < y1:
                    color = c
            pixels.append((*color, round(outer * 255)))
    return pixels


SIZES = (256, 64, 56, 48, 40, 32, 28, 24, 20, 16)


def dib(size, pixels):
    """The image as a bitmap: its header, the colours bottom-up, and an empty AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):  # bottom-up
        rows.append(b"".join(struct.pack("BBBB", b, g, r, a)
                             for (r, g, b, a) in pixels[y * size:(y + 1) * size]))
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * size)


def png(size, pixels):
    """The image as a PNG: 8-bit RGBA, rows top-down, each with filter type 0."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + b"".join(struct.pack("BBBB", *pixel)
                                     for pixel in pixels[y * size:(y + 1) * size])
                    for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    images = [(size, (png if size == 256 else dib)(size, draw(size))) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        # A width and height of 256 are written as 0.
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Tavrimo.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
