#!/usr/bin/env python3
"""Writes the fuzz seed corpus: one small BMP of every kind the reader takes
(1, 4, 8, 16, 24 and 32 bits, both run-length depths, long, core and short
headers, top-down rows, bit fields with and without alpha, a carried-over
table), and PNG files of every colour type and bit depth, interlaced or not,
with transparency, ancillary chunks, split image data and a few damaged.
Usage: make_seeds.py DIR [bmp|png]  (both kinds when neither is named)"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from imagefiles import (BI_ALPHABITFIELDS, BI_RLE4, BI_RLE8, CHANNELS, PNG_SIGNATURE, V4_HEADER, V5_HEADER, bmp,
                        chunk, core_bmp, fields_bmp, ihdr_chunk, image_data, pack_rows, png_file, short_bmp)


grays = [g * 0x010101 for g in range(255, -1, -17)]
seeds = {
    "pal1.bmp": bmp(1, 10, 2, pack_rows(1, [[1, 0, 1, 1, 0, 0, 1, 0, 1, 1], [0] * 10], 10), [0xFFFFFF, 0]),
    "pal1_nocount.bmp": bmp(1, 9, 1, pack_rows(1, [[1] * 9], 9), [0, 0xFFFFFF], ncolors=0),
    "pal4.bmp": bmp(4, 5, 3, pack_rows(4, [[1, 2, 3, 4, 5], [6, 7, 8, 9, 10], [11, 12, 13, 14, 15]], 5), grays),
    "pal8.bmp": bmp(8, 3, 2, pack_rows(8, [[1, 2, 3], [4, 5, 6]], 3), grays + [0] * 240),
    "rgb24.bmp": bmp(24, 3, 2, bytes([0, 0, 0, 255, 255, 255, 128, 64, 32, 0, 0, 0] * 2)),
    "rgb32.bmp": bmp(32, 2, 2, bytes([0, 0, 0, 0, 255, 255, 255, 255] * 2)),
    "rle8.bmp": bmp(8, 6, 3, bytes([3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 7, 0, 0, 6, 9, 0, 1]),
                    grays + [0] * 240, compression=BI_RLE8),
    "rle4.bmp": bmp(4, 7, 2, bytes([5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 2, 0x77, 0, 1]), grays,
                    compression=BI_RLE4),
    "rle8_notable.bmp": bmp(8, 4, 1, bytes([4, 3, 0, 1]), compression=BI_RLE8, ncolors=0),
    "v5_pal8.bmp": bmp(8, 2, 1, pack_rows(8, [[1, 15]], 2), grays, hdr_size=V5_HEADER),
    "v4_rgb24.bmp": bmp(24, 1, 1, bytes([255, 255, 255, 0]), hdr_size=V4_HEADER),
    "core_pal1.bmp": core_bmp(1, 9, 2, pack_rows(1, [[1, 0, 1, 1, 0, 0, 1, 0, 1], [0] * 9], 9), [0, 0xFFFFFF]),
    "core_pal4.bmp": core_bmp(4, 3, 2, pack_rows(4, [[1, 2, 3], [4, 5, 6]], 3), grays),
    "core_pal8.bmp": core_bmp(8, 2, 1, pack_rows(8, [[1, 15]], 2), grays + [0] * 240),
    "core_rgb24.bmp": core_bmp(24, 2, 1, bytes([0, 0, 0, 255, 255, 255, 0, 0])),
    "short16_pal8.bmp": short_bmp(16, 8, 2, 1, pack_rows(8, [[1, 15]], 2), grays + [0] * 240),
    "short20_rle8.bmp": short_bmp(20, 8, 4, 1, bytes([4, 3, 0, 1]), grays + [0] * 240, compression=BI_RLE8),
    "short36_pal4.bmp": short_bmp(36, 4, 3, 1, pack_rows(4, [[1, 2, 3]], 3), grays),
    "topdown_pal8.bmp": bmp(8, 3, -2, pack_rows(8, [[1, 2, 3], [4, 5, 6]], 3), grays + [0] * 240),
    "topdown_rgb24.bmp": bmp(24, 1, -2, bytes([255, 255, 255, 0, 0, 0, 0, 0])),
    "rgb555.bmp": bmp(16, 3, 2, bytes([0xff, 0x7f, 0, 0x80, 0x10, 0x42, 0, 0] * 2)),
    "rgb565.bmp": fields_bmp(16, 2, 2, bytes([0xff, 0xff, 0x10, 0x84] * 2), [0xF800, 0x07E0, 0x001F]),
    "argb4444.bmp": fields_bmp(16, 2, -1, bytes([0x88, 0xf8, 0x00, 0x80]), [0x0F00, 0xF0, 0x0F, 0xF000],
                               BI_ALPHABITFIELDS),
    "argb32_v5.bmp": fields_bmp(32, 2, 2, bytes([0, 0, 0, 0, 255, 255, 255, 128] * 2),
                                [0xFF0000, 0xFF00, 0xFF, 0xFF000000], hdr_size=V5_HEADER),
    "xrgb32_fields.bmp": fields_bmp(32, 1, 1, bytes([1, 2, 3, 4]), [0xFF0000, 0xFF00, 0xFF]),
    "rgba1010102.bmp": fields_bmp(32, 1, 1, bytes([4, 8, 0x3f, 0xff]), [0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000],
                                  BI_ALPHABITFIELDS),
}
# X BitMap text (bit 4 of the fifth byte from the end): as read, and turned a
# quarter, mirrored, inverted and dithered; the option bytes after the pixels.
xbm_rows = [[(x * 7 + y * 13) % 5 < 2 for x in range(17)] for y in range(3)]
seeds.update({
    "xbm_pal1.bmp": bmp(1, 17, 3, pack_rows(1, xbm_rows, 17), [0xFFFFFF, 0]) + bytes([0x10, 0, 0, 0, 0]),
    "xbm_rgb24_turned.bmp": bmp(24, 3, 2, bytes([0, 0, 0, 255, 255, 255, 128, 64, 32, 0, 0, 0] * 2)) +
                            bytes([0x15, 0, 0, 0x04, 0x02]),
})


# --- PNG ---

def pattern(width, height, depth, color, seed=0):
    """A picture whose samples cover the depth's range: gradients across
    and down, a different one for each channel."""
    top = (1 << depth) - 1
    if color == 3:
        top = min(top, 255)
    return [[tuple((x * (3 + c) + y * (5 + 2 * c) + seed) * 37 % (top + 1) for c in range(CHANNELS[color]))
             for x in range(width)] for y in range(height)]


def png(width, height, color, depth, interlace=0, before=(), after=(), pixels=None, level=9, splits=1,
        first_filter=0, options=b""):
    """A PNG file as png_file writes it, of the pixels given or pattern's,
    the filter types going round from first_filter, then the option bytes
    the fuzz target reads from the input's end."""
    if pixels is None:
        pixels = pattern(width, height, depth, color)
    return png_file(width, height, depth, color, image_data(pixels, depth, color, interlace, first_filter),
                    interlace, before, after, level, splits) + options


