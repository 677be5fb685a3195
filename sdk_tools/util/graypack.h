// graypack: the converter's shared types and tables, then each file's
// functions and module-level state, grouped by the file that owns them.
//
// One image at a time passes through the stages below, a band of rows at a
// time; each stage reads the state the previous one left and overwrites it
// for the next band or image.
#pragma once

#include <cstdint>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

// printf-format checking where the compiler has it (MinGW's stdio keeps its
// own format family).
#if defined(__MINGW_PRINTF_FORMAT)
#define GRAYPACK_PRINTF(fmt, first) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, first)))
#elif defined(__GNUC__) || defined(__clang__)
#define GRAYPACK_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define GRAYPACK_PRINTF(fmt, first)
#endif

// ------------------------------------------------------------ this header
// Types, limits, the depth table, the binary layout, the build's switches
// and the small helpers every stage shares.
typedef std::uint8_t U8;
typedef std::uint16_t U16;
typedef std::uint32_t U32;

enum OUTFMT { OUTFMT_C_SRC = 0, OUTFMT_BIN = 1, OUTFMT_XBM = 2, NUM_OUT_FORMATS = 3 };

// Capacity of the raster: the largest image the tool converts.  Rows of up
// to Bmp_max_width pixels, up to Bmp_max_height of them, and no more pixels
// in all than the raster's 1024 x 10240 words, whatever the image's shape.
constexpr int Bmp_max_width = 8192;
constexpr int Bmp_max_height = 10240;
constexpr int Bmp_max_pixels = 1024 * Bmp_max_height;
// The longest row a file may store: a picture turned a quarter (-rotate 90
// or 270) becomes as tall as the file is wide.
constexpr int Bmp_max_side = Bmp_max_width > Bmp_max_height ? Bmp_max_width : Bmp_max_height;

constexpr int Bmp_filename_size = 1024;  // characters, terminator included
constexpr int Bmp_id_size = 100;         // at most 99 identifier characters
constexpr int Bmp_palette_size = 256;

// The output depths and what each means on the device, for the gray
// conversion, the packers, the C text, the binary header and the viewer
// alike.  A pixel's level is mask - (average >> level_shift), 0 the
// lightest, except that where a threshold decides (depth 1) it is 1 below
// the threshold and 0 from it up; level L stands for the gray
// 255 - L * step.  Inversion is an exclusive or with the mask.
struct Depth_rules {
    int depth;             // bits per pixel
    int pixels_per_byte;   // the first where the layout puts it (Layout_table)
    U32 mask;              // the darkest level
    int by_threshold;      // 1: two levels, split at the threshold
    int level_shift;
    int step;              // 255 / mask
    const char *color_mode;  // its name in IMAGE definitions
    int bin_mode;          // its number in the binary header
    int dithers;           // 1: -dither applies; 0: every gray is a level of its own
};
inline constexpr Depth_rules Depth_table[] = {  // one table for every file, so that a row is its place in it
    {1, 8, 1, 1, 7, 255, "COLOR_MODE_MONO", 0, 1},
    {2, 4, 3, 0, 6, 85, "COLOR_MODE_GRAY4", 1, 1},
    {4, 2, 15, 0, 4, 17, "COLOR_MODE_GRAY16", 2, 1},
    {8, 1, 255, 0, 0, 1, "COLOR_MODE_GRAY256", 3, 0},
};
// The rules of a depth of the table (the option parser lets no other
// through; the first row stands for anything else).
constexpr const Depth_rules &depth_rules(int depth)
{
    for (const Depth_rules &rules : Depth_table) {
        if (rules.depth == depth)
            return rules;
    }
    return Depth_table[0];
}
constexpr int Depth_rows = sizeof Depth_table / sizeof Depth_table[0];
// A depth's place in the table.
constexpr int depth_row(const Depth_rules &rules)
{
    return static_cast<int>(&rules - Depth_table);
}
// Bytes of a packed row of the given width, before any padding.
constexpr U32 packed_row_bytes(const Depth_rules &rules, U32 width)
{
    return (width + static_cast<U32>(rules.pixels_per_byte) - 1) / static_cast<U32>(rules.pixels_per_byte);
}
// The gray that a level stands for.
constexpr int level_gray(const Depth_rules &rules, U32 level)
{
    return 255 - static_cast<int>(level) * rules.step;
}

