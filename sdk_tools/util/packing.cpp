// Pixel packing: gray levels of the raster into the packed rows the device
// draws, 1, 2 or 4 bits per pixel, written through the byte-array writer.
#include "graypack.h"

// Bytes of one packed row of the current image at the given depth.
int bytes_per_row(int depth)
{
    return static_cast<int>(packed_row_bytes(depth_rules(depth), Bmp_width));
}

// n pixels into one byte, the first in the most significant bits; positions
// that no pixel fills stay 0.  At depth 1 every non-zero level sets its bit.
static inline int pack_byte(const U32 *px, int n, int depth)
{
    const U32 mask = depth_rules(depth).mask;
    U32 byte = 0;
    for (int i = 0; i < n; i++) {
        U32 level = depth == 1 ? px[i] != 0 : px[i] & mask;
        byte |= level << (8 - depth * (i + 1));
    }
    return static_cast<int>(byte);
}

// All rows at the given depth.  Normal order: top row first, bytes left to
// right.  LCD order: bottom row first, bytes right to left (the first byte
// holds the rightmost full group); inside a byte pixels still run left to
// right, and a partial group, columns 0 to W mod P - 1, comes last in the row
// and fills the byte from its most significant bits.
static inline void pack_rows(std::FILE *fh, int depth, int lcd_order)
{
    static U8 packed[Bmp_max_width];
    const int width = static_cast<int>(Bmp_width);
    const int height = static_cast<int>(Bmp_height);
    const int ppb = depth_rules(depth).pixels_per_byte;
    const int full = width / ppb;
    const int rest = width % ppb;

    for (int k = 0; k < height; k++) {
        const U32 *row = Bmp_data[lcd_order ? height - 1 - k : k];
        int n = 0;
        for (int j = 0; j < full; j++) {
            int start = lcd_order ? width - (j + 1) * ppb : j * ppb;
            packed[n++] = static_cast<U8>(pack_byte(row + start, ppb, depth));
        }
        if (rest)
            packed[n++] = static_cast<U8>(pack_byte(row + (lcd_order ? 0 : full * ppb), rest, depth));
        out_bytearray_bytes(fh, packed, n);
    }
}

// The bits of the current image; in C source also the array's declaration
// and, after it, the IMAGE definition or the byte-count constants.
static inline int output_image_bits(std::FILE *fh, const char *bmp_name, int lcd_order, int depth)
{
    if (Output_format == OUTFMT_C_SRC)
        std::fprintf(fh, "const unsigned char %s_bits[] = {\n", bmp_name);
    init_bytearray_out();
    pack_rows(fh, depth, lcd_order);
    flush_bytearray_line(fh);
    if (Output_format != OUTFMT_C_SRC)
        return 1;

    std::fputs("};\n", fh);
    if (Want_image_struct) {
        std::fprintf(fh, "const IMAGE %s = { %d, %d, %d, %s, 0, 0, (U8 *) %s_bits };\n", bmp_name,
                     static_cast<int>(Bmp_width), static_cast<int>(Bmp_height), bytes_per_row(depth),
                     depth_rules(depth).color_mode, bmp_name);
    } else {
        output_byte_count(fh, bmp_name);
    }
    return 1;
}

int output_2color_image_bits(std::FILE *fh_out, const char *bmp_name, int lcd_order)
{
    return output_image_bits(fh_out, bmp_name, lcd_order, 1);
}

int output_4color_image_bits(std::FILE *fh_out, const char *bmp_name, int lcd_order)
{
    return output_image_bits(fh_out, bmp_name, lcd_order, 2);
}

int output_16color_image_bits(std::FILE *fh_out, const char *bmp_name, int lcd_order)
{
    return output_image_bits(fh_out, bmp_name, lcd_order, 4);
}
