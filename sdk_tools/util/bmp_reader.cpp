// BMP reader: the checked reads through which every byte of a file comes,
// the BMP header and colour table, and one decoder per kind of stored pixel
// that fills a band of the raster with colour words.
#include "graypack.h"

#include <algorithm>
#include <climits>
#include <cstring>

char Bmp_filename[Bmp_filename_size];
U32 Bmp_data_offset;
U32 Bmp_hdr_size;
U32 Bmp_width;
U32 Bmp_height;
int Bmp_top_down;
int Bmp_mirror_rows;
U16 Bmp_planes;
U16 Bmp_bpp;
U32 Bmp_compression;
U32 Bmp_data_size;
U32 Bmp_hres;
U32 Bmp_vres;
U32 Bmp_ncolors;
U32 Bmp_important_colors;
U32 Bmp_palette[Bmp_palette_size];
U32 Bmp_rowbytes;
int Bmp_red_shift;
U32 Bmp_masks[Num_masks];

// Where the fields sit in the file.
constexpr std::int64_t Bmp_ofs_data_offset = 10;
constexpr U32 Bmp_ofs_compression = 30;
constexpr U32 Bmp_file_hdr_size = 14;     // 'BM', size, reserved, data offset

// Information header sizes that change the layout.
constexpr U32 Bmp_core_hdr_size = 12;        // 16-bit width and height, three-byte table entries
constexpr U32 Bmp_short_hdr_min = 16;        // 16 to 39: the 40-byte layout cut short
constexpr U32 Bmp_info_hdr_size = 40;        // the full layout; longer ones add fields after it
constexpr U32 Bmp_alpha_mask_hdr_size = 56;  // long enough to hold the alpha mask

// Compression codes.
constexpr U32 Bmp_comp_none = 0;
constexpr U32 Bmp_comp_rle8 = 1;
constexpr U32 Bmp_comp_rle4 = 2;
constexpr U32 Bmp_comp_bitfields = 3;
constexpr U32 Bmp_comp_alphabitfields = 6;

// Run-length escapes (a record whose first byte is 0).
constexpr U8 Rle_end_of_line = 0;
constexpr U8 Rle_end_of_bitmap = 1;
constexpr U8 Rle_delta = 2;

constexpr U32 Bmp_white = 0x00FFFFFF;
constexpr U32 Bmp_black = 0x00000000;

// ---------------------------------------------------------------- checked reads

// The next byte of the file; a short file stops the run.
U8 safe_fget_U8(const char *fname, std::FILE *fh)
{
    std::int64_t pos = 0;
    if (Bmp_debug_fgetc)
        pos = std::ftell(fh);
    int c = stream_getc(fh);
    if (c == EOF)
        fatal("EOF reading: %s\n", fname);
    if (Bmp_debug_fgetc && debug_fp)
        trace_fgetc(pos, c);
    return static_cast<U8>(c);
}

U16 safe_fget_U16_LH(const char *fname, std::FILE *fh)
{
    U16 x = safe_fget_U8(fname, fh);
    U16 y = safe_fget_U8(fname, fh);
    U16 v = static_cast<U16>(x | y << 8);
    if (Bmp_debug_fgetc && debug_fp)
        std::fprintf(debug_fp, "         -> 0x%04x (%d)\n", v, v);
    return v;
}

U32 safe_fget_U32_LH(const char *fname, std::FILE *fh)
{
    U32 x = safe_fget_U16_LH(fname, fh);
    U32 y = safe_fget_U16_LH(fname, fh);
    U32 v = x | y << 16;
    if (Bmp_debug_fgetc && debug_fp)
        std::fprintf(debug_fp, "         -> 0x%08x (%d)\n", v, static_cast<int>(v));
    return v;
}

// n bytes into buf, with the same end-of-file stop as a byte read.  With the
// byte trace on they are read one at a time so that every byte is traced.
void safe_fget_bytes(const char *fname, std::FILE *fh, U8 *buf, U32 n)
{
    if (Bmp_debug_fgetc) {
        for (U32 i = 0; i < n; i++)
            buf[i] = safe_fget_U8(fname, fh);
        return;
    }
    if (stream_read(buf, n, fh) != n)
        fatal("EOF reading: %s\n", fname);
}