// The layouts of the packed bytes, for the packers, the C text, the binary
// header and the viewer alike.  Rows: a row of ceil(W / P) bytes per image
// row, top row first, the leftmost pixel the first of its byte.  Pages:
// the picture cut into pages of P rows (P = pixels per byte of the depth),
// top page first; a page is W bytes, one per column from the left, the
// column's top pixel the first of its byte, and the bits below the last row
// are 0.  The first pixel of a byte takes its most significant bits (the
// field of `depth` bits at the top) or its least significant ones; the
// others follow it field by field, each level's bits kept whole.  Either
// kind of unit, a row or a page, is padded with 0 bytes to a multiple of
// the alignment.  Byte 11 of the binary header holds the layout's flags.
constexpr U8 Bin_flag_pages = 1;      // pages, not rows
constexpr U8 Bin_flag_lsb_first = 2;  // the first pixel in the least significant bits
struct Layout_rules {
    const char *name;  // its word for -layout
    int pages;         // 0: rows; 1: pages
    int lsb_first;     // 1: the first pixel of a byte in its least significant bits
    U8 bin_flags;      // byte 11 of the binary header
};
inline constexpr Layout_rules Layout_table[] = {  // the first row is the layout of a run without options
    {"rows", 0, 0, 0},
    {"rows", 0, 1, Bin_flag_lsb_first},
    {"pages", 1, 1, Bin_flag_pages | Bin_flag_lsb_first},
    {"pages", 1, 0, Bin_flag_pages},
};
constexpr int Layout_rows = sizeof Layout_table / sizeof Layout_table[0];
// The row of rows or pages with the first pixel where lsb_first says.
constexpr const Layout_rules &layout_rules(int pages, int lsb_first)
{
    for (const Layout_rules &layout : Layout_table) {
        if (layout.pages == pages && layout.lsb_first == lsb_first)
            return layout;
    }
    return Layout_table[0];
}
// The row of a binary header's flags; nullptr for flags no row has.
constexpr const Layout_rules *layout_of_flags(U32 flags)
{
    for (const Layout_rules &layout : Layout_table) {
        if (layout.bin_flags == flags)
            return &layout;
    }
    return nullptr;
}
// The alignments a row or page may have, in bytes.
constexpr U32 Align_values[] = {1, 2, 4, 8};
constexpr U32 Max_align = 8;
// Image rows in one unit: 1 for rows, P for pages.
constexpr U32 unit_rows(const Depth_rules &rules, const Layout_rules &layout)
{
    return layout.pages ? static_cast<U32>(rules.pixels_per_byte) : 1;
}
// Bytes of one unit, a row or a page, of the given width, padding included.
constexpr U32 unit_bytes(const Depth_rules &rules, const Layout_rules &layout, U32 align, U32 width)
{
    const U32 n = layout.pages ? width : packed_row_bytes(rules, width);
    return (n + align - 1) / align * align;
}
// Units of an image of the given height.
constexpr U32 unit_count(const Depth_rules &rules, const Layout_rules &layout, U32 height)
{
    return (height + unit_rows(rules, layout) - 1) / unit_rows(rules, layout);
}
// Where the field of the i-th pixel of a byte starts, from bit 0.
constexpr int field_shift(const Depth_rules &rules, int lsb_first, int i)
{
    return lsb_first ? rules.depth * i : 8 - rules.depth * (i + 1);
}

