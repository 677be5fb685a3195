#!/usr/bin/python3
"""The byte work behind make_table.sh: the source pictures, Pillow as a
writer, the header fields of a BMP file, the writers' own decodes to 8-bit
RGBA, the gray levels graypack must give for such a decode, and one table
row per file.

    levels.py pictures DIR
    levels.py pil-save SOURCE MODE OUT.bmp
    levels.py check GRAYPACK WORKDIR NAME WRITER FORM DECODER [KEEP_DIR]

check prints one Markdown row and exits 0 when the file converts with the
expected levels, 1 when it converts with other levels, 3 when graypack
refuses it.  With KEEP_DIR the file is copied there beside NAME.levels: the
options graypack needs, "W H D", and one hex digit per pixel, top row first.

Needs Pillow: run it with the system python3, /usr/bin/python3.
"""

import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from imagefiles import (BI_ALPHABITFIELDS, BI_BITFIELDS, BI_RGB, COMPRESSION_NAMES, CORE_HEADER, FILE_HEADER,
                        INFO_HEADER, V3_HEADER)

WIDTH, HEIGHT = 13, 7  # an odd width: rows end in half a byte and padding

# ---------------------------------------------------------------- pictures


def ramp_pixels():
    """A gray ramp, saturated colours, uneven grays and a colour gradient."""
    rows = [[(v, v, v) for v in (round(255 * i / 12) for i in range(WIDTH))]]
    rows.append([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255),
                 (255, 0, 255), (255, 255, 255), (0, 0, 0), (255, 128, 0), (128, 0, 255),
                 (0, 128, 64), (200, 30, 90), (64, 64, 200)])
    rows.append([(v, v, (v * 7) % 256) for v in (i * 19 + 7 for i in range(WIDTH))])
    for y in range(3, HEIGHT):
        rows.append([(i * 20, y * 40, 255 - i * 20) for i in range(WIDTH)])
    return rows


# Alpha for the RGBA picture: 0 and 255 first, then steps across the range.
ALPHAS = [0, 255, 1, 254, 127, 128, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204,
          221, 238, 8, 64, 192, 250]


def few_pixels():
    """Sixteen colours, for the 4-bit forms."""
    colours = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0),
               (0, 255, 255), (255, 0, 255), (128, 128, 128), (64, 64, 64), (192, 192, 192),
               (128, 0, 0), (0, 128, 0), (0, 0, 128), (200, 120, 40), (40, 120, 200)]
    return [[colours[(x + 3 * y) % 16] for x in range(WIDTH)] for y in range(HEIGHT)]


def bw_pixels():
    """Black and white: a frame, a diagonal and a checkered band."""
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            black = x in (0, WIDTH - 1) or y in (0, HEIGHT - 1) or x == 2 * y or (y == 3 and x % 2)
            row.append((0, 0, 0) if black else (255, 255, 255))
        rows.append(row)
    return rows


def write_pnm(path, rows, magic):
    h, w = len(rows), len(rows[0])
    with open(path, "wb") as f:
        if magic == "P4":
            f.write(b"P4\n%d %d\n" % (w, h))
            for row in rows:
                bits = [1 if p == (0, 0, 0) else 0 for p in row] + [0] * 7
                f.write(bytes(sum(bits[i + k] << (7 - k) for k in range(8))
                              for i in range(0, w, 8)))
        else:
            f.write(b"P6\n%d %d\n255\n" % (w, h))
            f.write(bytes(c for row in rows for p in row for c in p))


def pictures(directory):
    from PIL import Image

    def save(name, mode, rows):
        img = Image.new(mode, (WIDTH, HEIGHT))
        img.putdata([p for row in rows for p in row])
        img.save(os.path.join(directory, name))

    ramp = ramp_pixels()
    save("ramp.png", "RGB", ramp)
    alpha = [[p + (ALPHAS[(x + WIDTH * y) % len(ALPHAS)],) for x, p in enumerate(row)]
             for y, row in enumerate(ramp)]
    save("ramp_rgba.png", "RGBA", alpha)
    save("few.png", "RGB", few_pixels())
    save("bw.png", "RGB", bw_pixels())
    Image.open(os.path.join(directory, "bw.png")).convert("1").save(
        os.path.join(directory, "bw1.png"))
    write_pnm(os.path.join(directory, "ramp.ppm"), ramp, "P6")
    write_pnm(os.path.join(directory, "few.ppm"), few_pixels(), "P6")
    write_pnm(os.path.join(directory, "bw.pbm"), bw_pixels(), "P4")


