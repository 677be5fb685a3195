#!/usr/bin/env python3
"""Writes the benchmark inputs that need no image editor, reproducibly:
1000 different 16 x 16 4-bit icons as BMP files in DIR/icons, and the same
pictures as PNG files in DIR/icons_png.  Usage: make_inputs.py DIR

The PNG icons keep the BMP icons' form: 4-bit palette images with the same
16-entry gray table and the same indices, so that the two readers see the
same picture stored the same way, a palette lookup per pixel, and differ
only by the container (and the inflate step PNG adds)."""
import os
import random
import struct
import sys
import zlib


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_palette4(w, h, grays, rows):
    """A 4-bit palette PNG: grays are the table's entries, rows the packed
    index rows, top row first, first pixel in the high nibble."""
    ihdr = struct.pack(">IIBBBBB", w, h, 4, 3, 0, 0, 0)
    plte = b"".join(bytes((g, g, g)) for g in grays)
    idat = zlib.compress(b"".join(b"\0" + r for r in rows), 9)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"PLTE", plte) +
            png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


bmp_dir = os.path.join(sys.argv[1], "icons")
png_dir = os.path.join(sys.argv[1], "icons_png")
os.makedirs(bmp_dir, exist_ok=True)
os.makedirs(png_dir, exist_ok=True)
rng = random.Random(20261222)
for n in range(1000):
    w = h = 16
    grays = [rng.randrange(256) for _ in range(16)]
    table = b"".join(struct.pack("<I", g * 0x010101) for g in grays)
    pixels = bytes(rng.randrange(256) for _ in range(8 * h))
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    with open(os.path.join(bmp_dir, "icon%04d.bmp" % n), "wb") as f:
        f.write(head + info + table + pixels)
    # BMP rows are stored bottom row first; PNG rows top row first.
    rows = [pixels[8 * r:8 * r + 8] for r in range(h)][::-1]
    with open(os.path.join(png_dir, "icon%04d.png" % n), "wb") as f:
        f.write(png_palette4(w, h, grays, rows))
