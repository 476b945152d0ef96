#!/usr/bin/env python3
"""Draws window.bmp, the small picture of the main window that the manual shows.

An 8-bit BMP with a 16-colour palette: the RTF writer embeds it as it stands, and
HTML pages link to it.  Run it from this directory to make the file again.
"""
import struct

WIDTH, HEIGHT = 96, 64

PALETTE = [
    (0, 0, 0),        # 0 black: frame and text
    (255, 255, 255),  # 1 white: text window
    (192, 192, 192),  # 2 grey: menu bar and status line
    (0, 0, 128),      # 3 navy: title bar
    (128, 128, 128),  # 4 dark grey: menu labels, status text
    (96, 96, 96),     # 5 text lines
]
PALETTE += [(0, 0, 0)] * (16 - len(PALETTE))


def draw():
    rows = [[1] * WIDTH for _ in range(HEIGHT)]  # top row first

    def box(x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                rows[y][x] = colour

    box(0, 0, WIDTH, 10, 3)            # title bar
    box(4, 3, 40, 7, 1)                # title text
    box(0, 10, WIDTH, 18, 2)           # menu bar
    for x0 in (4, 22, 44, 76):         # File, Macros, Conversion Mode, Help
        box(x0, 12, x0 + 14, 16, 4)
    for i, length in enumerate((70, 52, 80, 30, 64, 44)):
        y = 22 + i * 5                 # lines in the text window
        box(4, y, 4 + length, y + 2, 5)
    box(0, HEIGHT - 9, WIDTH, HEIGHT, 2)  # status line: progress, mode, passes
    box(4, HEIGHT - 6, 44, HEIGHT - 3, 4)
    box(50, HEIGHT - 6, 74, HEIGHT - 3, 4)
    box(80, HEIGHT - 6, 92, HEIGHT - 3, 4)
    box(48, HEIGHT - 9, 49, HEIGHT, 0)
    for y in range(HEIGHT):            # frame
        rows[y][0] = rows[y][WIDTH - 1] = 0
    rows[0] = [0] * WIDTH
    rows[HEIGHT - 1] = [0] * WIDTH
    return rows


def bmp_bytes(rows):
    stride = (WIDTH + 3) // 4 * 4
    pixels = b"".join(bytes(row) + b"\0" * (stride - WIDTH) for row in reversed(rows))
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(pixels),
                       3780, 3780, len(PALETTE), 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + palette + pixels


if __name__ == "__main__":
    with open("window.bmp", "wb") as f:
        f.write(bmp_bytes(draw()))
