"""BMP and PNG files built byte by byte, for the scripts that write test,
fuzz and benchmark inputs (tests/make_bmps.py, fuzz/make_seeds.py,
bench/make_inputs.py, tests/fixtures/png/make_fixtures.py) and the names of
the BMP fields tests/writers/levels.py reads.  Each script puts this
directory first on its path, found from the script's own file, for example
from fuzz/:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
    from imagefiles import bmp

Nothing here depends on the time, the platform or the Python version: the
same arguments give the same bytes."""
import struct
import zlib

# ---------------------------------------------------------------- BMP

FILE_HEADER = 14   # "BM", file size, two reserved words, offset of the pixel data
CORE_HEADER = 12   # size, 16-bit width and height, planes, bits per pixel
INFO_HEADER = 40   # size, 32-bit width and height, planes, bits, compression,
#                    image size, resolution, colours used, colours important
V3_HEADER = 56     # the 40 bytes, then red, green, blue and alpha masks
V4_HEADER = 108    # ... then colour space, end points and gamma
V5_HEADER = 124    # ... then intent and profile: the longest header there is

# Compression codes.
BI_RGB = 0
BI_RLE8 = 1
BI_RLE4 = 2
BI_BITFIELDS = 3
BI_JPEG = 4
BI_PNG = 5
BI_ALPHABITFIELDS = 6
COMPRESSION_NAMES = {BI_RGB: "RGB", BI_RLE8: "RLE8", BI_RLE4: "RLE4", BI_BITFIELDS: "BITFIELDS",
                     BI_JPEG: "JPEG", BI_PNG: "PNG", BI_ALPHABITFIELDS: "ALPHABITFIELDS"}

PIXELS_PER_METRE = 2835  # 72 dpi, written across and down
FILLER = b"\xee"         # the header bytes past the fields written here


def row_stride(bpp, width):
    """Bytes of one stored row: width pixels of bpp bits, padded to 4 bytes."""
    return (bpp * width + 31) // 32 * 4


def pad_row(row, bpp, width):
    """The bytes of a row, zeros added up to the stored row's length."""
    return row + bytes(row_stride(bpp, width) - len(row))


def pack_row(indices, bpp, width):
    """Indices of bpp bits (1, 2, 4 or 8) packed from the top bit of the first byte, padded as stored."""
    line = bytearray(row_stride(bpp, width))
    for i, p in enumerate(indices):
        pos = i * bpp
        line[pos // 8] |= p << (8 - bpp - pos % 8)
    return bytes(line)


def pack_rows(bpp, rows, width):
    """Rows of indices packed by pack_row, in the order given."""
    return b"".join(pack_row(row, bpp, width) for row in rows)


def file_header(size, offset):
    """The 14-byte file header: the signature, the file's size, where the pixel data starts."""
    return b"BM" + struct.pack("<IHHI", size, 0, 0, offset)


def info_header(hdr_size, width, height, bpp, compression, image_size, ncolors, important=0):
    """The 40 bytes of the info header, its size field saying hdr_size."""
    return struct.pack("<IiiHHIIiiII", hdr_size, width, height, 1, bpp, compression, image_size,
                       PIXELS_PER_METRE, PIXELS_PER_METRE, ncolors, important)


def color_table(palette, entry_size=4):
    """Colours given as 0xRRGGBB, each as blue, green, red and a zero byte (entry_size 3: no zero)."""
    return b"".join(struct.pack("<I", c)[:entry_size] for c in palette)


def color_masks(masks):
    """Bit-field masks, 4 bytes each."""
    return b"".join(struct.pack("<I", m) for m in masks)


def bmp(bpp, width, height, data, palette=(), compression=BI_RGB, hdr_size=INFO_HEADER, ncolors=None,
        important=0, masks=(), offset=None):
    """A BMP file: file header, info header, masks, FILLER, colour table, data.

    The header's size field says hdr_size; the header is that long, but at
    least 40 bytes and 40 when hdr_size is past 124, the masks after its first
    40 bytes.  The colour count is the table's and the offset field where the
    data starts, unless ncolors or offset say otherwise."""
    length = max(hdr_size, INFO_HEADER) if hdr_size <= V5_HEADER else INFO_HEADER
    info = info_header(hdr_size, width, height, bpp, compression, len(data),
                       len(palette) if ncolors is None else ncolors, important) + color_masks(masks)
    info += FILLER * max(0, length - len(info))
    table = color_table(palette)
    start = FILE_HEADER + len(info) + len(table)
    return file_header(start + len(data), start if offset is None else offset) + info + table + data


def fields_bmp(bpp, width, height, data, masks, compression=BI_BITFIELDS, hdr_size=INFO_HEADER):
    """A bit-field BMP file: bmp with masks and no colour table."""
    return bmp(bpp, width, height, data, compression=compression, hdr_size=hdr_size, masks=masks)


def core_bmp(bpp, width, height, data, palette=()):
    """A BMP file with the 12-byte core header: 16-bit sizes, 3-byte table entries."""
    info = struct.pack("<IHHHH", CORE_HEADER, width, height, 1, bpp)
    table = color_table(palette, 3)
    start = FILE_HEADER + CORE_HEADER + len(table)
    return file_header(start + len(data), start) + info + table + data


def short_bmp(hdr_size, bpp, width, height, data, palette=(), compression=BI_RGB):
    """A BMP file whose header is the 40-byte layout cut to hdr_size bytes (16 to 39)."""
    info = info_header(hdr_size, width, height, bpp, compression, len(data), len(palette))[:hdr_size]
    table = color_table(palette)
    start = FILE_HEADER + hdr_size + len(table)
    return file_header(start + len(data), start) + info + table + data


# ---------------------------------------------------------------- PNG

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Colour types, and the samples in a pixel of each.
GRAY, TRUECOLOR, INDEXED, GRAY_ALPHA, TRUECOLOR_ALPHA = 0, 2, 3, 4, 6
CHANNELS = {GRAY: 1, TRUECOLOR: 3, INDEXED: 1, GRAY_ALPHA: 2, TRUECOLOR_ALPHA: 4}
# Adam7: first column, first row, column step, row step of each pass.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
# Filter types.
FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH = 0, 1, 2, 3, 4


def chunk(kind, data, crc=None):
    """A chunk: length, type, data and the CRC of type and data, or crc to write a wrong one."""
    crc = zlib.crc32(kind + data) if crc is None else crc
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def ihdr_chunk(width, height, depth, color, interlace=0):
    """The IHDR chunk, compression and filter method 0."""
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, interlace))


