// Pixel packing: gray levels of the raster into the packed rows the device
// draws, 1, 2 or 4 bits per pixel, written through the byte-array writer.
#include "graypack.h"

#if GRAYPACK_HAVE_SSSE3
#include <tmmintrin.h>
#endif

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

#if GRAYPACK_HAVE_SSSE3
// n whole bytes from n * P levels, eight bytes at a time, then pack_byte for
// the rest.  The levels are narrowed to bytes (at depth 1 to 0 or 1, else
// masked first), then each byte's levels are weighed by where they go and
// summed: at depth 4 by shifts, at depth 2 by two multiply-adds, at depth 1
// by a sum of absolute differences.
// Sixteen levels, each masked, as sixteen bytes.
__attribute__((target("ssse3"))) static inline __m128i masked_bytes(const __m128i *v, __m128i mask)
{
    __m128i a = _mm_packs_epi32(_mm_and_si128(_mm_loadu_si128(v), mask), _mm_and_si128(_mm_loadu_si128(v + 1), mask));
    __m128i b = _mm_packs_epi32(_mm_and_si128(_mm_loadu_si128(v + 2), mask),
                                _mm_and_si128(_mm_loadu_si128(v + 3), mask));
    return _mm_packus_epi16(a, b);
}

__attribute__((target("ssse3"))) static int pack_bytes_ssse3(const U32 *px, U8 *out, int n, int depth)
{
    const __m128i zero = _mm_setzero_si128();
    const int ppb = depth_rules(depth).pixels_per_byte;
    int j = 0;
    for (; j + 8 <= n; j += 8, px += 8 * ppb) {
        const __m128i *v = reinterpret_cast<const __m128i *>(px);
        __m128i bytes;
        if (depth == 4) {
            __m128i q = masked_bytes(v, _mm_set1_epi32(15));
            __m128i r = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(q, _mm_set1_epi16(0xFF)), 4), _mm_srli_epi16(q, 8));
            bytes = _mm_packus_epi16(r, zero);
        } else if (depth == 2) {
            __m128i q[2];
            for (int h = 0; h < 2; h++) {
                __m128i weighed = _mm_maddubs_epi16(masked_bytes(v + 4 * h, _mm_set1_epi32(3)),
                                                    _mm_set1_epi32(0x01041040));
                q[h] = _mm_madd_epi16(weighed, _mm_set1_epi16(1));
            }
            bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), zero);
        } else {
            __m128i sums[4];
            for (int h = 0; h < 4; h++) {
                __m128i a = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(v + 4 * h), zero),
                                            _mm_cmpeq_epi32(_mm_loadu_si128(v + 4 * h + 1), zero));
                __m128i b = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(v + 4 * h + 2), zero),
                                            _mm_cmpeq_epi32(_mm_loadu_si128(v + 4 * h + 3), zero));
                const __m128i bits = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
                sums[h] = _mm_sad_epu8(_mm_andnot_si128(_mm_packs_epi16(a, b), bits), zero);
            }
            __m128i two = _mm_packs_epi32(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
            bytes = _mm_packus_epi16(two, zero);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j), bytes);
    }
    for (; j < n; j++, px += ppb)
        out[j] = static_cast<U8>(pack_byte(px, ppb, depth));
    return n;
}
#endif

// n whole bytes from n * P levels.
static inline void pack_bytes(const U32 *px, U8 *out, int n, int depth)
{
#if GRAYPACK_HAVE_SSSE3
    if (cpu_has_ssse3()) {
        pack_bytes_ssse3(px, out, n, depth);
        return;
    }
#endif
    const int ppb = depth_rules(depth).pixels_per_byte;
    for (int j = 0; j < n; j++, px += ppb)
        out[j] = static_cast<U8>(pack_byte(px, ppb, depth));
}

// One row at the given depth into packed bytes; returns their number.
// Normal order: bytes left to right.  LCD order: bytes right to left (the
// first byte holds the rightmost full group); inside a byte pixels still run
// left to right, and a partial group, columns 0 to W mod P - 1, comes last in
// the row and fills the byte from its most significant bits.  The full
// groups of LCD order are those of columns W mod P on, packed left to right
// and then turned round.
static inline int pack_row(const U32 *row, U8 *packed, int depth, int lcd_order)
{
    const int width = static_cast<int>(Bmp_width);
    const int ppb = depth_rules(depth).pixels_per_byte;
    const int full = width / ppb;
    const int rest = width % ppb;
    if (!lcd_order) {
        pack_bytes(row, packed, full, depth);
        if (rest)
            packed[full] = static_cast<U8>(pack_byte(row + full * ppb, rest, depth));
        return full + (rest ? 1 : 0);
    }
    pack_bytes(row + rest, packed, full, depth);
    for (int i = 0, j = full - 1; i < j; i++, j--) {
        U8 t = packed[i];
        packed[i] = packed[j];
        packed[j] = t;
    }
    if (rest)
        packed[full] = static_cast<U8>(pack_byte(row, rest, depth));
    return full + (rest ? 1 : 0);
}

