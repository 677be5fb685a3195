#!/usr/bin/env python3
"""Writes the benchmark inputs that need no image editor, reproducibly:
1000 different 16 x 16 4-bit icons.  Usage: make_inputs.py DIR"""
import os
import random
import struct
import sys

out = os.path.join(sys.argv[1], "icons")
os.makedirs(out, exist_ok=True)
rng = random.Random(20261222)
for n in range(1000):
    w = h = 16
    table = b"".join(struct.pack("<I", g * 0x010101) for g in (rng.randrange(256) for _ in range(16)))
    pixels = bytes(rng.randrange(256) for _ in range(8 * h))
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    with open(os.path.join(out, "icon%04d.bmp" % n), "wb") as f:
        f.write(head + info + table + pixels)
