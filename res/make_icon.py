#!/usr/bin/env python3
"""Draws the program's icon and writes res/Tavrimo.ico: 48x48 and 16x16, 32-bit with alpha.

The picture: a rounded blue tile holding a 2x2 grid of white squares, one view of many settings.
Run it again after changing the picture; the .ico is kept in the repository so that a build
needs no Python.
"""
import os
import struct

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
    cells = []
    for row in range(2):
        for col in range(2):
            x0 = (12 + col * 13) * s
            y0 = (12 + row * 13) * s
            cells.append((x0, y0, x0 + 11 * s, y0 + 11 * s, ACCENT if (row, col) == (1, 1) else CELL))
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


def dib(size, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):  # bottom-up
        rows.append(b"".join(struct.pack("BBBB", b, g, r, a)
                             for (r, g, b, a) in pixels[y * size:(y + 1) * size]))
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * size)


def main():
    images = [(size, dib(size, draw(size))) for size in (48, 16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Tavrimo.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
