#!/usr/bin/env python3
"""Writes the fuzz seed corpus: one small BMP of every kind the reader takes
(1, 4, 8, 24 and 32 bits, both run-length depths, a long header, a carried-
over table).  Usage: make_seeds.py DIR"""
import os
import struct
import sys


def bmp(bpp, width, height, data, palette=(), compression=0, hdr_size=40, ncolors=None, important=0):
    hdr = max(hdr_size, 40)
    table = b"".join(struct.pack("<I", c) for c in palette)
    offset = 14 + hdr + len(table)
    info = struct.pack("<IiiHHIIiiII", hdr_size, width, height, 1, bpp, compression, len(data),
                       2835, 2835, len(palette) if ncolors is None else ncolors, important)
    info += b"\xee" * (hdr - 40)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + table + data


def rows(bpp, pixels, width):
    """Packs rows of indices (bottom row first) with 4-byte padding."""
    out = b""
    stride = (bpp * width + 31) // 32 * 4
    for row in pixels:
        bits = 0
        line = bytearray(stride)
        for i, p in enumerate(row):
            pos = i * bpp
            line[pos // 8] |= p << (8 - bpp - pos % 8)
        out += bytes(line)
    return out


grays = [g * 0x010101 for g in range(255, -1, -17)]
seeds = {
    "pal1.bmp": bmp(1, 10, 2, rows(1, [[1, 0, 1, 1, 0, 0, 1, 0, 1, 1], [0] * 10], 10), [0xFFFFFF, 0]),
    "pal1_nocount.bmp": bmp(1, 9, 1, rows(1, [[1] * 9], 9), [0, 0xFFFFFF], ncolors=0),
    "pal4.bmp": bmp(4, 5, 3, rows(4, [[1, 2, 3, 4, 5], [6, 7, 8, 9, 10], [11, 12, 13, 14, 15]], 5), grays),
    "pal8.bmp": bmp(8, 3, 2, rows(8, [[1, 2, 3], [4, 5, 6]], 3), grays + [0] * 240),
    "rgb24.bmp": bmp(24, 3, 2, bytes([0, 0, 0, 255, 255, 255, 128, 64, 32, 0, 0, 0] * 2)),
    "rgb32.bmp": bmp(32, 2, 2, bytes([0, 0, 0, 0, 255, 255, 255, 255] * 2)),
    "rle8.bmp": bmp(8, 6, 3, bytes([3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 7, 0, 0, 6, 9, 0, 1]),
                    grays + [0] * 240, compression=1),
    "rle4.bmp": bmp(4, 7, 2, bytes([5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 2, 0x77, 0, 1]), grays,
                    compression=2),
    "rle8_notable.bmp": bmp(8, 4, 1, bytes([4, 3, 0, 1]), compression=1, ncolors=0),
    "v5_pal8.bmp": bmp(8, 2, 1, rows(8, [[1, 15]], 2), grays, hdr_size=124),
    "v4_rgb24.bmp": bmp(24, 1, 1, bytes([255, 255, 255, 0]), hdr_size=108),
}

os.makedirs(sys.argv[1], exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