// Binary image file: a 20-byte header, then the packed rows.  Fields are
// little-endian; the bytes no field names are 0.
//
//   offset size field
//        0    4 magic "PXL1"
//        4    2 width
//        6    2 height
//        8    2 bytes per row
//       10    1 colour mode (bin_mode of the depth)
//       11    1 layout flags (bin_flags of the layout)
//       12    1 alignment of a row or page in bytes, 0 for 1
//       13    7 reserved
// For pages the bytes-per-row field holds the bytes of a page.
constexpr U8 Bin_magic[4] = {'P', 'X', 'L', '1'};
constexpr int Bin_header_size = 20;
constexpr int Bin_width_at = 4;
constexpr int Bin_height_at = 6;
constexpr int Bin_row_bytes_at = 8;
constexpr int Bin_mode_at = 10;
constexpr int Bin_flags_at = 11;
constexpr int Bin_align_at = 12;

// Diagnostic switches, fixed when the tool is built.  A switch that is off is
// a constant 0, so its traces compile away.
#ifndef GRAYPACK_DEBUG_HDR
#define GRAYPACK_DEBUG_HDR 0
#endif
#ifndef GRAYPACK_DEBUG_DUMP
#define GRAYPACK_DEBUG_DUMP 0
#endif
#ifndef GRAYPACK_DEBUG_FGETC
#define GRAYPACK_DEBUG_FGETC 0
#endif
#ifndef GRAYPACK_DEBUG_DATA
#define GRAYPACK_DEBUG_DATA 0
#endif
#ifndef GRAYPACK_DEBUG_DITHER
#define GRAYPACK_DEBUG_DITHER 0
#endif
constexpr int Bmp_debug_hdr = GRAYPACK_DEBUG_HDR;
constexpr int Bmp_debug_dump = GRAYPACK_DEBUG_DUMP;
constexpr int Bmp_debug_fgetc = GRAYPACK_DEBUG_FGETC;
constexpr int Bmp_debug_data = GRAYPACK_DEBUG_DATA;
constexpr int Bmp_debug_dither = GRAYPACK_DEBUG_DITHER;
constexpr int Bmp_debug_any = GRAYPACK_DEBUG_HDR + GRAYPACK_DEBUG_DUMP + GRAYPACK_DEBUG_FGETC +
                                  GRAYPACK_DEBUG_DATA + GRAYPACK_DEBUG_DITHER > 0;

// Stream primitives of the hot loops.  Where the C library has them, the
// unlocked forms take no lock per call (the tool is single-threaded); the
// plain forms are the standard library's own.
#ifndef GRAYPACK_HAVE_GETC_UNLOCKED
#define GRAYPACK_HAVE_GETC_UNLOCKED 0
#endif
#ifndef GRAYPACK_HAVE_FREAD_UNLOCKED
#define GRAYPACK_HAVE_FREAD_UNLOCKED 0
#endif
inline int stream_getc(std::FILE *fh)
{
#if GRAYPACK_HAVE_GETC_UNLOCKED
    return getc_unlocked(fh);
#else
    return std::getc(fh);
#endif
}
inline void stream_putc(int c, std::FILE *fh)
{
#if GRAYPACK_HAVE_GETC_UNLOCKED
    putc_unlocked(c, fh);
#else
    std::putc(c, fh);
#endif
}
inline std::size_t stream_read(void *buf, std::size_t n, std::FILE *fh)
{
#if GRAYPACK_HAVE_FREAD_UNLOCKED
    return fread_unlocked(buf, 1, n, fh);
#else
    return std::fread(buf, 1, n, fh);
#endif
}
inline void stream_write(const void *buf, std::size_t n, std::FILE *fh)
{
#if GRAYPACK_HAVE_FREAD_UNLOCKED
    fwrite_unlocked(buf, 1, n, fh);
#else
    std::fwrite(buf, 1, n, fh);
#endif
}