def pil_save(source, mode, out):
    """Pillow as a writer.  Mode "P+t" is a palette picture with one
    transparent entry."""
    from PIL import Image
    img = Image.open(source)
    if mode in ("P", "P+t"):
        img = img.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=256)
        if mode == "P+t":
            img.info["transparency"] = 0
            img.save(out, transparency=0)
        else:
            img.save(out)
    else:
        img.convert(mode).save(out)


# ---------------------------------------------------------------- header


def header(data):
    """The fields make_table reports, read from the bytes."""
    h = {"hdr": struct.unpack_from("<I", data, 14)[0]}
    if h["hdr"] == CORE_HEADER:
        h["width"], h["height"], _, h["bpp"] = struct.unpack_from("<HHHH", data, 18)
        h["compression"] = BI_RGB
        h["ncolors"] = None
    else:
        h["width"], h["height"], _, h["bpp"], h["compression"] = struct.unpack_from("<iiHHI", data, 18)
        h["ncolors"] = struct.unpack_from("<I", data, 46)[0] if h["hdr"] >= INFO_HEADER else None
    h["top_down"] = h["height"] < 0
    h["height"] = abs(h["height"])
    h["offset"] = struct.unpack_from("<I", data, 10)[0]
    h["masks"] = None
    h["no_masks"] = False
    if h["compression"] in (BI_BITFIELDS, BI_ALPHABITFIELDS) and h["hdr"] >= INFO_HEADER:
        n = 4 if h["compression"] == BI_ALPHABITFIELDS or h["hdr"] >= V3_HEADER else 3
        h["masks"] = struct.unpack_from("<%dI" % n, data, FILE_HEADER + INFO_HEADER)
        # A 40-byte header is followed by its masks: pixel data that starts
        # right after the header leaves no room for them.
        h["no_masks"] = h["hdr"] == INFO_HEADER and h["offset"] < FILE_HEADER + INFO_HEADER + 4 * n
    return h


def mask_name(masks):
    """R5G6B5, A8R8G8B8...: the components from the top bit down."""
    named = sorted(((m, c) for m, c in zip(masks, "RGBA") if m), reverse=True)
    return "".join("%s%d" % (c, bin(m).count("1")) for m, c in named)


def describe(h):
    text = "%d B, %d bpp, %d %s" % (h["hdr"], h["bpp"], h["compression"],
                                    COMPRESSION_NAMES.get(h["compression"], "?"))
    if h["no_masks"]:
        text += " without masks (pixel data at %d)" % h["offset"]
    elif h["masks"]:
        text += " " + mask_name(h["masks"])
    if h["bpp"] <= 8 and h["ncolors"] is not None:
        text += ", %d colours" % h["ncolors"]
    return text + (", top-down" if h["top_down"] else ", bottom-up")


def fourth_bytes(data, h):
    """The fourth byte of every pixel of a 32-bit uncompressed file."""
    stride = (h["width"] * 4 + 3) & ~3
    return [data[h["offset"] + y * stride + 4 * x + 3]
            for y in range(h["height"]) for x in range(h["width"])]


# ---------------------------------------------------------------- decoders


