// Pixel packing: the gray levels of a band into the packed rows the device
// draws, 1, 2 or 4 bits per pixel as the depth's row of Depth_table says,
// in normal or LCD order.  A new row layout is a row of that table and a
// packing function here.
#include "graypack.h"

// The packed rows of a band, or of a whole image that is written only once
// its last band is in.
U8 Packed_rows[Packed_rows_size];

// Bytes of one packed row of the current image at the given depth.
U32 bytes_per_row(int depth)
{
    return packed_row_bytes(depth_rules(depth), Bmp_width);
}

// One row into packed bytes.  Normal order: bytes left to right.  LCD order:
// bytes right to left (the first byte holds the rightmost full group); inside
// a byte pixels still run left to right, and a partial group, columns 0 to
// W mod P - 1, comes last in the row and fills the byte from its most
// significant bits.  The full groups of LCD order are those of columns
// W mod P on, packed left to right and then turned round.
static void pack_row(const U32 *row, U8 *packed, const Depth_rules &rules, int lcd_order)
{
    const U32 ppb = static_cast<U32>(rules.pixels_per_byte);
    const U32 full = Bmp_width / ppb;
    const U32 rest = Bmp_width % ppb;
    if (!lcd_order) {
        pack_bytes(row, packed, full, rules);
        if (rest)
            packed[full] = static_cast<U8>(pack_byte(row + full * ppb, static_cast<int>(rest), rules));
        return;
    }
    pack_bytes(row + rest, packed, full, rules);
    for (U32 i = 0, j = full - 1; full > 0 && i < j; i++, j--) {
        U8 t = packed[i];
        packed[i] = packed[j];
        packed[j] = t;
    }
    if (rest)
        packed[full] = static_cast<U8>(pack_byte(row, static_cast<int>(rest), rules));
}

// The band in work into packed rows at out, in output order: normal order
// top row first, LCD order bottom row first.  Returns 1.
int pack_band(int depth, int lcd_order, U8 *out)
{
    const Depth_rules &rules = depth_rules(depth);
    const std::size_t row_bytes = packed_row_bytes(rules, Bmp_width);
    for (U32 k = 0; k < Band_count; k++) {
        const U32 r = lcd_order ? Band_first + Band_count - 1 - k : Band_first + k;
        pack_row(Bmp_data[r], out + k * row_bytes, rules, lcd_order);
    }
    return 1;
}