// Standard output carries bytes, not text: a Windows build writes the same
// bytes as any other, LF line ends included.
inline void set_binary_stdout()
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// One colour component laid over the background's: a of 255 is opaque.
// (c * a + bg * (255 - a) + 127) / 255, the division done as shifts and adds,
// exact for every sum up to 65535 (the largest is 65152); every step fits 16
// bits, so the compiler can vectorise it in 16-bit lanes.
inline U32 over_background(U32 c, U32 a, U32 bg)
{
    U16 sum = static_cast<U16>(c * a + bg * (255 - a) + 127);
    return static_cast<U16>(sum + 1 + (sum >> 8)) >> 8;
}

// How a colour becomes gray (-gray): the plain average of its three
// components, or its luma, the components weighed as the eye sees them.
enum GRAY { GRAY_AVERAGE, GRAY_LUMA };

// The average of the three colour components, rounded down; the fourth byte
// carries no gray.  sum / 3 is the high half of sum * 21846 for every sum up
// to 765 (the error, sum / 98304, stays below a third), so that every step
// fits 16 bits and the compiler can vectorise it in 16-bit lanes.
inline U32 gray_average(U32 argb)
{
    U16 sum = static_cast<U16>(((argb >> 16) & 0xff) + ((argb >> 8) & 0xff) + (argb & 0xff));
    return static_cast<U16>((U32{sum} * 21846u) >> 16);
}