def plte(n, seed=0):
    return chunk(b"PLTE", bytes((i * 3 + k) * (53 + seed) % 256 for i in range(n) for k in range(3)))


def text(kind, keyword, body):
    if kind == b"tEXt":
        return chunk(kind, keyword + b"\0" + body)
    if kind == b"zTXt":
        return chunk(kind, keyword + b"\0\0" + zlib.compress(body))
    return chunk(b"iTXt", keyword + b"\0\1\0en\0Title\0" + zlib.compress(body))


def options(i):
    """Option bytes for the i-th seed: every gray rule, output depth,
    dithering method, threshold and output form comes round."""
    return bytes([i % 2, (i * 29 + 64) % 256, (i * 73) % 256, (i * 151 + 17) % 256])


png_seeds = {}
for color, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)), (6, (8, 16))):
    for depth in depths:
        pal = [plte(min(1 << depth, 256))] if color == 3 else []
        for interlace in (0, 1):
            # Interlaced: 9 by 9, so that every pass has pixels.
            w, h = (9, 9) if interlace else (7 + depth % 5, 3)
            name = "png_c%d_d%d%s.png" % (color, depth, "_i" if interlace else "")
            png_seeds[name] = png(w, h, color, depth, interlace, pal, first_filter=depth + interlace)

