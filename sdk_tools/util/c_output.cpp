// C source output: identifiers, the byte-array writer through which every
// packed byte passes, the size constants and the lookup tables.
#include "graypack.h"

#include <cstring>

OUTFMT Output_format = OUTFMT_C_SRC;
int Want_image_struct;
int Ba_col = -1;

constexpr int Ba_items_per_line = 8;

static bool is_id_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The identifier of a file name: the name as typed, every character other
// than an ASCII letter or digit replaced by '_'.  At most 99 characters.
void gen_bmp_id(const char *bmp_fname, char *bmp_id)
{
    int i = 0;
    for (; i < Bmp_id_size - 1 && bmp_fname[i] != '\0'; i++)
        bmp_id[i] = is_id_char(bmp_fname[i]) ? bmp_fname[i] : '_';
    bmp_id[i] = '\0';
}

void init_bytearray_out() { Ba_col = -1; }

// "0x%2.2x, " for every byte value, each in an 8-byte slot so that one
// 8-byte copy puts an item in place (the two bytes after it are overwritten
// by what follows).
struct Hex_item_table {
    char item[256][8];
};

static constexpr Hex_item_table make_hex_items()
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

static constexpr Hex_item_table Hex_items = make_hex_items();
constexpr int Hex_item_len = 6;

// Puts one item at text + len, opening or closing its line as the column
// says; returns the new length.
static std::size_t put_item(char *text, std::size_t len, U8 byte)
{
    if (Ba_col < 0) {
        text[len++] = '\t';
        Ba_col = 0;
    }
    std::memcpy(text + len, Hex_items.item[byte], sizeof Hex_items.item[0]);
    len += Hex_item_len;
    if (++Ba_col == Ba_items_per_line) {
        text[len++] = '\n';
        Ba_col = -1;
    }
    return len;
}

// Packed bytes: raw in the binary form; in C source "0x%2.2x, " each, eight
// to a tab-indented line whatever the image's row length.  The text is put
// together here and written a block at a time.
void out_bytearray_bytes(std::FILE *fh, const U8 *bytes, int n)
{
    if (Output_format != OUTFMT_C_SRC) {
        stream_write(bytes, static_cast<std::size_t>(n), fh);
        return;
    }
    char text[4096];
    std::size_t len = 0;
    int i = 0;
    while (i < n) {
        // A whole line at once, the common case.
        if (Ba_col < 0 && n - i >= Ba_items_per_line) {
            char *line = text + len;
            line[0] = '\t';
            for (int k = 0; k < Ba_items_per_line; k++)
                std::memcpy(line + 1 + k * Hex_item_len, Hex_items.item[bytes[i + k]],
                            sizeof Hex_items.item[0]);
            line[1 + Ba_items_per_line * Hex_item_len] = '\n';
            len += 2 + Ba_items_per_line * Hex_item_len;
            i += Ba_items_per_line;
        } else {
            len = put_item(text, len, bytes[i++]);
        }
        if (len > sizeof text - 64) {  // room for a whole line and its spare slot bytes
            stream_write(text, len, fh);
            len = 0;
        }
    }
    stream_write(text, len, fh);
}

void out_bytearray_byte(std::FILE *fh, int val)
{
    U8 byte = static_cast<U8>(val);
    out_bytearray_bytes(fh, &byte, 1);
}

// Ends a partly filled line.
void flush_bytearray_line(std::FILE *fh)
{
    if (Output_format == OUTFMT_C_SRC && Ba_col >= 0) {
        stream_putc('\n', fh);
        Ba_col = -1;
    }
}

void output_size_constants(std::FILE *fh, const char *bmp_id, int target_bpp)
{
    int w = static_cast<int>(Bmp_width);
    int h = static_cast<int>(Bmp_height);
    std::fprintf(fh, "const int\t%s_width = %d;\n", bmp_id, w);
    std::fprintf(fh, "#define\t%s_WIDTH\t%d\n", bmp_id, w);
    std::fprintf(fh, "const int\t%s_height = %d;\n", bmp_id, h);
    std::fprintf(fh, "#define\t%s_HEIGHT\t%d\n", bmp_id, h);
    std::fprintf(fh, "const int\t%s_bpp = %d;\n", bmp_id, target_bpp);
    std::fprintf(fh, "#define\t%s_BPP\t%d\n", bmp_id, target_bpp);
}

// One table: its head, then a line naming each image's symbol ID + suffix.
static void output_table(std::FILE *fh, const char *head, const char *suffix, int nfiles,
                         char *const *fnames)
{
    std::fputs(head, fh);
    for (int i = 0; i < nfiles; i++) {
        char bmp_id[Bmp_id_size];
        gen_bmp_id(fnames[i], bmp_id);
        std::fprintf(fh, "\t%s%s,\n", bmp_id, suffix);
    }
    std::fputs("};\n\n", fh);
}

// The image count and the five tables over all images of the run, in
// command-line order.  They name the size macros, which -image_struct leaves
// out; both are written as asked.
void output_lookup_tables(std::FILE *fh, int nfiles, char *const *fnames)
{
    std::fprintf(fh, "const int\tNum_bitmaps = %d;\n\n", nfiles);
    output_table(fh, "const int\tBmp_width_array[] = {\n", "_WIDTH", nfiles, fnames);
    output_table(fh, "const int\tBmp_height_array[] = {\n", "_HEIGHT", nfiles, fnames);
    output_table(fh, "const int\tBmp_bpp_array[] = {\n", "_BPP", nfiles, fnames);
    output_table(fh, "const unsigned char * const Bmp_bits_array[] = {\n", "_bits", nfiles, fnames);
    output_table(fh, "const int\tBmp_bits_nbytes_array[] = {\n", "_BITS_NBYTES", nfiles, fnames);
}
