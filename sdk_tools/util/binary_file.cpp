// Binary image file: a 20-byte header, then the packed rows.
//
//   offset size field
//        0    4 magic "PXL1"
//        4    2 width, little-endian
//        6    2 height, little-endian
//        8    2 bytes per row, little-endian
//       10    1 colour mode: 0 mono, 1 gray4, 2 gray16
//       11    9 reserved, 0
#include "graypack.h"

constexpr int Bin_reserved_bytes = 9;

static void put_U16_LH(std::FILE *fh, U32 v)
{
    stream_putc(static_cast<int>(v & 0xff), fh);
    stream_putc(static_cast<int>((v >> 8) & 0xff), fh);
}

// The header for the current image at the target depth; a depth other than
// 2 or 4 counts as 1.
void output_bin_header(std::FILE *fh, int target_bpp)
{
    int depth = target_bpp == 2 || target_bpp == 4 ? target_bpp : 1;
    int colmode = depth == 4 ? 2 : depth == 2 ? 1 : 0;
    for (U8 c : Bin_magic)
        stream_putc(c, fh);
    put_U16_LH(fh, Bmp_width);
    put_U16_LH(fh, Bmp_height);
    put_U16_LH(fh, static_cast<U32>(bytes_per_row(depth)));
    stream_putc(colmode, fh);
    for (int i = 0; i < Bin_reserved_bytes; i++)
        stream_putc(0, fh);
}
