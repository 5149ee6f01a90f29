#!/usr/bin/env python3
"""Draws the library's two pictures and writes them in Windows formats.

C1.ico   one 16 x 16 image, 24 bits per pixel: the letters 1C in red on yellow
INF.bmp  82 x 78, 24 bits per pixel: a blue information sign on white

Run it from any folder; it writes next to itself. The output is committed, so
the build does not need Python.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

YELLOW = (255, 221, 0)
RED = (204, 0, 0)
BLUE = (0, 84, 166)
WHITE = (255, 255, 255)

GLYPH_1 = [
    "..#..",
    ".##..",
    "###..",
    "..#..",
    "..#..",
    "..#..",
    "..#..",
    "..#..",
    "..#..",
    "#####",
]
GLYPH_C = [
    ".####.",
    "##..##",
    "##....",
    "##....",
    "##....",
    "##....",
    "##....",
    "##....",
    "##..##",
    ".####.",
]


def icon_pixels():
    px = [[YELLOW] * 16 for _ in range(16)]
    top = 3
    for glyph, left in ((GLYPH_1, 1), (GLYPH_C, 8)):
        for y, row in enumerate(glyph):
            for x, c in enumerate(row):
                if c == "#":
                    px[top + y][left + x] = RED
    return px


def sign_pixels(w=82, h=78):
    px = [[WHITE] * w for _ in range(h)]
    cx, cy, r = (w - 1) / 2.0, (h - 1) / 2.0, 37.0
    for y in range(h):
        for x in range(w):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                px[y][x] = BLUE
    # The letter i: a dot and a stem with a foot.
    for y in range(h):
        for x in range(w):
            dot = (x - cx) ** 2 + (y - 17.0) ** 2 <= 5.5 ** 2
            stem = abs(x - cx) <= 5 and 28 <= y <= 60
            serif = 29 <= y <= 32 and cx - 10 <= x <= cx + 5
            foot = 57 <= y <= 61 and abs(x - cx) <= 11
            if dot or stem or serif or foot:
                px[y][x] = WHITE
    return px


def dib_rows(px):
    """Bottom-up BGR rows, each padded to 4 bytes."""
    w = len(px[0])
    stride = (w * 3 + 3) & ~3
    out = bytearray()
    for row in reversed(px):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        out += line
    return bytes(out)


def write_ico(path, px):
    w, h = len(px[0]), len(px)
    xor = dib_rows(px)
    mask_stride = ((w + 31) // 32) * 4
    and_mask = b"\0" * (mask_stride * h)  # every pixel opaque
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 24, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, 24, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(icondir + entry + image)


def write_bmp(path, px):
    w, h = len(px[0]), len(px)
    bits = dib_rows(px)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(file_header + info + bits)


if __name__ == "__main__":
    write_ico(os.path.join(HERE, "C1.ico"), icon_pixels())
    write_bmp(os.path.join(HERE, "INF.bmp"), sign_pixels())