// Rows first .. first + count - 1 at the given depth, in output order:
// normal order top row first, LCD order bottom row first.  The packed rows
// are gathered and written many at a time, so that a narrow image does not
// pay a write per row.
static inline void pack_rows_at(std::FILE *fh, int depth, int lcd_order, U32 first, U32 count)
{
    static U8 packed[1 << 16];
    const std::size_t row_bytes = static_cast<std::size_t>(bytes_per_row(depth));
    std::size_t n = 0;
    for (U32 k = 0; k < count; k++) {
        if (n + row_bytes > sizeof packed) {
            out_bytearray_bytes(fh, packed, static_cast<int>(n));
            n = 0;
        }
        const U32 *row = Bmp_data[lcd_order ? first + count - 1 - k : first + k];
        n += static_cast<std::size_t>(pack_row(row, packed + n, depth, lcd_order));
    }
    out_bytearray_bytes(fh, packed, static_cast<int>(n));
}

void output_rows(std::FILE *fh, int depth, int lcd_order, U32 first, U32 count)
{
    if (depth == 4)
        pack_rows_at(fh, 4, lcd_order, first, count);
    else if (depth == 2)
        pack_rows_at(fh, 2, lcd_order, first, count);
    else
        pack_rows_at(fh, 1, lcd_order, first, count);
}

// Packed rows kept until the whole image has been read (a PNG file is read
// to its end first): row r at r times the bytes of a row.
static U8 Packed_rows[std::size_t{Bmp_max_height} * Bmp_max_width / 2];

static inline void store_rows_at(int depth, int lcd_order, U32 first, U32 count)
{
    const std::size_t row_bytes = static_cast<std::size_t>(bytes_per_row(depth));
    for (U32 r = first; r < first + count; r++)
        pack_row(Bmp_data[r], Packed_rows + r * row_bytes, depth, lcd_order);
}

void store_rows(int depth, int lcd_order, U32 first, U32 count)
{
    if (depth == 4)
        store_rows_at(4, lcd_order, first, count);
    else if (depth == 2)
        store_rows_at(2, lcd_order, first, count);
    else
        store_rows_at(1, lcd_order, first, count);
}

// Every stored row, in output order.
void output_stored_rows(std::FILE *fh, int depth, int lcd_order)
{
    const std::size_t row_bytes = static_cast<std::size_t>(bytes_per_row(depth));
    for (U32 k = 0; k < Bmp_height; k++) {
        U32 r = lcd_order ? Bmp_height - 1 - k : k;
        out_bytearray_bytes(fh, Packed_rows + r * row_bytes, static_cast<int>(row_bytes));
    }
}

// In C source, the bits array's declaration; the byte-array writer starts
// afresh.
void begin_image_bits(std::FILE *fh, const char *bmp_name)
{
    if (Output_format == OUTFMT_C_SRC)
        std::fprintf(fh, "const unsigned char %s_bits[] = {\n", bmp_name);
    init_bytearray_out();
}

// The last line of bytes; in C source the array's end and, after it, the
// IMAGE definition or the byte-count constants.
void end_image_bits(std::FILE *fh, const char *bmp_name, int depth)
{
    flush_bytearray_line(fh);
    if (Output_format != OUTFMT_C_SRC)
        return;
    std::fputs("};\n", fh);
    if (Want_image_struct) {
        std::fprintf(fh, "const IMAGE %s = { %d, %d, %d, %s, 0, 0, (U8 *) %s_bits };\n", bmp_name,
                     static_cast<int>(Bmp_width), static_cast<int>(Bmp_height), bytes_per_row(depth),
                     depth_rules(depth).color_mode, bmp_name);
    } else {
        output_byte_count(fh, bmp_name);
    }
}

// The bits of the current image, the whole raster.
static int output_image_bits(std::FILE *fh, const char *bmp_name, int lcd_order, int depth)
{
    begin_image_bits(fh, bmp_name);
    output_rows(fh, depth, lcd_order, 0, Bmp_height);
    end_image_bits(fh, bmp_name, depth);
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
