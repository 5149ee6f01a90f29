#!/usr/bin/env python3
"""Draws the library's two pictures and writes them in Windows formats.

C1.ico   the letters 1C in red on yellow, 24 bits per pixel: an image for the
         small icon size of each display scale 100, 125, 150 and 200 %
         (16, 20, 24 and 32 pixels square), and for the standard icon size of
         each (32, 40, 48 and 64), which is the small one doubled pixel for
         pixel: the notification area halves a standard-size icon to its
         small size and so shows the small drawing exactly
INF.bmp  82 x 78, 24 bits per pixel: a blue information sign on white, at 96 DPI
INF120.bmp, INF144.bmp, INF192.bmp  the same sign drawn for 120, 144 and 192 DPI
         (103 x 98, 123 x 117, 164 x 156: 82 x 78 scaled as MulDiv rounds),
         4 bits per pixel with a palette of the sign's two colours: the
         system loads them as the same colour bitmaps at a sixth of the size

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


def mul_div(a, b, c):
    """The system's MulDiv for positive numbers: rounded, halves up."""
    return (a * b + c // 2) // c


def icon_pixels(n=16):
    """The 16 x 16 letters, each pixel of the 16 grid drawn as the block of
    the n grid that covers it."""
    base = [[False] * 16 for _ in range(16)]
    top = 3
    for glyph, left in ((GLYPH_1, 1), (GLYPH_C, 8)):
        for y, row in enumerate(glyph):
            for x, c in enumerate(row):
                if c == "#":
                    base[top + y][left + x] = True
    return [[RED if base[y * 16 // n][x * 16 // n] else YELLOW for x in range(n)]
            for y in range(n)]


def doubled(px):
    return [[c for c in row for _ in (0, 1)] for row in px for _ in (0, 1)]


def sign_pixels(dpi=96):
    """The sign at 96 DPI is 82 x 78; at other DPIs every length scales."""
    w, h = mul_div(82, dpi, 96), mul_div(78, dpi, 96)
    k = dpi / 96.0
    px = [[WHITE] * w for _ in range(h)]
    cx, cy, r = (w - 1) / 2.0, (h - 1) / 2.0, 37.0 * k
    for y in range(h):
        for x in range(w):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                px[y][x] = BLUE
    # The letter i: a dot and a stem with a foot; at 96 DPI the rows are
    # measured from the top edge of the 78-row picture, elsewhere from its
    # centre, scaled.
    def row(v):
        return cy + (v - 38.5) * k
    for y in range(h):
        for x in range(w):
            dot = (x - cx) ** 2 + (y - row(17.0)) ** 2 <= (5.5 * k) ** 2
            stem = abs(x - cx) <= 5 * k and row(28) <= y <= row(60)
            serif = row(29) <= y <= row(32) and cx - 10 * k <= x <= cx + 5 * k
            foot = row(57) <= y <= row(61) and abs(x - cx) <= 11 * k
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


def write_ico(path, images):
    blobs = []
    for px in images:
        w, h = len(px[0]), len(px)
        xor = dib_rows(px)
        mask_stride = ((w + 31) // 32) * 4
        and_mask = b"\0" * (mask_stride * h)  # every pixel opaque
        header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 24, 0, len(xor) + len(and_mask),
                             0, 0, 0, 0)
        blobs.append((w, h, header + xor + and_mask))
    icondir = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    entries = b""
    for w, h, image in blobs:
        entries += struct.pack("<BBBBHHII", w, h, 0, 0, 1, 24, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(icondir + entries + b"".join(image for _, _, image in blobs))


def palette_rows(px, colours):
    """Bottom-up rows of 4-bit palette indices, each padded to 4 bytes."""
    w = len(px[0])
    stride = ((w + 1) // 2 + 3) & ~3
    out = bytearray()
    for row in reversed(px):
        line = bytearray()
        for x in range(0, w, 2):
            hi = colours.index(row[x])
            lo = colours.index(row[x + 1]) if x + 1 < w else 0
            line.append(hi << 4 | lo)
        line += b"\0" * (stride - len(line))
        out += line
    return bytes(out)


def write_bmp(path, px, palette=False):
    """24 bits per pixel, or with `palette` 4 bits per pixel indexing the
    picture's own colours."""
    w, h = len(px[0]), len(px)
    if palette:
        colours = sorted({c for row in px for c in row})
        assert len(colours) <= 16
        bits = palette_rows(px, colours)
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
        info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(bits), 2835, 2835,
                           len(colours), len(colours)) + table
    else:
        bits = dib_rows(px)
        info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(file_header + info + bits)


if __name__ == "__main__":
    small = [icon_pixels(n) for n in (16, 20, 24, 32)]
    # 32 is the small size at 200 % and the standard one at 100 %: the same.
    write_ico(os.path.join(HERE, "C1.ico"), small + [doubled(px) for px in small[1:]])
    write_bmp(os.path.join(HERE, "INF.bmp"), sign_pixels())
    for dpi in (120, 144, 192):
        write_bmp(os.path.join(HERE, f"INF{dpi}.bmp"), sign_pixels(dpi), palette=True)
