// Binary image file, and only here: the 20-byte header (its layout is in
// graypack.h), then the packed rows as they are.
#include "graypack.h"

static void put_U16_LH(U8 *at, U32 v)
{
    at[0] = static_cast<U8>(v & 0xff);
    at[1] = static_cast<U8>((v >> 8) & 0xff);
}

// The header for the current image at the target depth, in the run's
// layout; for pages the bytes-per-row field holds the bytes of a page.
void output_bin_header(std::FILE *fh, int target_bpp)
{
    const Depth_rules &rules = depth_rules(target_bpp);
    U8 hdr[Bin_header_size] = {};
    for (int i = 0; i < 4; i++)
        hdr[i] = Bin_magic[i];
    put_U16_LH(hdr + Bin_width_at, Bmp_width);
    put_U16_LH(hdr + Bin_height_at, Bmp_height);
    put_U16_LH(hdr + Bin_row_bytes_at, bytes_per_row(target_bpp));
    hdr[Bin_mode_at] = static_cast<U8>(rules.bin_mode);
    hdr[Bin_flags_at] = Layout_table[Layout_row].bin_flags;
    hdr[Bin_align_at] = static_cast<U8>(Align_bytes > 1 ? Align_bytes : 0);
    stream_write(hdr, sizeof hdr, fh);
}

// Packed bytes, raw.
void output_bin_bytes(std::FILE *fh, const U8 *bytes, std::size_t n)
{
    stream_write(bytes, n, fh);
}
