#!/usr/bin/env python3
"""Writes the files the Windows check runs both builds over, beside the fuzz
seeds: hostile BMP files whose failures print messages, large and odd-width
ones, and hostile binary image files for graypack-view (*.pxl).  The bytes
are fixed: pixels come from a small generator with a fixed seed.
Usage: make_bmps.py DIR"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from imagefiles import BI_BITFIELDS, BI_RLE4, BI_RLE8, V4_HEADER, bmp, pad_row


class Noise:
    """A linear congruential generator: the same bytes on every Python."""

    def __init__(self, seed):
        self.state = seed

    def byte(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state >> 16 & 0xFF

    def bytes(self, n):
        return bytes(self.byte() for _ in range(n))


def raw_rows(bpp, width, height, noise):
    """Bottom-up rows of noise, each padded to 4 bytes with zeros."""
    data = (bpp * width + 7) // 8
    return b"".join(pad_row(noise.bytes(data), bpp, width) for _ in range(height))


grays = [g * 0x010101 for g in range(255, -1, -17)]
ramp = [g * 0x010101 for g in range(256)]
noise = Noise(20260101)
rgb_small = bytes([0, 0, 0, 255, 255, 255, 128, 64, 32, 0, 0, 0] * 2)
pal8_small = bmp(8, 3, 2, bytes([1, 2, 3, 0, 4, 5, 6, 0]), ramp)
rle8_body = bytes([3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 7, 0, 0, 6, 9])
rgb24_big = bmp(24, 1024, 300, raw_rows(24, 1024, 300, noise))


def rle8_big(width, height):
    """Encoded runs, absolute runs, deltas and line ends over a large image."""
    out = bytearray()
    for row in range(height):
        col = 0
        while col < width:
            kind = noise.byte() % 4
            n = min(width - col, 1 + noise.byte() % 40)
            if kind == 0 and n >= 3:
                out += bytes([0, n]) + noise.bytes(n) + bytes(n & 1)
            elif kind == 1 and row % 7 == 3:
                out += bytes([0, 2, n, 0])
            else:
                out += bytes([n, noise.byte()])
            col += n
        out += bytes([0, 0])
    return bytes(out + bytes([0, 1]))


files = {
    # Failures, each with its message.
    "empty.bmp": b"",
    "not_bmp.bmp": b"this is not a bitmap\n",
    "bm_only.bmp": b"BM",
    "trunc_header.bmp": pal8_small[:30],
    "trunc_palette.bmp": pal8_small[:54 + 100],
    "trunc_pixels.bmp": bmp(24, 3, 2, rgb_small)[:-5],
    "rle8_no_end.bmp": bmp(8, 6, 3, rle8_body, grays, compression=BI_RLE8),
    "hdr_size_ffffffff.bmp": bmp(24, 3, 2, rgb_small, hdr_size=0xFFFFFFFF),
    "rgb24_ncolors_ffffffff.bmp": bmp(24, 3, 2, rgb_small, ncolors=0xFFFFFFFF),
    "pal8_offset_fffffff0.bmp": bmp(8, 3, 2, bytes([1, 2, 3, 0, 4, 5, 6, 0]), ramp,
                                    offset=0xFFFFFFF0),
    "width_8193.bmp": bmp(24, 8193, 1, bytes(24580)),
    "pixels_8192x1281.bmp": bmp(24, 8192, 1281, b""),
    "height_10241.bmp": bmp(8, 1, 10241, bytes(4), ramp),
    "top_down.bmp": bmp(24, 3, -2, rgb_small),
    "depth16.bmp": bmp(16, 2, 2, bytes(8)),
    "pal1_rle.bmp": bmp(1, 8, 1, bytes(4), [0xFFFFFF, 0], compression=BI_RLE8),
    "pal4_comp1.bmp": bmp(4, 2, 1, bytes(4), grays, compression=BI_RLE8),
    "pal8_comp2.bmp": bmp(8, 2, 1, bytes(4), ramp, compression=BI_RLE4),
    "rgb24_bitfields.bmp": bmp(24, 1, 1, bytes(4), compression=BI_BITFIELDS),
    "rgb32_bitfields.bmp": bmp(32, 1, 1, bytes(4), compression=BI_BITFIELDS),
    # Converted.
    "empty_image.bmp": bmp(24, 0, 0, b""),
    "pal1_odd.bmp": bmp(1, 1017, 100, raw_rows(1, 1017, 100, noise), [0xFFFFFF, 0x000000]),
    "pal4_odd.bmp": bmp(4, 1023, 64, raw_rows(4, 1023, 64, noise), grays),
    "pal8_big.bmp": bmp(8, 1000, 600, raw_rows(8, 1000, 600, noise), ramp),
    "rgb24_1024x300.bmp": rgb24_big,
    "rgb32_v4.bmp": bmp(32, 37, 13, raw_rows(32, 37, 13, noise), hdr_size=V4_HEADER),
    "rgb24_3x10240.bmp": bmp(24, 3, 10240, raw_rows(24, 3, 10240, noise)),
    "rle8_big.bmp": bmp(8, 700, 500, rle8_big(700, 500), ramp, compression=BI_RLE8),
    "9x-name.bmp": bmp(4, 3, 1, bytes([0x12, 0x30, 0, 0]), grays),
    "rgb24_8192x40.bmp": bmp(24, 8192, 40, raw_rows(24, 8192, 40, noise)),
    "rle8_1304x90.bmp": bmp(8, 1304, 90, rle8_big(1304, 90), ramp, compression=BI_RLE8),
}
# The same large picture, cut inside its pixel rows.
files["rgb24_1024x300_cut.bmp"] = rgb24_big[:len(rgb24_big) // 2 + 7]


def pxl(width, height, rowb, mode, pixels):
    return b"PXL1" + struct.pack("<HHHB", width, height, rowb, mode) + bytes(9) + pixels


# graypack-view: one good file, then one of every refusal.
files.update({
    "view_ok.pxl": pxl(10, 2, 2, 0, bytes([0xA5, 0xC0, 0x0F, 0x40])),
    "view_short.pxl": b"PXL1\x01\x00",
    "view_magic.pxl": b"PXL2" + bytes(16),
    "view_mode.pxl": pxl(1, 1, 1, 3, b"\x00"),
    "view_rowbytes.pxl": pxl(10, 1, 1, 0, b"\x00"),
    "view_few_pixels.pxl": pxl(4, 3, 2, 2, bytes(5)),
    "view_extra.pxl": pxl(4, 1, 2, 2, bytes(3)),
})

os.makedirs(sys.argv[1], exist_ok=True)
for name, data in files.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