// Positions the stream offset bytes from the start (SEEK_SET) or from where
// it is (SEEK_CUR).  Offsets come from file fields and can pass what fseek's
// long holds where long has 32 bits: a position that far lies past the end of
// any file the stream can read, so the stream is put at its end and the next
// read stops the run as a short file, as it does where the seek itself works.
void safe_fseek(const char *fname, std::FILE *fh, std::int64_t offset, int origin)
{
    std::int64_t target = offset;
    if (origin == SEEK_CUR) {
        long pos = std::ftell(fh);
        if (pos < 0)
            fatal("Cannot seek file: %s\n", fname);
        target += pos;
    }
    int failed = target <= LONG_MAX ? std::fseek(fh, static_cast<long>(target), SEEK_SET)
                                    : std::fseek(fh, 0, SEEK_END);
    if (failed)
        fatal("Cannot seek file: %s\n", fname);
}

static U32 read_field(std::FILE *fh, const char *trace_fmt)
{
    U32 v = safe_fget_U32_LH(Bmp_filename, fh);
    if (Bmp_debug_hdr && debug_fp)
        trace_field(trace_fmt, v);
    return v;
}

static U16 read_field16(std::FILE *fh, const char *trace_fmt)
{
    U16 v = safe_fget_U16_LH(Bmp_filename, fh);
    if (Bmp_debug_hdr && debug_fp)
        trace_field(trace_fmt, v);
    return v;
}

// ---------------------------------------------------------------- header

static bool is_palette_depth(U32 bpp) { return bpp == 1 || bpp == 4 || bpp == 8; }

// The height field is signed: a negative height means the rows are stored
// top row first.  The magnitude is computed unsigned, so -2^31 stays too
// tall for the size check.
static void set_height(U32 field)
{
    Bmp_height = field;
    Bmp_top_down = static_cast<std::int32_t>(field) < 0;
    if (Bmp_top_down)
        Bmp_height = 0u - field;
}

static void trace_palette_entry(U32 i)
{
    if (Bmp_debug_hdr && debug_fp)
        std::fprintf(debug_fp, "Bmp_palette[%ld] = $%8.8lx\n", static_cast<long>(i),
                     static_cast<unsigned long>(Bmp_palette[i]));
}

// Colour-table entries of four bytes (blue, green, red, reserved) from the
// current position; entries beyond n keep what the table held.
static void read_palette(std::FILE *fh, U32 n)
{
    if (n > (1u << Bmp_bpp))
        n = 1u << Bmp_bpp;
    for (U32 i = 0; i < n; i++) {
        Bmp_palette[i] = safe_fget_U32_LH(Bmp_filename, fh);
        trace_palette_entry(i);
    }
}

// The 12-byte core header: 16-bit width and height, planes and depth, no
// compression, then a full table of three-byte entries (blue, green, red)
// for 1-, 4- and 8-bit files.  Leaves the stream after the table.
static int read_core_header(std::FILE *fh)
{
    Bmp_width = read_field16(fh, "Bmp_width = $%8.8lx\n");
    Bmp_height = read_field16(fh, "Bmp_height = $%8.8lx\n");
    Bmp_planes = read_field16(fh, "Bmp_planes = $%8.8x\n");
    Bmp_bpp = read_field16(fh, "Bmp_bpp = $%8.8x\n");
    if (!is_palette_depth(Bmp_bpp) && Bmp_bpp != 24) {
        report("Unsupported color depth: %d!\n", Bmp_bpp);
        return 0;
    }
    if (Bmp_bpp == 24)
        return 1;
    for (U32 i = 0; i < (1u << Bmp_bpp); i++) {
        U32 blue = safe_fget_U8(Bmp_filename, fh);
        U32 green = safe_fget_U8(Bmp_filename, fh);
        U32 red = safe_fget_U8(Bmp_filename, fh);
        Bmp_palette[i] = red << 16 | green << 8 | blue;
        trace_palette_entry(i);
    }
    return 1;
}