icc = struct.pack(">I", 200) + b"\0" * 196
ancillary = [
    chunk(b"gAMA", struct.pack(">I", 45455)),
    chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)),
    chunk(b"sBIT", bytes([5, 6, 5])),
    chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)),
    chunk(b"tIME", struct.pack(">HBBBBB", 2024, 2, 29, 23, 59, 60)),
    text(b"tEXt", b"Comment", b"a seed"),
]
grays1 = pattern(10, 4, 1, 0)
png_seeds.update({
    # Transparency of each kind it comes in: a gray sample, an RGB colour,
    # alpha for the first palette entries.
    "png_trns_gray1.png": png(10, 4, 0, 1, before=[chunk(b"tRNS", struct.pack(">H", 1))], pixels=grays1),
    "png_trns_gray8.png": png(6, 3, 0, 8, before=[chunk(b"tRNS", struct.pack(">H", 37))]),
    "png_trns_gray16_i.png": png(9, 9, 0, 16, 1, before=[chunk(b"tRNS", struct.pack(">H", 0))]),
    "png_trns_rgb8.png": png(5, 3, 2, 8, before=[chunk(b"tRNS", struct.pack(">3H", 0, 0, 0))]),
    "png_trns_rgb16.png": png(5, 3, 2, 16, before=[chunk(b"tRNS", struct.pack(">3H", 0, 5 * 37, 9 * 37))]),
    "png_trns_pal8.png": png(6, 3, 3, 8, before=[plte(256), chunk(b"tRNS", bytes([0, 128, 255, 64]))]),
    "png_trns_pal2_i.png": png(9, 9, 3, 2, 1, before=[plte(4), chunk(b"tRNS", bytes([0, 255]))]),
    # Two-colour images, which convert at depth 1 by default.
    "png_gray1_wide.png": png(1024, 2, 0, 1),
    "png_pal1_bw.png": png(16, 4, 3, 1, before=[chunk(b"PLTE", b"\0\0\0\xff\xff\xff")]),
    "png_pal1_short_plte.png": png(9, 2, 3, 1, before=[chunk(b"PLTE", b"\x80\x80\x80")],
                                   pixels=[[(0,)] * 9, [(0,)] * 9]),
    # Ancillary chunks before and after the image data.
    "png_ancillary_rgb8.png": png(4, 4, 2, 8, before=ancillary + [chunk(b"sRGB", b"\0")]),
    "png_ancillary_after.png": png(4, 2, 0, 8, after=[text(b"tEXt", b"Title", b"after"),
                                                      chunk(b"tIME", struct.pack(">HBBBBB", 2000, 1, 1, 0, 0, 0))]),
    "png_ztxt_itxt.png": png(3, 3, 4, 8, before=[text(b"zTXt", b"Comment", b"compressed " * 20),
                                                 text(b"iTXt", b"Description", "d\u00e9j\u00e0".encode())]),
    "png_iccp.png": png(3, 2, 6, 8, before=[chunk(b"iCCP", b"ICC profile\0\0" + zlib.compress(icc))]),
    "png_bkgd_hist.png": png(4, 2, 3, 4, before=[plte(16), chunk(b"bKGD", b"\3"),
                                                chunk(b"hIST", struct.pack(">16H", *range(16)))]),
    "png_bkgd_rgb16.png": png(2, 2, 2, 16, before=[chunk(b"bKGD", struct.pack(">3H", 1, 2, 3))]),
    "png_splt_offs_exif.png": png(2, 2, 6, 16, before=[
        chunk(b"sPLT", b"suggested\0\x08" + bytes([10, 20, 30, 255, 0, 1])),
        chunk(b"oFFs", struct.pack(">iiB", -4, 8, 0)),
        chunk(b"eXIf", b"MM\0*\0\0\0\x08\0\0"),
        chunk(b"prVt", b"an unknown ancillary chunk")]),
    # The image data split, empty chunks among it, stored and unfiltered.
    "png_split_idat.png": png(12, 12, 2, 8, splits=5),
    "png_stored.png": png(8, 4, 6, 8, level=0, first_filter=0, splits=2),
    "png_empty_idat.png": png(4, 4, 0, 4, before=[chunk(b"IDAT", b"")]),
    "png_one_pixel_i.png": png(1, 1, 6, 16, 1),
    "png_three_by_two_i.png": png(3, 2, 0, 2, 1),
    # At the size limits: as wide and as tall as the tool takes, and one over.
    "png_max_tall.png": png(1, 10240, 0, 1),
    "png_max_wide.png": png(8192, 2, 0, 1),
    "png_too_wide.png": png(8193, 1, 0, 1),
    "png_too_tall.png": png(1, 10241, 0, 8),
})
# Damaged files: a bad CRC on the image data and on a text chunk (the
# decoder refuses the one, drops the other), cut short in the image data, a
# bad check value at the end of the zlib stream, a critical chunk it does not
# know, no end chunk.
good = png(5, 5, 0, 8)
z = zlib.compress(image_data(pattern(5, 5, 8, 0), 8, 0, 0))
ihdr = ihdr_chunk(5, 5, 8, 0)
png_seeds.update({
    "png_bad_idat_crc.png": PNG_SIGNATURE + ihdr + chunk(b"IDAT", z, crc=0) + chunk(b"IEND", b""),
    "png_bad_text_crc.png": PNG_SIGNATURE + ihdr + chunk(b"tEXt", b"Title\0x", crc=1) + chunk(b"IDAT", z) +
                            chunk(b"IEND", b""),
    "png_cut_short.png": good[:len(good) // 2],
    "png_bad_adler.png": PNG_SIGNATURE + ihdr + chunk(b"IDAT", z[:-1] + bytes([z[-1] ^ 1])) + chunk(b"IEND", b""),
    "png_unknown_critical.png": PNG_SIGNATURE + ihdr + chunk(b"CRIT", b"") + chunk(b"IDAT", z) + chunk(b"IEND", b""),
    "png_no_iend.png": PNG_SIGNATURE + ihdr + chunk(b"IDAT", z),
    "png_xbm_turned.png": good + bytes([0x1b, 0, 0, 0, 0x02]),
})
# Option bytes after the end chunk of each whole file, so that the seeds
# between them take every output form.
for i, name in enumerate(sorted(png_seeds)):
    if png_seeds[name].endswith(chunk(b"IEND", b"")):
        png_seeds[name] += options(i)

kinds = sys.argv[2:3] or ["bmp", "png"]
if len(sys.argv) < 2 or any(k not in ("bmp", "png") for k in kinds):
    sys.exit("usage: make_seeds.py DIR [bmp|png]")
chosen = {}
if "bmp" in kinds:
    chosen.update(seeds)
if "png" in kinds:
    chosen.update(png_seeds)

os.makedirs(sys.argv[1], exist_ok=True)
for name, data in chosen.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