def pack_samples(samples, depth):
    """One row's samples as stored: packed from the top bit below 8 bits, big-endian at 16."""
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    if depth == 8:
        return bytes(samples)
    out = bytearray((len(samples) * depth + 7) // 8)
    for i, v in enumerate(samples):
        pos = i * depth
        out[pos // 8] |= v << (8 - depth - pos % 8)
    return bytes(out)


def paeth(a, b, c):
    """The Paeth predictor of left a, above b and above left c."""
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filter_row(kind, row, prev, bpp):
    """The row filtered with type kind against the row before it (bpp: bytes per pixel, at least 1)."""
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i] if prev else 0
        c = prev[i - bpp] if prev and i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((x - pred) & 0xFF)
    return bytes(out)


def filtered(pixels, depth, channels, first_filter):
    """Rows of sample tuples packed and filtered, the filter type going round the five from first_filter."""
    bpp = max(1, channels * depth // 8)
    out, prev = b"", None
    for y, row in enumerate(pixels):
        line = pack_samples([v for px in row for v in px], depth)
        out += filter_row((first_filter + y) % 5, line, prev, bpp)
        prev = line
    return out


def image_data(pixels, depth, color, interlace, first_filter=0):
    """The filtered rows of a picture (rows of sample tuples, top first), pass by pass when interlaced."""
    channels = CHANNELS[color]
    if not interlace:
        return filtered(pixels, depth, channels, first_filter)
    out = b""
    height = len(pixels)
    for x0, y0, dx, dy in ADAM7:
        sub = [pixels[y][x0::dx] for y in range(y0, height, dy)]
        if sub and sub[0]:
            out += filtered(sub, depth, channels, first_filter)
    return out


def unfiltered(rows):
    """Rows already packed, top row first, as image data of filter type 0."""
    return b"".join(bytes([FILTER_NONE]) + r for r in rows)


def png_file(width, height, depth, color, raw, interlace=0, before=(), after=(), level=9, splits=1):
    """A PNG file: IHDR, the chunks before, raw deflated at level into splits IDAT chunks, after, IEND."""
    z = zlib.compress(raw, level)
    step = -(-len(z) // splits)
    idat = b"".join(chunk(b"IDAT", z[i:i + step]) for i in range(0, max(len(z), 1), step))
    return (PNG_SIGNATURE + ihdr_chunk(width, height, depth, color, interlace) + b"".join(before) + idat +
            b"".join(after) + chunk(b"IEND", b""))