def run(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise RuntimeError(p.stderr.decode(errors="replace").strip().splitlines()[-1:] or "failed")
    return p.stdout


def parse_pnm(data):
    """PBM, PGM, PPM or PAM, binary, as RGBA."""
    magic = data[:2]
    pos = 2
    if magic == b"P7":
        fields = {}
        while True:
            end = data.index(b"\n", pos)
            line = data[pos:end].strip()
            pos = end + 1
            if line == b"ENDHDR":
                break
            if line and not line.startswith(b"#"):
                key, value = (line.split(b" ", 1) + [b""])[:2]
                fields[key] = value.strip()
        w, h, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
        maxval = int(fields[b"MAXVAL"])
        raw = data[pos:pos + w * h * depth]
        px = [raw[i:i + depth] for i in range(0, len(raw), depth)]
        scale = lambda v: (v * 255 + maxval // 2) // maxval
        out = bytearray()
        for p in px:
            if depth in (1, 2):
                out += bytes([scale(p[0])] * 3 + [scale(p[1]) if depth == 2 else 255])
            else:
                out += bytes([scale(p[0]), scale(p[1]), scale(p[2]),
                              scale(p[3]) if depth == 4 else 255])
        return w, h, bytes(out)
    nums = []
    while len(nums) < (2 if magic == b"P4" else 3):
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        nums.append(int(data[pos:end]))
        pos = end
    pos += 1
    w, h = nums[0], nums[1]
    out = bytearray()
    if magic == b"P4":
        stride = (w + 7) // 8
        for y in range(h):
            for x in range(w):
                bit = data[pos + y * stride + x // 8] >> (7 - x % 8) & 1
                out += bytes([0, 0, 0, 255] if bit else [255, 255, 255, 255])
        return w, h, bytes(out)
    maxval = nums[2]
    if maxval > 255:
        raise RuntimeError("16-bit samples")
    depth = 1 if magic == b"P5" else 3
    raw = data[pos:pos + w * h * depth]
    scale = lambda v: (v * 255 + maxval // 2) // maxval
    for i in range(0, len(raw), depth):
        p = [scale(v) for v in raw[i:i + depth]]
        out += bytes((p * 3 if depth == 1 else p) + [255])
    return w, h, bytes(out)


def decode(decoder, path, h):
    """(width, height, RGBA bytes) as the decoder sees the file."""
    w, hh = h["width"], h["height"]
    if decoder == "ImageMagick":
        return w, hh, run(["/usr/bin/convert", path, "-depth", "8", "rgba:-"])
    if decoder == "GraphicsMagick":
        return w, hh, run(["gm", "convert", path, "-depth", "8", "rgba:-"])
    if decoder == "netpbm":
        return parse_pnm(run(["bmptopnm", path]))
    if decoder == "ffmpeg":
        return w, hh, run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo",
                           "-pix_fmt", "rgba", "-"])
    if decoder == "Pillow":
        from PIL import Image
        img = Image.open(path)
        return img.size[0], img.size[1], img.convert("RGBA").tobytes()
    raise ValueError(decoder)


DECODERS = ["ImageMagick", "GraphicsMagick", "netpbm", "ffmpeg", "Pillow"]


def field_widths(h):
    """Bits of red, green, blue and alpha of a bit-field file (plain 16-bit
    files are 5-5-5), or None for other files."""
    masks = h["masks"]
    if masks is None and h["bpp"] == 16 and h["compression"] == BI_RGB:
        masks = (0x7C00, 0x03E0, 0x001F)
    if masks is None:
        return None
    return [bin(m).count("1") for m in masks] + [0] * (4 - len(masks))


def widen(v, bits):
    """An n-bit field value as 8 bits, its bits repeated from the top."""
    out, at = 0, 8 - bits
    while at > -bits:
        out |= v << at if at >= 0 else v >> -at
        at -= bits
    return out


def rewiden(view, widths):
    """Some decoders widen fields narrower than 8 bits by a plain shift (a
    4-bit 15 becomes 240, a set 1-bit alpha 128), so that a full field does
    not decode as full.  Where every value a decoder gives for a component
    is such a shift, and one of them has the field's top bit set (bit
    repetition would have set low bits there), the values are widened again
    by repeating the field's bits.  Returns the view and the components
    changed."""
    w, h, rgba = view
    out = bytearray(rgba)
    changed = []
    for c, bits in enumerate(widths):
        if not 0 < bits < 8:
            continue
        shift = 8 - bits
        values = set(rgba[c::4])
        if any(v & ((1 << shift) - 1) for v in values) or not any(v >= 128 for v in values):
            continue
        for i in range(c, len(out), 4):
            out[i] = widen(out[i] >> shift, bits)
        changed.append("%s%d" % ("RGBA"[c], bits))
    return (w, h, bytes(out)), changed


# ---------------------------------------------------------------- levels


def expected_levels(rgba, w, h, depth, ignore_alpha=False):
    """graypack's rule: alpha over white, the mean of the three, then 16
    levels (15 is black) or, from a 1-bit file, 1 for dark."""
    levels = []
    for y in range(h):
        row = []
        for x in range(w):
            r, g, b, a = rgba[4 * (y * w + x):4 * (y * w + x) + 4]
            if ignore_alpha:
                a = 255
            r, g, b = ((c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b))
            mean = (r + g + b) // 3
            row.append((1 if mean < 128 else 0) if depth == 1 else 15 - mean // 16)
        levels.append(row)
    return levels


def unpack(out):
    """The levels of a binary output file and its header fields."""
    if len(out) < 20:
        return None
    w, h, stride = struct.unpack_from("<HHH", out, 4)
    depth = {0: 1, 2: 4}.get(out[10])
    if depth is None:
        return None
    rows = []
    for y in range(h):
        row = out[20 + y * stride:20 + (y + 1) * stride]
        if depth == 4:
            rows.append([row[x // 2] >> (4 if x % 2 == 0 else 0) & 15 for x in range(w)])
        else:
            rows.append([row[x // 8] >> (7 - x % 8) & 1 for x in range(w)])
    if len(out) != 20 + h * stride or stride != (w * depth + 7) // 8:
        return None
    return w, h, depth, rows


def graypack(exe, path, options):
    p = subprocess.run([exe, "-to_bin"] + options + [path], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    return p.returncode, p.stdout, p.stderr.decode(errors="replace").strip()


def differing(got, want):
    return sum(1 for gr, wr in zip(got, want) for g, w in zip(gr, wr) if g != w) + \
        abs(len(got) - len(want))


def inverted(got, want):
    return all(g == 1 - w for gr, wr in zip(got, want) for g, w in zip(gr, wr))


def cell(text):
    return text.replace("|", "\\|").replace("\n", " ")


def check(exe, workdir, name, writer, form, own, keep):
    path = os.path.join(workdir, name + ".bmp")
    data = open(path, "rb").read()
    h = header(data)
    depth = 1 if h["bpp"] == 1 else 4
    notes = []

    # Every decoder's view, the writer's own first; narrow fields widened
    # by a plain shift are widened again.
    widths = field_widths(h)
    views = {}
    shifted = {}
    for d in [own] + [d for d in DECODERS if d != own]:
        try:
            w, hh, rgba = decode(d, path, h)
            if len(rgba) != w * hh * 4:
                raise RuntimeError("%d bytes for %dx%d" % (len(rgba), w, hh))
            views[d] = (w, hh, rgba)
            if widths:
                views[d], changed = rewiden(views[d], widths)
                if changed:
                    shifted[d] = (changed, rgba)
        except Exception as e:  # a decoder that cannot read the file
            views[d] = "%s" % e

    def opaque(view):
        return all(view[2][i] == 255 for i in range(3, len(view[2]), 4))

    # Options: the fourth byte of an uncompressed 32-bit file is alpha when
    # it is not all zero; a 1-bit file without a colour count needs its own
    # table asked for.
    options = []
    alpha_byte = h["bpp"] == 32 and h["compression"] == BI_RGB and h["hdr"] >= 16 and \
        any(fourth_bytes(data, h))
    alpha_mask = bool(h["masks"] and len(h["masks"]) == 4 and h["masks"][3])
    if alpha_byte:
        options.append("-alpha")
    count_less_1bit = h["bpp"] == 1 and h["ncolors"] == 0

    # The reference: the writer's own decode, unless it cannot read the file
    # or drops alpha the file carries (an opaque decode where another decoder
    # sees alpha); then the first other decoder that shows it.
    carries_alpha = (alpha_byte or alpha_mask) and any(
        not isinstance(v, str) and not opaque(v) for v in views.values())
    ref = own
    if isinstance(views[own], str) or (carries_alpha and opaque(views[own])):
        why = "cannot read it (%s)" % views[own] if isinstance(views[own], str) else "drops the alpha"
        ref = next((d for d in DECODERS if d != own and not isinstance(views[d], str)
                    and not (carries_alpha and opaque(views[d]))), None)
        notes.append("%s's decode %s; compared with %s's" % (own, why, ref))
    if ref is None:
        return "| %s | %s | %s | not run | — | none | no decoder reads it |" % (
            writer, cell(form), describe(h)), 1

    w, hh, rgba = views[ref]
    want = expected_levels(rgba, w, hh, depth)
    for d, (changed, as_decoded) in shifted.items():
        full = ", ".join("%s %d as %d" % (c, (1 << int(c[1:])) - 1,
                                          ((1 << int(c[1:])) - 1) << (8 - int(c[1:])))
                         for c in changed)
        note = "%s widens by a plain shift (%s, not 255): its values widened again by bit " \
            "repetition" % (d, full)
        if d == ref:
            note += " (the values as decoded give other levels at %d pixels)" % differing(
                expected_levels(as_decoded, w, hh, depth), want)
        notes.append(note)
    for d in DECODERS:
        if d == ref or (d == own and ref != own):
            continue
        if isinstance(views[d], str):
            notes.append("%s cannot read it" % d)
            continue
        other = expected_levels(views[d][2], views[d][0], views[d][1], depth)
        if views[d][:2] != (w, hh):
            notes.append("%s decodes %dx%d" % (d, views[d][0], views[d][1]))
        elif carries_alpha and opaque(views[d]) and not opaque(views[ref]):
            notes.append("%s drops the alpha" % d)
        elif other != want:
            notes.append("%s's levels differ at %d pixels" % (d, differing(other, want)))

    def attempt(opts):
        status, out, err = graypack(exe, path, opts)
        got = unpack(out) if status == 0 else None
        return status, err, got

    if count_less_1bit:
        status, err, got = attempt([])
        if status == 0 and got and got[3] != want:
            if inverted(got[3], want):
                notes.append("without -file_colors: inverted (its table is black first)")
            else:
                notes.append("without -file_colors: %d pixels differ" % differing(got[3], want))
        elif status == 0 and got:
            notes.append("without -file_colors: same levels (its table is white first)")
        options.append("-file_colors")

    status, err, got = attempt(options)
    gp_cell = ("ok" if not err else "ok, stderr: " + err) if status == 0 else \
        "status %d: %s" % (status, err)
    if options:
        gp_cell += " (" + " ".join(options) + ")"

    if status != 0:
        levels_cell, rc = "—", 3
    elif got is None:
        levels_cell, rc = "DIFFER: output not a well-formed binary file", 1
    elif (got[0], got[1], got[2]) != (w, hh, depth):
        levels_cell, rc = "DIFFER: %dx%d at %d bits, expected %dx%d at %d" % (
            got[0], got[1], got[2], w, hh, depth), 1
    elif got[3] != want:
        levels_cell, rc = "DIFFER at %d of %d pixels" % (differing(got[3], want), w * hh), 1
    else:
        levels_cell, rc = "match (%d-bit)" % depth, 0

    # Without -alpha the fourth byte is ignored: the colour alone.
    if alpha_byte and status == 0:
        s2, e2, g2 = attempt([o for o in options if o != "-alpha"])
        plain = expected_levels(rgba, w, hh, depth, ignore_alpha=True)
        if s2 != 0 or not g2 or g2[3] != plain:
            notes.append("without -alpha: NOT the colour alone")
            rc = 1
        else:
            notes.append("without -alpha: the colour alone, as expected")

    if keep and rc == 0:
        shutil.copy(path, os.path.join(keep, name + ".bmp"))
        with open(os.path.join(keep, name + ".levels"), "w") as f:
            f.write(" ".join(options) + "\n%d %d %d\n" % (w, hh, depth))
            for row in want:
                f.write("".join("%x" % v for v in row) + "\n")

    decode_cell = ref if ref == own else "%s (not %s)" % (ref, own)
    return "| %s | %s | %s | %s | %s | %s | %s |" % (
        writer, cell(form), describe(h), cell(gp_cell), levels_cell, decode_cell,
        cell("; ".join(notes))), rc


def main(argv):
    if len(argv) >= 2 and argv[0] == "pictures":
        pictures(argv[1])
        return 0
    if len(argv) == 4 and argv[0] == "pil-save":
        pil_save(argv[1], argv[2], argv[3])
        return 0
    if len(argv) in (7, 8) and argv[0] == "check":
        row, rc = check(*argv[1:7], argv[7] if len(argv) == 8 else None)
        print(row)
        return rc
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
