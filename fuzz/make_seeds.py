#!/usr/bin/env python3
"""Writes the fuzz seed corpus: one small BMP of every kind the reader takes
(1, 4, 8, 16, 24 and 32 bits, both run-length depths, long, core and short
headers, top-down rows, bit fields with and without alpha, a carried-over
table).  Usage: make_seeds.py DIR"""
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


def core(bpp, width, height, data, palette=()):
    """The 12-byte core header: 16-bit sizes, three-byte table entries."""
    table = b"".join(struct.pack("<I", c)[:3] for c in palette)
    offset = 14 + 12 + len(table)
    info = struct.pack("<IHHHH", 12, width, height, 1, bpp)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + table + data


def short(hdr_size, bpp, width, height, data, palette=(), compression=0):
    """The 40-byte layout cut to hdr_size bytes (16 to 39)."""
    info = struct.pack("<IiiHHIIiiII", hdr_size, width, height, 1, bpp, compression, len(data),
                       2835, 2835, len(palette), 0)[:hdr_size]
    table = b"".join(struct.pack("<I", c) for c in palette)
    offset = 14 + hdr_size + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + table + data


def fields(bpp, width, height, data, masks, compression=3, hdr_size=40):
    """Bit-field pixels: the masks follow the 40 bytes, inside a longer header."""
    m = b"".join(struct.pack("<I", x) for x in masks)
    hdr = max(hdr_size, 40)
    info = struct.pack("<IiiHHIIiiII", hdr_size, width, height, 1, bpp, compression, len(data),
                       2835, 2835, 0, 0) + m
    info += b"\xee" * max(0, hdr - len(info))
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + data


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
    "core_pal1.bmp": core(1, 9, 2, rows(1, [[1, 0, 1, 1, 0, 0, 1, 0, 1], [0] * 9], 9), [0, 0xFFFFFF]),
    "core_pal4.bmp": core(4, 3, 2, rows(4, [[1, 2, 3], [4, 5, 6]], 3), grays),
    "core_pal8.bmp": core(8, 2, 1, rows(8, [[1, 15]], 2), grays + [0] * 240),
    "core_rgb24.bmp": core(24, 2, 1, bytes([0, 0, 0, 255, 255, 255, 0, 0])),
    "short16_pal8.bmp": short(16, 8, 2, 1, rows(8, [[1, 15]], 2), grays + [0] * 240),
    "short20_rle8.bmp": short(20, 8, 4, 1, bytes([4, 3, 0, 1]), grays + [0] * 240, compression=1),
    "short36_pal4.bmp": short(36, 4, 3, 1, rows(4, [[1, 2, 3]], 3), grays),
    "topdown_pal8.bmp": bmp(8, 3, -2, rows(8, [[1, 2, 3], [4, 5, 6]], 3), grays + [0] * 240),
    "topdown_rgb24.bmp": bmp(24, 1, -2, bytes([255, 255, 255, 0, 0, 0, 0, 0])),
    "rgb555.bmp": bmp(16, 3, 2, bytes([0xff, 0x7f, 0, 0x80, 0x10, 0x42, 0, 0] * 2)),
    "rgb565.bmp": fields(16, 2, 2, bytes([0xff, 0xff, 0x10, 0x84] * 2), [0xF800, 0x07E0, 0x001F]),
    "argb4444.bmp": fields(16, 2, -1, bytes([0x88, 0xf8, 0x00, 0x80]), [0x0F00, 0xF0, 0x0F, 0xF000], 6),
    "argb32_v5.bmp": fields(32, 2, 2, bytes([0, 0, 0, 0, 255, 255, 255, 128] * 2),
                            [0xFF0000, 0xFF00, 0xFF, 0xFF000000], 3, 124),
    "xrgb32_fields.bmp": fields(32, 1, 1, bytes([1, 2, 3, 4]), [0xFF0000, 0xFF00, 0xFF]),
    "rgba1010102.bmp": fields(32, 1, 1, bytes([4, 8, 0x3f, 0xff]), [0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000], 6),
}

os.makedirs(sys.argv[1], exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
