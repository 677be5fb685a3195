// Pixel packing: the gray levels of a band into the packed bytes the device
// draws, 1, 2, 4 or 8 bits per pixel as the depth's row of Depth_table says,
// laid out as the run's row of Layout_table says (rows or pages, where the
// first pixel of a byte sits) and padded to the run's alignment, rows in
// normal or LCD order.
#include "graypack.h"

#include <cstring>

// The packed rows of a band, or of a whole image that is written only once
// its last band is in.
U8 Packed_rows[Packed_rows_size];

// Bytes of one packed row, or page, of the current image at the given
// depth, padding included.
U32 bytes_per_row(int depth)
{
    return unit_bytes(depth_rules(depth), Layout_table[Layout_row], Align_bytes, Bmp_width);
}

// Bytes of the current image's packed rows or pages.
std::size_t image_bytes(int depth)
{
    const Depth_rules &rules = depth_rules(depth);
    return std::size_t{bytes_per_row(depth)} * unit_count(rules, Layout_table[Layout_row], Bmp_height);
}

// One row into packed bytes, then 0 bytes up to the padded length.  Normal
// order: bytes left to right.  LCD order: bytes right to left (the first
// byte holds the rightmost full group); inside a byte pixels still run left
// to right, and a partial group, columns 0 to W mod P - 1, comes last in the
// row and fills the byte from where the layout puts the first pixel.  The
// full groups of LCD order are those of columns W mod P on, packed left to
// right and then turned round.
static void pack_row(const U32 *row, U8 *packed, const Depth_rules &rules, int lsb_first, int lcd_order,
                     U32 row_bytes)
{
    const U32 ppb = static_cast<U32>(rules.pixels_per_byte);
    const U32 full = Bmp_width / ppb;
    const U32 rest = Bmp_width % ppb;
    if (!lcd_order) {
        pack_bytes(row, packed, full, rules, lsb_first);
        if (rest)
            packed[full] = static_cast<U8>(pack_byte(row + full * ppb, static_cast<int>(rest), rules, lsb_first));
    } else {
        pack_bytes(row + rest, packed, full, rules, lsb_first);
        for (U32 i = 0, j = full - 1; full > 0 && i < j; i++, j--) {
            U8 t = packed[i];
            packed[i] = packed[j];
            packed[j] = t;
        }
        if (rest)
            packed[full] = static_cast<U8>(pack_byte(row, static_cast<int>(rest), rules, lsb_first));
    }
    const U32 used = full + (rest ? 1 : 0);
    if (row_bytes > used)
        std::memset(packed + used, 0, row_bytes - used);
}

// The band's rows into their pages, out the page of the band's first row:
// row r is row r mod P of page r / P, in the field of that place.  The bands
// come top first, so a page's first row comes before its others and writes
// its bytes, padding included.
static void pack_pages(U8 *out, const Depth_rules &rules, int lsb_first, U32 page_bytes)
{
    const U32 ppb = static_cast<U32>(rules.pixels_per_byte);
    for (U32 r = Band_first; r < Band_first + Band_count; r++) {
        U8 *page = out + std::size_t{r / ppb - Band_first / ppb} * page_bytes;
        const int i = static_cast<int>(r % ppb);
        pack_page_row(Bmp_data[r], page, Bmp_width, rules, field_shift(rules, lsb_first, i), i == 0);
        if (i == 0 && page_bytes > Bmp_width)
            std::memset(page + Bmp_width, 0, page_bytes - Bmp_width);
    }
}

// The band in work into packed bytes at out.  Rows in output order: normal
// order top row first, LCD order bottom row first.  Pages: out is the page
// that holds the band's first row.  Returns 1.
int pack_band(int depth, int lcd_order, U8 *out)
{
    const Depth_rules &rules = depth_rules(depth);
    const Layout_rules &layout = Layout_table[Layout_row];
    const U32 row_bytes = unit_bytes(rules, layout, Align_bytes, Bmp_width);
    if (layout.pages) {
        pack_pages(out, rules, layout.lsb_first, row_bytes);
        return 1;
    }
    for (U32 k = 0; k < Band_count; k++) {
        const U32 r = lcd_order ? Band_first + Band_count - 1 - k : Band_first + k;
        pack_row(Bmp_data[r], out + std::size_t{k} * row_bytes, rules, layout.lsb_first, lcd_order, row_bytes);
    }
    return 1;
}
