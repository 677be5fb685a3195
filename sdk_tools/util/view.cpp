// graypack-view: a binary image file (the 20-byte header form) as a PGM
// picture on standard output, or with -png an 8-bit gray PNG picture (where
// the tool is built with libspng), showing what the LCD shows: level 0
// white, the darkest level black.  The header's layout flags and alignment
// say how the bytes are laid out: rows or pages, the first pixel of a byte
// in its most or least significant bits, rows or pages padded.  With
// -lcdorder the file's rows and bytes are in LCD order and are put back in
// screen order.
#include "graypack.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#if GRAYPACK_HAVE_PNG
#include <spng.h>
#endif

constexpr int Max_row_bytes = 65535;
constexpr int Max_width = 65535;

static U8 Row_in[Max_row_bytes];      // a row, or a page, as the file holds it
static U8 Row_screen[Max_row_bytes];  // the same row in screen order
static U8 Row_gray[Max_width];        // the row as PGM pixels

[[noreturn]] static void die(const char *fmt, ...) GRAYPACK_PRINTF(1, 2);

static void die(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::exit(1);
}

static U32 le16(const U8 *p) { return U32{p[0]} | U32{p[1]} << 8; }

// fseek to a position that may pass what its long holds (32 bits on
// Windows), in steps that each fit.
static bool seek_to(std::FILE *fh, std::int64_t pos)
{
    long step = pos < LONG_MAX ? static_cast<long>(pos) : LONG_MAX;
    if (std::fseek(fh, step, SEEK_SET) != 0)
        return false;
    for (pos -= step; pos > 0; pos -= step) {
        step = pos < LONG_MAX ? static_cast<long>(pos) : LONG_MAX;
        if (std::fseek(fh, step, SEEK_CUR) != 0)
            return false;
    }
    return true;
}

// The level of pixel `col` of a screen-order row of packed bytes.
static U32 level_at(const U8 *row, U32 col, const Depth_rules &rules, int lsb_first)
{
    const U32 ppb = static_cast<U32>(rules.pixels_per_byte);
    U8 byte = row[col / ppb];
    return (byte >> field_shift(rules, lsb_first, static_cast<int>(col % ppb))) & rules.mask;
}

// A row read from the file in LCD order, into screen order: the file's byte
// j holds the group of columns W - (j+1)P .. W - jP - 1, and a partial group,
// columns 0 .. W mod P - 1, comes last where the first pixel of a byte sits.
static void lcd_to_screen(const U8 *in, U8 *out, U32 width, const Depth_rules &rules, int lsb_first)
{
    const U32 ppb = static_cast<U32>(rules.pixels_per_byte), full = width / ppb, rest = width % ppb;
    const U32 nbytes = full + (rest ? 1 : 0);
    std::memset(out, 0, nbytes);
    for (U32 j = 0; j < nbytes; j++) {
        U32 start = j < full ? width - (j + 1) * ppb : 0;
        U32 n = j < full ? ppb : rest;
        for (U32 i = 0; i < n; i++) {
            U32 col = start + i;
            U32 level = (in[j] >> field_shift(rules, lsb_first, static_cast<int>(i))) & rules.mask;
            out[col / ppb] |= static_cast<U8>(level << field_shift(rules, lsb_first, static_cast<int>(col % ppb)));
        }
    }
}

// The picture's writer: a PGM header and rows as they are, or a PNG encoder
// fed row by row (libspng holds only its compression state).  A write that
// fails, whichever writer it is, fails the run.
[[noreturn]] static void fail_write()
{
    die("Error writing output!\n");
}

#if GRAYPACK_HAVE_PNG
static spng_ctx *Png_out;

static void png_check(int err)
{
    if (err != 0 && err != SPNG_EOI)
        fail_write();
}
#endif