// Whether mask is one run of set bits (or none).
static bool is_contiguous(U32 mask)
{
    while (mask && !(mask & 1))
        mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

// The masks of a bit-field file, from offset 54 (the stream stands there):
// red, green and blue, and alpha for code 6 or a header long enough to hold
// it.  Returns 0 when they cannot describe a pixel: a header too short to
// hold them, a mask that is not one run of bits, overlapping masks, or bits
// beyond the pixel's depth.
static int read_bit_masks(std::FILE *fh)
{
    if (Bmp_hdr_size < Bmp_info_hdr_size)
        return 0;
    Bmp_masks[Mask_red] = read_field(fh, "Bmp_red_mask = $%8.8lx\n");
    Bmp_masks[Mask_green] = read_field(fh, "Bmp_green_mask = $%8.8lx\n");
    Bmp_masks[Mask_blue] = read_field(fh, "Bmp_blue_mask = $%8.8lx\n");
    if (Bmp_compression == Bmp_comp_alphabitfields || Bmp_hdr_size >= Bmp_alpha_mask_hdr_size)
        Bmp_masks[Mask_alpha] = read_field(fh, "Bmp_alpha_mask = $%8.8lx\n");

    const U32 depth_bits = Bmp_bpp == 32 ? 0xFFFFFFFF : (1u << Bmp_bpp) - 1;
    U32 seen = 0;
    for (U32 mask : Bmp_masks) {
        if (!is_contiguous(mask) || (mask & ~depth_bits) || (mask & seen))
            return 0;
        seen |= mask;
    }
    return 1;
}

// Reads the header into the Bmp_ state and loads the colour table.  Returns 1
// for a BMP of a supported depth, 0 otherwise.  Leaves the stream where the
// pixel data of direct-colour and run-length files starts: after the colour
// table, or after the header when no table is read.
//
// The header's size field picks its layout: 12 is the core header; 16 to 39
// are short forms of the 40-byte layout, holding the fields that lie wholly
// inside them; any other size is read as the 40-byte layout, whose longer
// forms (108 and 124 bytes are common) carry fields this reader skips.
int read_bmp_header(std::FILE *fh)
{
    safe_fseek(Bmp_filename, fh, 0, SEEK_SET);
    if (safe_fget_U8(Bmp_filename, fh) != 'B') {
        if (Bmp_debug_hdr && debug_fp)
            std::fputs("Not a BMP header [B]\n", debug_fp);
        return 0;
    }
    if (safe_fget_U8(Bmp_filename, fh) != 'M') {
        if (Bmp_debug_hdr && debug_fp)
            std::fputs("Not a BMP header [M]\n", debug_fp);
        return 0;
    }

    safe_fseek(Bmp_filename, fh, Bmp_ofs_data_offset, SEEK_SET);
    Bmp_data_offset = read_field(fh, "Bmp_data_offset = $%8.8lx\n");
    Bmp_hdr_size = read_field(fh, "Bmp_hdr_size = $%8.8lx\n");
    Bmp_top_down = 0;
    Bmp_compression = Bmp_data_size = Bmp_hres = Bmp_vres = Bmp_ncolors = Bmp_important_colors = 0;
    for (U32 &mask : Bmp_masks)
        mask = 0;
    if (Bmp_hdr_size == Bmp_core_hdr_size)
        return read_core_header(fh);

    Bmp_width = read_field(fh, "Bmp_width = $%8.8lx\n");
    set_height(read_field(fh, "Bmp_height = $%8.8lx\n"));
    Bmp_planes = read_field16(fh, "Bmp_planes = $%8.8x\n");
    Bmp_bpp = read_field16(fh, "Bmp_bpp = $%8.8x\n");

    if (!is_palette_depth(Bmp_bpp) && Bmp_bpp != 16 && Bmp_bpp != 24 && Bmp_bpp != 32) {
        report("Unsupported color depth: %d!\n", Bmp_bpp);
        return 0;
    }

    // The remaining fields, in file order; a short header ends before some.
    const bool short_hdr = Bmp_hdr_size >= Bmp_short_hdr_min && Bmp_hdr_size < Bmp_info_hdr_size;
    U32 *const fields[] = {&Bmp_compression, &Bmp_data_size, &Bmp_hres,
                           &Bmp_vres, &Bmp_ncolors, &Bmp_important_colors};
    const char *const formats[] = {"Bmp_compression = $%8.8lx\n", "Bmp_data_size = $%8.8lx\n",
                                   "Bmp_hres = $%8.8lx\n", "Bmp_vres = $%8.8lx\n",
                                   "Bmp_ncolors = $%8.8lx\n", "Bmp_important_colors = $%8.8lx\n"};
    U32 field_end = Bmp_ofs_compression + 4;
    for (int k = 0; k < 6 && (!short_hdr || field_end <= Bmp_file_hdr_size + Bmp_hdr_size);
         k++, field_end += 4)
        *fields[k] = read_field(fh, formats[k]);

    // Bit-field pixels name their components by masks and start at the data
    // offset; they use no colour table.  Plain 16-bit pixels are 5-5-5.
    const bool bit_fields = Bmp_compression == Bmp_comp_bitfields || Bmp_compression == Bmp_comp_alphabitfields;
    if ((Bmp_bpp == 16 || Bmp_bpp == 32) && bit_fields) {
        if (!read_bit_masks(fh)) {
            report("Invalid bit fields!\n");
            return 0;
        }
        return 1;
    }
    if (Bmp_bpp == 16) {
        Bmp_masks[Mask_red] = 0x7C00;
        Bmp_masks[Mask_green] = 0x03E0;
        Bmp_masks[Mask_blue] = 0x001F;
        return 1;
    }

    // The colour table and the pixel data that follow the header start after
    // the header's real size.
    if (Bmp_hdr_size > Bmp_info_hdr_size || short_hdr)
        safe_fseek(Bmp_filename, fh, std::int64_t{Bmp_file_hdr_size} + Bmp_hdr_size, SEEK_SET);

    if (short_hdr && is_palette_depth(Bmp_bpp)) {
        // A short header without a colour count has a full table.
        read_palette(fh, Bmp_ncolors ? Bmp_ncolors : 1u << Bmp_bpp);
        return 1;
    }

    // A 1-bit file without a colour count is white on black whatever its own
    // table says (unless the run asks for the file's own two entries); 4-
    // and 8-bit files without counts have a full table.
    if (Bmp_ncolors == 0 && Bmp_bpp == 1) {
        if (Use_file_colors) {
            read_palette(fh, 2);
            return 1;
        }
        Bmp_palette[0] = Bmp_white;
        Bmp_palette[1] = Bmp_black;
    }
    if (Bmp_ncolors == 0 && Bmp_important_colors == 0 && Bmp_compression == 0) {
        if (Bmp_bpp == 4)
            Bmp_ncolors = 16;
        else if (Bmp_bpp == 8)
            Bmp_ncolors = 256;
    }
    if (Bmp_ncolors == 0)
        return 1;

    if (!is_palette_depth(Bmp_bpp)) {
        // Direct-colour pixels use no table: step over it to the pixel data.
        safe_fseek(Bmp_filename, fh, std::int64_t{Bmp_ncolors} * 4, SEEK_CUR);
        return 1;
    }
    read_palette(fh, Bmp_ncolors);
    return 1;
}

// ---------------------------------------------------------------- pixels

// Stores one palette-indexed pixel: portion 1 is the most significant pixel
// of the data byte.
void store_color(int row, int col, int data, int portion)
{
    int index = (data >> (8 - Bmp_bpp * portion)) & ((1 << Bmp_bpp) - 1);
    Bmp_data[row][col] = Bmp_palette[index];
    if (Bmp_debug_data && debug_fp)
        std::fprintf(debug_fp,
                     "(%d,%d) - data: 0x%02x portion: 0x%02x, color idx = 0x%02x, rgb: 0x%08x\n",
                     col, row, data, portion, index, Bmp_data[row][col]);
}

// Whether the k-th row stored in the file is raster row k: files store
// their rows bottom-up unless the header says top-down, and a picture
// mirrored top to bottom as it is read goes in the other way up.
static inline bool rows_top_first()
{
    return (Bmp_top_down != 0) != (Bmp_mirror_rows != 0);
}

// The raster row of the k-th row stored in the file.
static inline int raster_row(U32 k)
{
    return static_cast<int>(rows_top_first() ? k : Bmp_height - 1 - k);
}

// A row of 1-, 4- or 8-bit palette indices into colour words, as store_color
// stores them.  Called with a constant depth, so a loop of its own.
static inline void palette_row_at(const U8 *p, U32 *out, U32 width, int bpp)
{
    const U32 ppb = static_cast<U32>(8 / bpp);
    const U32 mask = (1u << bpp) - 1;
    for (U32 col = 0; col < width; col++) {
        int shift = 8 - bpp * static_cast<int>(col % ppb + 1);
        out[col] = Bmp_palette[(U32{p[col / ppb]} >> shift) & mask];
    }
}

static void palette_row(const U8 *p, U32 *out)
{
    if (Bmp_bpp == 1)
        palette_row_at(p, out, Bmp_width, 1);
    else if (Bmp_bpp == 4)
        palette_row_at(p, out, Bmp_width, 4);
    else
        palette_row_at(p, out, Bmp_width, 8);
}

// Bytes of one stored row of 1-, 4- or 8-bit data.  A row of width 0 still
// reads one byte: the byte is read before the width is looked at.
static U32 palette_file_row_bytes()
{
    const U32 ndata = Bmp_width ? (Bmp_width * Bmp_bpp + 7) / 8 : 1;
    return ndata > Bmp_rowbytes ? ndata : Bmp_rowbytes;
}

// A row of 1-, 4- or 8-bit data as the traced builds read it, straight from
// the file: pixel by pixel, every byte read on its own where reads are
// traced, so that each pixel's trace follows the read of its byte.
static void traced_palette_row(std::FILE *fh, int row)
{
    static U8 row_bytes[Bmp_max_side];
    const int width = static_cast<int>(Bmp_width);
    const int ppb = 8 / Bmp_bpp;
    const U32 ndata = width ? (static_cast<U32>(width) * Bmp_bpp + 7) / 8 : 1;
    const U32 nbytes = palette_file_row_bytes();
    if (!Bmp_debug_fgetc)
        safe_fget_bytes(Bmp_filename, fh, row_bytes, nbytes);
    int col = 0;
    for (U32 count = 0; count < nbytes; count++) {
        if (Bmp_debug_data && debug_fp && count < ndata)
            std::fprintf(debug_fp, "Row: %d\n", row);
        int byte = Bmp_debug_fgetc ? safe_fget_U8(Bmp_filename, fh) : row_bytes[count];
        for (int portion = 1; portion <= ppb && col < width; portion++)
            store_color(row, col++, byte, portion);
    }
}

// A row of 32-bit pixels into colour words, the fourth byte kept in bits
// 24-31, in the file's byte order as rgb24_row keeps it.
static void rgb32_row(const U8 *p, U32 *out)
{
    for (U32 col = 0; col < Bmp_width; col++, p += 4)
        out[col] = U32{p[3]} << 24 | U32{p[0]} << 16 | U32{p[1]} << 8 | p[2];
}

// How bit-field pixels become 8-bit components.  A component of w bits is
// shifted down to its top eight bits when w is 8 or more; a narrower one is
// widened by repeating its bits from the top until eight are filled, as image
// decoders do (5 bits: v << 3 | v >> 2; 4 bits: v * 17; 1 bit: v * 255).  The
// copies of v do not overlap, so the repetition is one product:
// v * (1 + 2^w + 2^2w + ...) shifted right by what the last copy overshoots.
// A zero mask gives 0.
static int Field_shift[Num_masks];
static U32 Field_mask[Num_masks];
static U32 Field_mul[Num_masks];
static int Field_down[Num_masks];
static bool Fields_alpha;   // an alpha mask: colours laid over the background
static bool Fields_narrow;  // a component of fewer than eight bits
static U32 Fields_bg[3];    // the background's red, green and blue

static void prepare_fields()
{
    for (int m = 0; m < Num_masks; m++) {
        U32 mask = Bmp_masks[m];
        int shift = 0, bits = 0;
        while (mask && !(mask >> shift & 1))
            shift++;
        while (shift + bits < 32 && (mask >> (shift + bits) & 1))
            bits++;
        if (bits > 8) {
            shift += bits - 8;
            bits = 8;
        }
        U32 mul = 0;
        int filled = 0;
        for (; bits && filled < 8; filled += bits)
            mul = mul << bits | 1;
        Field_shift[m] = shift;
        Field_mask[m] = bits ? (1u << bits) - 1 : 0;
        Field_mul[m] = mul;
        Field_down[m] = filled - 8 > 0 ? filled - 8 : 0;
    }
    Fields_alpha = Bmp_masks[Mask_alpha] != 0;
    Fields_narrow = false;
    for (int m = 0; m < Num_masks; m++)
        Fields_narrow = Fields_narrow || Field_mul[m] > 1;
    Fields_bg[0] = Background_color >> 16 & 0xff;
    Fields_bg[1] = Background_color >> 8 & 0xff;
    Fields_bg[2] = Background_color & 0xff;
}

// One row of bytes_per_pixel-byte pixels into colour words, laid out as a
// 24-bit file's (blue in bits 16-23), alpha laid over the background when
// asked; narrow says whether any component has fewer than eight bits (else
// each is a shift and a mask).  Called with constant arguments, so that each
// form is a loop of its own; the rules are copied into locals, which the
// stores cannot change, so that the compiler can vectorise it.
static inline void fields_row(const U8 *p, U32 *out, U32 width, int bytes_per_pixel, bool alpha, bool narrow)
{
    int shift[Num_masks], down[Num_masks];
    U32 mask[Num_masks], mul[Num_masks], bg[3];
    for (int m = 0; m < Num_masks; m++) {
        shift[m] = Field_shift[m];
        mask[m] = Field_mask[m];
        mul[m] = Field_mul[m];
        down[m] = Field_down[m];
    }
    for (int m = 0; m < 3; m++)
        bg[m] = Fields_bg[m];
    for (U32 col = 0; col < width; col++, p += bytes_per_pixel) {
        U32 pixel = U32{p[0]} | U32{p[1]} << 8;
        if (bytes_per_pixel == 4)
            pixel |= U32{p[2]} << 16 | U32{p[3]} << 24;
        U32 c[Num_masks];
        for (int m = 0; m < Num_masks; m++) {
            c[m] = pixel >> shift[m] & mask[m];
            if (narrow)
                c[m] = c[m] * mul[m] >> down[m];
        }
        if (alpha) {
            for (int m = Mask_red; m <= Mask_blue; m++)
                c[m] = over_background(c[m], c[Mask_alpha], bg[m]);
        }
        out[col] = c[Mask_blue] << 16 | c[Mask_green] << 8 | c[Mask_red];
    }
}

// One row of the pixels prepare_fields described.  Each combination is a
// call with constants, so a loop of its own.
static void bit_fields_row(const U8 *p, U32 *out)
{
    const bool alpha = Fields_alpha;
    if (Bmp_bpp == 16) {
        if (Fields_narrow)
            alpha ? fields_row(p, out, Bmp_width, 2, true, true) : fields_row(p, out, Bmp_width, 2, false, true);
        else
            alpha ? fields_row(p, out, Bmp_width, 2, true, false) : fields_row(p, out, Bmp_width, 2, false, false);
    } else {
        if (Fields_narrow)
            alpha ? fields_row(p, out, Bmp_width, 4, true, true) : fields_row(p, out, Bmp_width, 4, false, true);
        else
            alpha ? fields_row(p, out, Bmp_width, 4, true, false) : fields_row(p, out, Bmp_width, 4, false, false);
    }
}

// Uncompressed 32-bit pixels whose fourth byte is alpha (-alpha) are 8-8-8-8
// bit fields, read from where the header reader stopped like any 32-bit
// data.  The word holds the colour laid over the background alone, as a
// 24-bit file of the same picture would.
static void set_alpha_fields()
{
    const U32 argb[Num_masks] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    for (int m = 0; m < Num_masks; m++)
        Bmp_masks[m] = argb[m];
}

// A run-length pixel: stored only when it falls inside the image.
static void store_rle_pixel(std::int64_t row, std::int64_t col, int data, int portion)
{
    if (row >= 0 && row < std::int64_t{Bmp_height} && col < std::int64_t{Bmp_width})
        store_color(static_cast<int>(row), static_cast<int>(col), data, portion);
}

// Run-length 8-bit (code 1) and 4-bit (code 2) data from where the header
// reader stopped, up to the end-of-bitmap record.  Records that move the
// position outside the image store nothing there; the position is kept in 64
// bits, so no number of records can make it wrap back inside.
void read_simple_compressed(std::FILE *fh)
{
    const int ppb = 8 / Bmp_bpp;
    const std::int64_t width = Bmp_width;
    std::int64_t row = std::int64_t{Bmp_height} - 1;  // the file's first line is the bottom row
    std::int64_t col = 0;

    for (;;) {
        int opcode = safe_fget_U8(Bmp_filename, fh);
        int data = safe_fget_U8(Bmp_filename, fh);
        if (opcode != 0) {
            // Encoded run: opcode pixels from the one byte, portions cycling;
            // what passes the right edge is dropped.
            for (int i = 0; i < opcode && col < width; i++, col++)
                store_rle_pixel(row, col, data, i % ppb + 1);
        } else if (data == Rle_end_of_line) {
            row--;
            col = 0;
        } else if (data == Rle_end_of_bitmap) {
            return;
        } else if (data == Rle_delta) {
            col += safe_fget_U8(Bmp_filename, fh);
            row -= safe_fget_U8(Bmp_filename, fh);
        } else {
            // Absolute run: data literal pixels packed like uncompressed
            // data, every byte read even past the edge, then one padding byte
            // when the run took an odd number of bytes.
            int nbytes = (data + ppb - 1) / ppb;
            int left = data;
            for (int i = 0; i < nbytes; i++) {
                int byte = safe_fget_U8(Bmp_filename, fh);
                for (int portion = 1; portion <= ppb && left > 0 && col < width; portion++) {
                    store_rle_pixel(row, col, byte, portion);
                    col++;
                    left--;
                }
            }
            if (nbytes & 1)
                safe_fget_U8(Bmp_filename, fh);
        }
    }
}

// Run-length records address rows bottom-up only.
static void refuse_top_down_runs()
{
    if (Bmp_top_down)
        fatal("Top-down BMP cannot be compressed\n");
}

// How the current file's pixels are stored, as plan_bmp_data found.
enum PIXELS { PIXELS_PALETTE, PIXELS_RGB24, PIXELS_RGB32, PIXELS_FIELDS, PIXELS_RUNS };
static PIXELS Pixels;
static std::int64_t Data_start;  // where the stored rows start; -1: not known
static U32 File_row_bytes;       // bytes of one stored row
static bool File_holds_rows;     // the file is long enough for every row

// Checks the size limits and the compression for the depth, and works out
// how and from where the pixels are read.  Every failure stops the run.
void plan_bmp_data(std::FILE *fh)
{
    std::uint64_t databytes = (std::uint64_t{Bmp_bpp} * Bmp_width + 7) / 8;
    Bmp_rowbytes = static_cast<U32>((databytes + 3) & ~std::uint64_t{3});
    check_image_size(0);

    bool at_offset = true;  // from the data offset, else from where the header ended
    switch (Bmp_bpp) {
    case 1:
        if (Bmp_compression != Bmp_comp_none)
            fatal("1bpp does not support compression\n");
        Pixels = PIXELS_PALETTE;
        break;
    case 4:
    case 8:
        if (Bmp_compression == (Bmp_bpp == 4 ? Bmp_comp_rle4 : Bmp_comp_rle8)) {
            refuse_top_down_runs();
            Pixels = PIXELS_RUNS;
            at_offset = false;
        } else if (Bmp_compression == Bmp_comp_none) {
            Pixels = PIXELS_PALETTE;
        } else {
            fatal("%dbpp - unsupported compression: %ld\n", Bmp_bpp, static_cast<long>(Bmp_compression));
        }
        break;
    case 16:
        if (Bmp_compression != Bmp_comp_none && Bmp_compression != Bmp_comp_bitfields &&
            Bmp_compression != Bmp_comp_alphabitfields)
            fatal("16bpp - unsupported compression: %ld\n", static_cast<long>(Bmp_compression));
        Pixels = PIXELS_FIELDS;
        break;
    case 24:
        if (Bmp_compression != Bmp_comp_none)
            fatal("24bpp does not support compression\n");
        Pixels = PIXELS_RGB24;
        at_offset = false;
        break;
    default:
        if (Bmp_compression == Bmp_comp_bitfields || Bmp_compression == Bmp_comp_alphabitfields) {
            Pixels = PIXELS_FIELDS;
        } else if (Bmp_compression == Bmp_comp_none && Alpha_in_fourth_byte) {
            set_alpha_fields();
            Pixels = PIXELS_FIELDS;
            at_offset = false;
        } else if (Bmp_compression == Bmp_comp_none) {
            Pixels = PIXELS_RGB32;
            at_offset = false;
        } else {
            fatal("32bpp does not support compression\n");
        }
        break;
    }
    if (Pixels == PIXELS_FIELDS)
        prepare_fields();
    // Colour-table entries hold red in bits 16-23; the direct-colour rows
    // keep the file's blue, green, red order.
    Bmp_red_shift = Pixels == PIXELS_PALETTE || Pixels == PIXELS_RUNS ? 16 : 0;
    File_row_bytes = Pixels == PIXELS_PALETTE ? palette_file_row_bytes() : Bmp_rowbytes;
    Data_start = at_offset ? std::int64_t{Bmp_data_offset} : std::int64_t{std::ftell(fh)};
}

// The rows of a band: Bmp_height (the whole image is one band) unless the
// current file's rows can be read band by band: uncompressed rows, more of
// them than one band holds, in a file long enough for all of them, so that
// a short file still stops the run before any of its output.  The stream is
// left where plan_bmp_data left it.
U32 bmp_band_rows(std::FILE *fh)
{
    File_holds_rows = false;
    if (Bmp_debug_any || Pixels == PIXELS_RUNS || Data_start < 0)
        return Bmp_height;
    const U32 rows = band_rows(Bmp_width, File_row_bytes);
    if (Bmp_height <= rows)
        return Bmp_height;
    const long here = std::ftell(fh);
    if (here < 0 || std::fseek(fh, 0, SEEK_END) != 0)
        return Bmp_height;
    const long size = std::ftell(fh);
    if (std::fseek(fh, here, SEEK_SET) != 0)
        fatal("Cannot seek file: %s\n", Bmp_filename);
    if (size < 0 || Data_start + std::int64_t{File_row_bytes} * Bmp_height > size)
        return Bmp_height;
    File_holds_rows = true;
    return rows;
}

// Whether the current file's rows can be read in any order, a band at a
// time: every kind of file but run-length data.
int bmp_rows_either_way()
{
    return Pixels != PIXELS_RUNS;
}

// One stored row into the words of a raster row.
static void decode_row(const U8 *p, U32 *out)
{
    switch (Pixels) {
    case PIXELS_PALETTE: palette_row(p, out); break;
    case PIXELS_RGB24: rgb24_row(p, out, Bmp_width); break;
    case PIXELS_RGB32: rgb32_row(p, out); break;
    default: bit_fields_row(p, out); break;
    }
}

// The band's rows of an uncompressed file, in the order the file stores
// them (the other way up unless it is top-down), a block of at most
// Block_bytes at a time.
static void read_stored_rows(std::FILE *fh)
{
    const U32 k0 = rows_top_first() ? Band_first : Bmp_height - (Band_first + Band_count);
    if (Pixels == PIXELS_PALETTE && (Bmp_debug_fgetc != 0 || Bmp_debug_data != 0)) {
        safe_fseek(Bmp_filename, fh, Data_start + std::int64_t{k0} * File_row_bytes, SEEK_SET);
        for (U32 k = k0; k < k0 + Band_count; k++)
            traced_palette_row(fh, raster_row(k));
        return;
    }
    const U32 per_block = File_row_bytes ? Block_bytes / File_row_bytes : Band_count;
    U32 done = 0;
    do {
        const U32 n = Band_count - done < per_block ? Band_count - done : per_block;
        const U32 k = k0 + done;
        const U8 *block = read_block(fh, Data_start + std::int64_t{k} * File_row_bytes, n * File_row_bytes,
                                     File_holds_rows);
        for (U32 i = 0; i < n; i++)
            decode_row(block + std::size_t{i} * File_row_bytes, Bmp_data[raster_row(k + i)]);
        release_block();
        done += n;
    } while (done < Band_count);
}

// The band in work into the raster, as plan_bmp_data planned.  Run-length
// data is read whole, as one band, and only it can leave pixels unwritten:
// its part is filled first, black, or with -alpha the background, as pixels
// that are wholly transparent become (the background is 0xRRGGBB, which is
// how a colour-table entry holds it).  Every failure stops the run;
// returns 1.
int read_bmp_data(std::FILE *fh)
{
    if (Pixels != PIXELS_RUNS) {
        read_stored_rows(fh);
        return 1;
    }
    const U32 gap = Alpha_in_fourth_byte ? Background_color : Bmp_black;
    for (U32 row = 0; row < Bmp_height; row++) {
        if (gap == 0)
            std::memset(Bmp_data[row], 0, Bmp_width * sizeof(U32));
        else
            std::fill(Bmp_data[row], Bmp_data[row] + Bmp_width, gap);
    }
    read_simple_compressed(fh);
    return 1;
}
