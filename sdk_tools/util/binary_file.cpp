// Binary image file: the 20-byte header (its layout is in graypack.h), then
// the packed rows.
#include "graypack.h"

static void put_U16_LH(U8 *at, U32 v)
{
    at[0] = static_cast<U8>(v & 0xff);
    at[1] = static_cast<U8>((v >> 8) & 0xff);
}

// The header for the current image at the target depth; a depth other than
// 2 or 4 counts as 1.
void output_bin_header(std::FILE *fh, int target_bpp)
{
    const Depth_rules &rules = depth_rules(target_bpp);
    U8 hdr[Bin_header_size] = {};
    for (int i = 0; i < 4; i++)
        hdr[i] = Bin_magic[i];
    put_U16_LH(hdr + Bin_width_at, Bmp_width);
    put_U16_LH(hdr + Bin_height_at, Bmp_height);
    put_U16_LH(hdr + Bin_row_bytes_at, packed_row_bytes(rules, Bmp_width));
    hdr[Bin_mode_at] = static_cast<U8>(rules.bin_mode);
    stream_write(hdr, sizeof hdr, fh);
}