// The luma of a colour word, (299 R + 587 G + 114 B + 500) / 1000 in
// integers: red in the bits from red_shift (0 or 16), blue at the other end
// (16 - red_shift), green in bits 8-15; the fourth byte carries no gray.
inline U32 gray_luma(U32 word, int red_shift)
{
    const U32 r = (word >> red_shift) & 0xff;
    const U32 g = (word >> 8) & 0xff;
    const U32 b = (word >> (16 - red_shift)) & 0xff;
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

// The gray value, 0..255, of a colour word by the rule of -gray.
inline U32 gray_value(U32 word, GRAY gray, int red_shift)
{
    return gray == GRAY_LUMA ? gray_luma(word, red_shift) : gray_average(word);
}

// The level of an average on its own: by the threshold, dark below it, else
// its top bits inverted so that dark is large.
inline U32 gray_level(U32 average, const Depth_rules &rules, U32 threshold)
{
    if (rules.by_threshold)
        return average < threshold;
    return rules.mask - (average >> rules.level_shift);
}

// The level of a value c (0..255) in the dithering methods: by the
// threshold, light from it up, else the level whose gray is nearest, a tie
// going to the lighter (the step is odd, so no value lies halfway).
inline U32 dither_level(U32 c, const Depth_rules &rules, U32 threshold)
{
    if (rules.by_threshold)
        return c < threshold;
    return (255 - c + static_cast<U32>(rules.step / 2)) / static_cast<U32>(rules.step);
}

inline int clamp_value(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Whether the tool reads PNG files: built with libspng.
#ifndef GRAYPACK_HAVE_PNG
#define GRAYPACK_HAVE_PNG 0
#endif

// ------------------------------------------------------------ driver.cpp
// The run: its options, the band loop, and the stop of a failed run.
extern OUTFMT Output_format;
extern int Want_image_struct;
extern int Invert_colors;
extern int Output_depth;  // 1, 2, 4 or 8; 0: 1 for 1-bit files, else 4
extern int Threshold;     // at depth 1, averages from here up are light
constexpr int Default_threshold = 128;
enum DITHER { DITHER_NONE, DITHER_FLOYD, DITHER_ATKINSON, DITHER_BAYER };
extern DITHER Dither_method;
extern GRAY Gray_method;
extern int Id_basename;           // identifiers from the name after its directories
extern int Id_stem;               // ... and without its last extension
extern const char *Id_prefix;     // put in front of every identifier
extern const char *Table_prefix;  // put in front of the names of the -array tables
extern int Alpha_in_fourth_byte;  // 32-bit uncompressed pixels carry alpha in their fourth byte,
                                  // and run-length gaps are transparent
extern int Use_file_colors;       // a 1-bit file without a colour count uses its own table
extern U32 Background_color;      // what alpha is laid over, 0xRRGGBB
constexpr U32 Default_background = 0x00FFFFFF;
extern int Named_errors;  // messages about an input file start with its name
extern int Layout_row;    // the run's row of Layout_table
extern U32 Align_bytes;   // each packed row or page a multiple of these bytes
// -attribute: written after the ']' of every bits array, in its definition
// and its declaration; "" writes none.
extern const char *Bits_attribute;
constexpr std::size_t Attribute_max = 99;  // characters
extern int Lvgl_version;  // -lvgl: 8 or 9, the descriptors of that version; 0: none
extern int Lvgl_alpha;    // -lvgl_alpha: the alpha formats instead of the indexed and gray ones
extern int Rotation;      // -rotate: 0, 90, 180 or 270 degrees clockwise
extern int Flip_h;        // -flip h: mirrored left to right, after the rotation
extern int Flip_v;        // -flip v: mirrored top to bottom, after the rotation

void reset_options();
// A stop of the run with status 1.  fatal's message is about the input file
// in work, if any (-named_errors puts its name in front); fatal_unnamed's
// names its file itself or is about the run's output.
[[noreturn]] void fatal(const char *fmt, ...) GRAYPACK_PRINTF(1, 2);
[[noreturn]] void fatal_unnamed(const char *fmt, ...) GRAYPACK_PRINTF(1, 2);
// A message about the input file in work that does not stop the run.
void report(const char *fmt, ...) GRAYPACK_PRINTF(1, 2);
[[noreturn]] void write_failed();
[[noreturn]] void run_graypack(int argc, char **argv);
void convert_image(std::FILE *fh_in, std::FILE *fh_out, const char *bmp_id, int lcd_order);
// convert_image for a caller that goes on after a failure: a stop returns
// here with status 1 and its message in Stop_message, instead of writing the
// message and ending the process; the caller keeps (and closes) its input.
int convert_image_caught(std::FILE *fh_in, std::FILE *fh_out, const char *bmp_id, int lcd_order);
constexpr int Stop_message_size = 4096;
extern char Stop_message[Stop_message_size];

// ------------------------------------------------------------ raster.cpp
// The raster, by rows: row 0 is the top row.  Holds colour words after
// decoding and gray levels after conversion.  An image passes through it a
// band of rows at a time (a small one, or one the reader cannot stream, as
// one band): while a band is in work its rows lie at the image's width from
// the raster's start, so that any image within the size limits fits.
extern U32 *Bmp_data[Bmp_max_height];
extern U32 Band_first;  // the band in work: its first row
extern U32 Band_count;  // and its number of rows
void check_image_size(int png);
int turns_whole(int rows_either_way);
int mirrors_rows();
int scatters_bands(U32 band_rows);
void begin_scatter_band(U32 first, U32 count);
void scatter_band();
void end_scatter();
void mirror_band();
void orient_picture();
void begin_band(U32 first, U32 count);
void restore_raster_layout();
U32 band_rows(U32 width, U32 file_row_bytes);
// File bytes of a band: at most Block_bytes at once, mapped where the
// system maps files, else read into a buffer.
constexpr U32 Block_bytes = 1 << 18;
const U8 *read_block(std::FILE *fh, std::int64_t at, U32 n, int may_map);
void release_block();

// ------------------------------------------------------------ kernels.cpp
// The pixel loops that have a vector form (SSSE3 on x86), each beside its
// plain twin; the processor is tested once, at start.  With the environment
// variable GRAYPACK_PLAIN_KERNELS=1, or without a vector form, the plain
// loops run.
int vector_kernels_available();
void use_vector_kernels(int on);  // 0: the plain loops; 1: the vector loops where available
void rgb24_row(const U8 *p, U32 *out, U32 width);
void gray_row(U32 *words, U32 width, const int *offsets, const Depth_rules &rules, U32 threshold, U32 invert,
              GRAY gray, int red_shift);
void pack_bytes(const U32 *levels, U8 *out, U32 n, const Depth_rules &rules, int lsb_first);
int pack_byte(const U32 *levels, int n, const Depth_rules &rules, int lsb_first);
void pack_page_row(const U32 *levels, U8 *out, U32 n, const Depth_rules &rules, int shift, int first);
constexpr int Hex_line_items = 8;
constexpr int Hex_item_len = 6;                            // "0xHH, "
constexpr int Hex_line_len = 2 + Hex_line_items * Hex_item_len;  // tab, items, newline
// "0x%2.2x, " for every byte value, each in an 8-byte slot so that one
// 8-byte copy puts an item in place (the two bytes after it are overwritten
// by what follows).
struct Hex_item_table {
    char item[256][8];
};

constexpr Hex_item_table make_hex_items()
{
    Hex_item_table t{};
    const char hex[] = "0123456789abcdef";
    for (int v = 0; v < 256; v++) {
        char *item = t.item[v];
        item[0] = '0';
        item[1] = 'x';
        item[2] = hex[v >> 4];
        item[3] = hex[v & 0xf];
        item[4] = ',';
        item[5] = ' ';
    }
    return t;
}

inline constexpr Hex_item_table Hex_items = make_hex_items();
void hex_line(char *line, const U8 *bytes);

// ------------------------------------------------------------ bmp_reader.cpp
// Checked reads, the BMP header and colour table, the BMP pixel decoders.
// Header fields of the current file.  A PNG file sets the name, the width,
// the height and, in Bmp_bpp, its bit depth per sample (1 only for a
// two-colour gray or palette image, which converts to depth 1 by default).
extern char Bmp_filename[Bmp_filename_size];
extern U32 Bmp_data_offset;
extern U32 Bmp_hdr_size;
extern U32 Bmp_width;
extern U32 Bmp_height;   // rows, whichever way they are stored
extern int Bmp_top_down; // the height field was negative: the top row comes first
extern int Bmp_mirror_rows;  // set for each image: uncompressed rows go in upside down (-flip v)
extern U16 Bmp_planes;
extern U16 Bmp_bpp;
extern U32 Bmp_compression;
extern U32 Bmp_data_size;
extern U32 Bmp_hres;
extern U32 Bmp_vres;
extern U32 Bmp_ncolors;
extern U32 Bmp_important_colors;
extern U32 Bmp_palette[Bmp_palette_size];  // kept from one image to the next
extern U32 Bmp_rowbytes;
// Where red sits in the current image's colour words: 16 in colour-table
// entries (BMP palette and run-length files), 0 in every other kind, whose
// words keep a 24-bit file's byte order (blue in bits 16-23).  The average
// does not care; luma does.
extern int Bmp_red_shift;
// Bit-field pixels (16 and 32 bits): where each component sits in a pixel.
enum { Mask_red, Mask_green, Mask_blue, Mask_alpha, Num_masks };
extern U32 Bmp_masks[Num_masks];

U8 safe_fget_U8(const char *fname, std::FILE *fh);
U16 safe_fget_U16_LH(const char *fname, std::FILE *fh);
U32 safe_fget_U32_LH(const char *fname, std::FILE *fh);
void safe_fget_bytes(const char *fname, std::FILE *fh, U8 *buf, U32 n);
void safe_fseek(const char *fname, std::FILE *fh, std::int64_t offset, int origin);
int read_bmp_header(std::FILE *fh);
void plan_bmp_data(std::FILE *fh);
U32 bmp_band_rows(std::FILE *fh);
int bmp_rows_either_way();
int read_bmp_data(std::FILE *fh);
void store_color(int row, int col, int data, int portion);
void read_simple_compressed(std::FILE *fh);

// ------------------------------------------------------------ png_reader.cpp
// Files that start with the PNG signature, read through libspng where the
// tool is built with it.
constexpr int Png_input_built = GRAYPACK_HAVE_PNG;
int is_png(std::FILE *fh);
void open_png(std::FILE *fh);
U32 png_band_rows();
void read_png_data();
void release_png_reader();

// ------------------------------------------------------------ gray.cpp
// Colour words into gray levels, each alone or dithered.
extern int min_dither;
extern int max_dither;
int diffuses_rows();
void begin_gray(int target_bpp);
int convert_colors(int target_bpp);

// ------------------------------------------------------------ packing.cpp
// Gray levels into packed rows or pages, in normal or LCD order.
// Its size: the packed bytes of the largest image, at depth 8 (H rows of
// W bytes), each row padded by up to Max_align - 1 bytes; pages (at most a
// byte per pixel, W <= Bmp_max_pixels / H, W + Max_align - 1 bytes per page
// of at least one row) fit too.
constexpr std::size_t Packed_rows_size = std::size_t{Bmp_max_pixels} + std::size_t{Max_align} * Bmp_max_height;
extern U8 Packed_rows[Packed_rows_size];
U32 bytes_per_row(int depth);
std::size_t image_bytes(int depth);
int pack_band(int depth, int lcd_order, U8 *out);

// ------------------------------------------------------------ c_output.cpp
// Every line of C text: identifiers, the byte-array writer, an image's
// declarations, the lookup tables and the header of the run.
extern int Ba_col;  // items on the current text line, -1 before its tab
const char *file_part(const char *path);
void gen_bmp_id(const char *bmp_fname, char *bmp_id);
void gen_name_part(const char *bmp_fname, char *part, std::size_t size);
std::size_t identifier_length(const char *bmp_fname);
int find_duplicate_identifier(int nfiles, char *const *fnames);
void init_bytearray_out();
void out_bytearray_byte(std::FILE *fh, int val);
void out_bytearray_bytes(std::FILE *fh, const U8 *bytes, std::size_t n);
void flush_bytearray_line(std::FILE *fh);
void output_size_constants(std::FILE *fh, const char *bmp_id, int target_bpp);
void begin_image_bits(std::FILE *fh, const char *bmp_id);
void end_image_bits(std::FILE *fh, const char *bmp_id, int target_bpp);
void output_c_image_start(std::FILE *fh, const char *bmp_id, int target_bpp);
void output_c_image_end(std::FILE *fh, const char *bmp_id, int target_bpp);
void output_lookup_tables(std::FILE *fh, int nfiles, char *const *fnames);
const char *longest_table_name();
void output_header_include(std::FILE *fh, const char *header_path);
void output_header_start(std::FILE *fh, const char *header_path);
void output_header_image(std::FILE *fh, const char *bmp_id, int target_bpp);
void output_header_tables(std::FILE *fh, int nfiles);
void output_header_end(std::FILE *fh);

// LVGL image descriptors (-lvgl): per version the descriptor's type, the
// largest width and height its header holds and whether it states a
// stride; per version, kind and depth the colour format, the entries of the
// gray palette that come before the levels in the map (blue, green, red,
// alpha, entry L the gray that level L shows) and whether each byte is
// instead the gray its pixel shows (the level inverted).
struct Lvgl_version_rules {
    int version;
    const char *descriptor;  // its type
    U32 max_side;            // pixels, the header's width and height fields
    int has_stride;          // 1: the header states the bytes of a row
};
inline constexpr Lvgl_version_rules Lvgl_versions[] = {
    {8, "lv_img_dsc_t", 2047, 0},
    {9, "lv_image_dsc_t", 65535, 1},
};
struct Lvgl_format {
    int version;
    int alpha;         // 1: -lvgl_alpha, each level an opacity
    int depth;
    const char *name;  // the colour format's constant
    int palette;       // gray palette entries before the levels; 0: none
    int gray_bytes;    // 1: each byte the gray shown, not the level
};
inline constexpr Lvgl_format Lvgl_formats[] = {
    {9, 0, 1, "LV_COLOR_FORMAT_I1", 2, 0},
    {9, 0, 2, "LV_COLOR_FORMAT_I2", 4, 0},
    {9, 0, 4, "LV_COLOR_FORMAT_I4", 16, 0},
    {9, 0, 8, "LV_COLOR_FORMAT_L8", 0, 1},
    {9, 1, 1, "LV_COLOR_FORMAT_A1", 0, 0},
    {9, 1, 2, "LV_COLOR_FORMAT_A2", 0, 0},
    {9, 1, 4, "LV_COLOR_FORMAT_A4", 0, 0},
    {9, 1, 8, "LV_COLOR_FORMAT_A8", 0, 0},
    {8, 0, 1, "LV_IMG_CF_INDEXED_1BIT", 2, 0},
    {8, 0, 2, "LV_IMG_CF_INDEXED_2BIT", 4, 0},
    {8, 0, 4, "LV_IMG_CF_INDEXED_4BIT", 16, 0},
    {8, 0, 8, "LV_IMG_CF_INDEXED_8BIT", 256, 0},
    {8, 1, 1, "LV_IMG_CF_ALPHA_1BIT", 0, 0},
    {8, 1, 2, "LV_IMG_CF_ALPHA_2BIT", 0, 0},
    {8, 1, 4, "LV_IMG_CF_ALPHA_4BIT", 0, 0},
    {8, 1, 8, "LV_IMG_CF_ALPHA_8BIT", 0, 0},
};
// The rows of a version (the option parser lets no other through; the
// first row stands for anything else) and of its format for a depth.
constexpr const Lvgl_version_rules &lvgl_version_rules(int version)
{
    for (const Lvgl_version_rules &v : Lvgl_versions) {
        if (v.version == version)
            return v;
    }
    return Lvgl_versions[0];
}
constexpr const Lvgl_format &lvgl_format(int version, int alpha, int depth)
{
    for (const Lvgl_format &f : Lvgl_formats) {
        if (f.version == version && f.alpha == alpha && f.depth == depth)
            return f;
    }
    return Lvgl_formats[0];
}
// Whether the run's images at this depth store the gray shown instead of
// the level, so that the gray stage inverts the levels once more.
int lvgl_gray_bytes(int depth);
void output_lvgl_include(std::FILE *fh);
void output_lvgl_source_start(std::FILE *fh);

// ------------------------------------------------------------ output_files.cpp
// The run's output files: kept off the inputs and off each other, opened,
// and at the end put in place (with -header all at once) or discarded.
extern std::FILE *Header_out;  // declarations of the run, when a header is written
bool output_is_input(const char *fname_out, int nfiles, char *const *fnames);
bool same_output(const char *a, const char *b);
std::FILE *open_outputs(const char *fname_out, const char *header_path);
void close_outputs(std::FILE *fh_out, int nfiles, int want_arrays);
void discard_outputs();

// ------------------------------------------------------------ binary_file.cpp
// The binary image file.
void output_bin_header(std::FILE *fh, int target_bpp);
void output_bin_bytes(std::FILE *fh, const U8 *bytes, std::size_t n);

// ------------------------------------------------------------ xbm_file.cpp
// The X BitMap file: two size macros and the bits array as C text, rows of
// ceil(W / 8) bytes, the leftmost pixel in the least significant bit.
constexpr int Xbm_line_items = 12;
void output_xbm_start(std::FILE *fh, const char *bmp_id);
void output_xbm_bytes(std::FILE *fh, const U8 *bytes, std::size_t n);
void output_xbm_end(std::FILE *fh);

// ------------------------------------------------------------ diagnostics.cpp
// Trace lines and the raster dump of the diagnostic builds.
extern std::FILE *debug_fp;
void trace_fgetc(std::int64_t pos, int byte);
void trace_field(const char *fmt, unsigned long value);
void col_hdr(std::FILE *fp, int a);
void debug_bmp_dump();
