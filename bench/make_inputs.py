#!/usr/bin/env python3
"""Writes the benchmark inputs that need no image editor, reproducibly.

make_inputs.py DIR: 1000 different 16 x 16 4-bit icons as BMP files in
DIR/icons, and the same pictures as PNG files in DIR/icons_png.

make_inputs.py --kind KIND SRC DST: the picture of SRC in another form of
BMP file, to DST (written under a temporary name, then renamed, so that an
interrupted run leaves no half file).  SRC is an uncompressed bottom-up
24-bit file for every kind but topdown, which takes any uncompressed file.
Kinds:
  rgb555   16-bit pixels, no compression: 5-5-5, the top bit clear
  rgb32    32-bit pixels, no compression, the fourth byte 0
  alpha32  the same with an alpha pattern in the fourth byte (for -alpha)
  fields32 32-bit bit fields in a 56-byte header with an alpha mask, the
           bytes from the top down red, green, blue, alpha (masks
           FF000000, 00FF0000, 0000FF00, 000000FF)
  topdown  SRC's rows stored top row first, the height negative

The PNG icons keep the BMP icons' form: 4-bit palette images with the same
16-entry gray table and the same indices, so that the two readers see the
same picture stored the same way, a palette lookup per pixel, and differ
only by the container (and the inflate step PNG adds)."""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from imagefiles import (BI_ALPHABITFIELDS, BI_BITFIELDS, BI_RGB, INDEXED, INFO_HEADER, V3_HEADER, bmp, chunk,
                        pad_row, png_file, row_stride, unfiltered)


def png_palette4(w, h, grays, rows):
    """A 4-bit palette PNG: grays are the table's entries, rows the packed
    index rows, top row first, first pixel in the high nibble."""
    plte = chunk(b"PLTE", b"".join(bytes((g, g, g)) for g in grays))
    return png_file(w, h, 4, INDEXED, unfiltered(rows), before=[plte])


def read_bmp(path):
    """The fields of an uncompressed BMP file that the kinds need, and its
    pixel rows as stored, padding and all."""
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        sys.exit("%s: not a BMP file" % path)
    offset, hdr = struct.unpack_from("<II", data, 10)
    w, h, _, bpp, comp = struct.unpack_from("<iiHHI", data, 18)
    if comp not in (BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS):
        sys.exit("%s: compressed (%d)" % (path, comp))
    row = row_stride(bpp, w)
    return data, offset, w, h, bpp, comp, row


def bgr_pixels(path):
    """The pixels of a bottom-up 24-bit file, bottom row first, unpadded:
    the blue, green and red bytes apart, and the width and height."""
    data, offset, w, h, bpp, comp, row = read_bmp(path)
    if bpp != 24 or comp != BI_RGB or h <= 0:
        sys.exit("%s: not a bottom-up uncompressed 24-bit file" % path)
    px = b"".join(data[offset + y * row:offset + y * row + 3 * w] for y in range(h))
    return px[0::3], px[1::3], px[2::3], w, h


def lanes_or(a, b):
    """a | b byte by byte (the two never set the same bit of a byte)."""
    return (int.from_bytes(a, "little") | int.from_bytes(b, "little")).to_bytes(len(a), "little")


def table(f):
    return bytes(f(v) & 0xFF for v in range(256))


def interleave(*planes):
    out = bytearray(len(planes[0]) * len(planes))
    for k, plane in enumerate(planes):
        out[k::len(planes)] = plane
    return bytes(out)


def alpha_plane(w, h):
    """An alpha value per pixel, bottom row first: every value in each row,
    the ramp shifted by three from row to row."""
    ramp = bytes(i & 0xFF for i in range(w + 256))
    return b"".join(ramp[(3 * y) % 256:(3 * y) % 256 + w] for y in range(h))


def write_bmp(dst, w, h, bpp, comp, pixels, masks=()):
    """A BMP file of unpadded rows, bottom row first (h > 0): a 40-byte
    header, or a 56-byte one when there are four masks."""
    bpr = w * bpp // 8
    rows = b"".join(pad_row(pixels[y * bpr:(y + 1) * bpr], bpp, w) for y in range(h))
    write_file(dst, bmp(bpp, w, h, rows, compression=comp, masks=masks,
                        hdr_size=V3_HEADER if len(masks) == 4 else INFO_HEADER))


def write_file(dst, data):
    tmp = dst + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, dst)


def make_kind(kind, src, dst):
    if kind == "topdown":
        data, offset, w, h, bpp, comp, row = read_bmp(src)
        if h <= 0:
            sys.exit("%s: already top-down" % src)
        rows = [data[offset + y * row:offset + (y + 1) * row] for y in range(h)]
        head = bytearray(data[:offset])
        struct.pack_into("<i", head, 22, -h)
        write_file(dst, bytes(head) + b"".join(rows[::-1]) + data[offset + h * row:])
        return
    b, g, r, w, h = bgr_pixels(src)
    if kind == "rgb555":
        lo = lanes_or(b.translate(table(lambda v: v >> 3)), g.translate(table(lambda v: (v >> 3 & 7) << 5)))
        hi = lanes_or(r.translate(table(lambda v: v >> 3 << 2)), g.translate(table(lambda v: v >> 6)))
        write_bmp(dst, w, h, 16, BI_RGB, interleave(lo, hi))
    elif kind == "rgb32":
        write_bmp(dst, w, h, 32, BI_RGB, interleave(b, g, r, bytes(len(b))))
    elif kind == "alpha32":
        write_bmp(dst, w, h, 32, BI_RGB, interleave(b, g, r, alpha_plane(w, h)))
    elif kind == "fields32":
        write_bmp(dst, w, h, 32, BI_BITFIELDS, interleave(alpha_plane(w, h), b, g, r),
                  (0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF))
    else:
        sys.exit("unknown kind: %s" % kind)


if sys.argv[1] == "--kind":
    make_kind(*sys.argv[2:5])
    sys.exit(0)

bmp_dir = os.path.join(sys.argv[1], "icons")
png_dir = os.path.join(sys.argv[1], "icons_png")
os.makedirs(bmp_dir, exist_ok=True)
os.makedirs(png_dir, exist_ok=True)
rng = random.Random(20261222)
for n in range(1000):
    w = h = 16
    grays = [rng.randrange(256) for _ in range(16)]
    pixels = bytes(rng.randrange(256) for _ in range(8 * h))
    with open(os.path.join(bmp_dir, "icon%04d.bmp" % n), "wb") as f:
        f.write(bmp(4, w, h, pixels, [g * 0x010101 for g in grays]))
    # BMP rows are stored bottom row first; PNG rows top row first.
    rows = [pixels[8 * r:8 * r + 8] for r in range(h)][::-1]
    with open(os.path.join(png_dir, "icon%04d.png" % n), "wb") as f:
        f.write(png_palette4(w, h, grays, rows))