static void begin_picture(const char *fname, U32 width, U32 height, int png)
{
    set_binary_stdout();
    if (!png) {
        std::printf("P5\n%u %u\n255\n", width, height);
        return;
    }
#if GRAYPACK_HAVE_PNG
    if (width == 0 || height == 0)
        die("%s: an image of width or height 0 has no PNG form\n", fname);
    Png_out = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!Png_out)
        png_check(SPNG_EMEM);
    spng_ihdr ihdr = {};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    png_check(spng_set_png_file(Png_out, stdout));
    png_check(spng_set_ihdr(Png_out, &ihdr));
    png_check(spng_encode_image(Png_out, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
#else
    (void)fname;
#endif
}

static void put_row(const U8 *row, U32 width, int png)
{
#if GRAYPACK_HAVE_PNG
    if (png) {
        png_check(spng_encode_row(Png_out, row, width));
        return;
    }
#else
    (void)png;
#endif
    std::fwrite(row, 1, width, stdout);
}

static void end_picture()
{
#if GRAYPACK_HAVE_PNG
    spng_ctx_free(Png_out);
    Png_out = nullptr;
#endif
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail_write();
}

int main(int argc, char **argv)
{
    int lcd_order = 0;
    int png = 0;
    int i = 1;
    for (; i < argc; i++) {
        if (std::strcmp(argv[i], "-lcdorder") == 0)
            lcd_order = 1;
        else if (std::strcmp(argv[i], "-png") == 0)
            png = 1;
        else
            break;
    }
    if (argc - i != 1 || argv[i][0] == '-')
        die("Usage: %s [-lcdorder] [-png] image.bin > image.pgm|image.png\n", argc > 0 ? argv[0] : "graypack-view");
    if (png && !GRAYPACK_HAVE_PNG)
        die("PNG support not built in\n");
    const char *fname = argv[i];

    std::FILE *fh = std::fopen(fname, "rb");
    if (!fh)
        die("%s: cannot open\n", fname);
    U8 hdr[Bin_header_size];
    if (std::fread(hdr, 1, sizeof hdr, fh) != sizeof hdr)
        die("%s: shorter than the 20-byte header\n", fname);
    if (std::memcmp(hdr, Bin_magic, sizeof Bin_magic) != 0)
        die("%s: not a graypack image file (wrong magic)\n", fname);
    const U32 width = le16(hdr + Bin_width_at), height = le16(hdr + Bin_height_at);
    const U32 rowb = le16(hdr + Bin_row_bytes_at);
    const int colmode = hdr[Bin_mode_at];
    const Depth_rules *found = nullptr;
    for (const Depth_rules &r : Depth_table) {
        if (r.bin_mode == colmode)
            found = &r;
    }
    if (!found)
        die("%s: unknown colour mode %d\n", fname, colmode);
    const Depth_rules &rules = *found;
    const Layout_rules *layout_found = layout_of_flags(hdr[Bin_flags_at]);
    if (!layout_found)
        die("%s: unknown layout flags %d\n", fname, hdr[Bin_flags_at]);
    const Layout_rules &layout = *layout_found;
    U32 align = hdr[Bin_align_at] ? hdr[Bin_align_at] : 1;
    bool align_known = false;
    for (U32 a : Align_values)
        align_known = align_known || a == align;
    if (!align_known)
        die("%s: unknown alignment %u\n", fname, align);
    if (layout.pages && rules.pixels_per_byte == 1)
        die("%s: pages at %d bits per pixel\n", fname, rules.depth);
    if (layout.pages && lcd_order)
        die("%s: pages have no LCD order\n", fname);
    const U32 need = unit_bytes(rules, layout, align, width);
    if (rowb != need)
        die("%s: %u bytes per %s do not fit width %u at %d bits per pixel (%u expected)\n", fname,
            rowb, layout.pages ? "page" : "row", width, rules.depth, need);
    const U32 units = unit_count(rules, layout, height);

    // The pixel bytes the header promises, and nothing after them.  The size
    // is the file system's, exact however large the file is.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(fname, ec);
    if (ec || std::fseek(fh, 0, SEEK_END) != 0)
        die("%s: cannot seek\n", fname);
    const long long have = static_cast<long long>(size) - Bin_header_size;
    const long long promised = static_cast<long long>(units) * rowb;
    if (have < promised)
        die("%s: %lld pixel bytes, the header promises %lld\n", fname, have, promised);
    if (have > promised)
        die("%s: %lld bytes after the pixel rows\n", fname, have - promised);

    begin_picture(fname, width, height, png);
    const U32 per_unit = unit_rows(rules, layout);
    for (U32 r = 0; r < height; r++) {
        // In LCD order the file's first row is the screen's bottom row; a
        // page is read once, for its first row.
        U32 file_unit = lcd_order ? height - 1 - r : r / per_unit;
        if (r % per_unit == 0 && (!seek_to(fh, Bin_header_size + std::int64_t{file_unit} * rowb) ||
                                  std::fread(Row_in, 1, rowb, fh) != rowb))
            die("%s: read error\n", fname);
        if (layout.pages) {
            const int shift = field_shift(rules, layout.lsb_first, static_cast<int>(r % per_unit));
            for (U32 c = 0; c < width; c++)
                Row_gray[c] = static_cast<U8>(level_gray(rules, (Row_in[c] >> shift) & rules.mask));
            put_row(Row_gray, width, png);
            continue;
        }
        const U8 *row = Row_in;
        if (lcd_order) {
            lcd_to_screen(Row_in, Row_screen, width, rules, layout.lsb_first);
            row = Row_screen;
        }
        for (U32 c = 0; c < width; c++)
            Row_gray[c] = static_cast<U8>(level_gray(rules, level_at(row, c, rules, layout.lsb_first)));
        put_row(Row_gray, width, png);
    }
    std::fclose(fh);
    end_picture();
    return 0;
}
