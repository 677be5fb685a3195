// Pixel kernels: every loop that has a vector form, each beside its plain
// twin, and the choice between them.  The vector forms (SSSE3, on x86
// processors that have it) give the same bytes as the plain ones for every
// input; the tests hold them to that.  Nothing outside this file knows which
// form runs.
#include "graypack.h"

#include <cstdlib>
#include <cstring>

#ifndef GRAYPACK_HAVE_SSSE3
#define GRAYPACK_HAVE_SSSE3 0
#endif
#if GRAYPACK_HAVE_SSSE3
#include <tmmintrin.h>
#endif

// Whether the processor runs the vector forms, tested once at start.
static int processor_has_vectors()
{
#if GRAYPACK_HAVE_SSSE3
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
#else
    return 0;
#endif
}

// GRAYPACK_PLAIN_KERNELS=1 asks for the plain loops, for tests and
// measurements of them.
static int plain_asked()
{
    const char *value = std::getenv("GRAYPACK_PLAIN_KERNELS");
    return value && std::strcmp(value, "1") == 0;
}

static const int Vector_available = processor_has_vectors();

// The loops of the gray levels and of the packed bytes are laid out once for
// each row of Depth_table, whose rules are then constants of the loop, so
// that the compiler can unroll and vectorise the plain ones too; each such
// kernel picks its row once per call.
static_assert(Depth_rows == 4, "a loop for each row of Depth_table");
static int Vector_on = Vector_available && !plain_asked();

int vector_kernels_available() { return Vector_available; }

void use_vector_kernels(int on) { Vector_on = on && Vector_available; }

// ---------------------------------------------------------------- 24-bit pixels

// A row of 24-bit pixels into colour words.  The word keeps the file's byte
// order (blue in bits 16-23): the average weighs the three equally, and
// luma is told where red is.
static void rgb24_row_plain(const U8 *p, U32 *out, U32 width)
{
    for (U32 col = 0; col < width; col++, p += 3)
        out[col] = U32{p[0]} << 16 | U32{p[1]} << 8 | p[2];
}

#if GRAYPACK_HAVE_SSSE3
// Four pixels at a time, each pixel's three bytes put in its word in one
// shuffle; the loop stops while sixteen bytes still lie inside the row.
__attribute__((target("ssse3"))) static void rgb24_row_vector(const U8 *p, U32 *out, U32 width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    U32 col = 0;
    for (; col + 6 <= width; col += 4) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 3 * col));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + col), _mm_shuffle_epi8(bytes, order));
    }
    rgb24_row_plain(p + 3 * col, out + col, width - col);
}
#endif

void rgb24_row(const U8 *p, U32 *out, U32 width)
{
#if GRAYPACK_HAVE_SSSE3
    if (Vector_on) {
        rgb24_row_vector(p, out, width);
        return;
    }
#endif
    rgb24_row_plain(p, out, width);
}

// ---------------------------------------------------------------- gray levels

// Every colour word of a row into its level, alone or by the ordered
// pattern (offsets: that row's pattern), inverted by an exclusive or.  The
// gray is the average, or with Luma the luma, red at red_shift.
template <int Row, bool Luma>
static void gray_row_plain(U32 *words, U32 width, const int *offsets, U32 threshold, U32 invert, int red_shift)
{
    constexpr const Depth_rules &rules = Depth_table[Row];
    if (offsets) {
        for (U32 col = 0; col < width; col++) {
            const U32 gray = Luma ? gray_luma(words[col], red_shift) : gray_average(words[col]);
            U32 c = static_cast<U32>(clamp_value(static_cast<int>(gray) + offsets[col]));
            words[col] = dither_level(c, rules, threshold) ^ invert;
        }
        return;
    }
    for (U32 col = 0; col < width; col++) {
        const U32 gray = Luma ? gray_luma(words[col], red_shift) : gray_average(words[col]);
        words[col] = gray_level(gray, rules, threshold) ^ invert;
    }
}

#if GRAYPACK_HAVE_SSSE3
// The lumas of eight colour words in 16-bit lanes.  S = 299 R + 587 G +
// 114 B + 500, at most 255500, is 8 E + F with E = 37 R + 73 G + 14 B (at
// most 31620) and F = 3 R + 3 G + 2 B + 500 (at most 2540), the weights each
// split as 8 q + r; each of E and F is two byte multiply-adds and one
// horizontal add, exact in 16 bits (weights of the word's bytes in `eighths`
// and `rests`, red's at the byte red_shift names, the fourth byte's 0).
// S / 1000 is T / 125 for T = S / 8 = E + F / 8, at most 31937, and T / 125
// is the high half of T * 33555 shifted right by 6 more: exact for every T
// below 59074 (the error, T * 71 / 2^22 / 125, stays below 1 / 125).
__attribute__((target("ssse3"))) static inline __m128i luma8(const __m128i *at, __m128i eighths, __m128i rests)
{
    const __m128i rounding = _mm_set1_epi16(500);
    const __m128i per_125 = _mm_set1_epi16(static_cast<short>(33555 - 65536));  // 33555 in an unsigned lane
    const __m128i v0 = _mm_loadu_si128(at), v1 = _mm_loadu_si128(at + 1);
    const __m128i e = _mm_hadd_epi16(_mm_maddubs_epi16(v0, eighths), _mm_maddubs_epi16(v1, eighths));
    const __m128i f = _mm_hadd_epi16(_mm_maddubs_epi16(v0, rests), _mm_maddubs_epi16(v1, rests));
    const __m128i t = _mm_add_epi16(e, _mm_srli_epi16(_mm_add_epi16(f, rounding), 3));
    return _mm_srli_epi16(_mm_mulhi_epu16(t, per_125), 6);
}

// Eight pixels at a time in 16-bit lanes: the gray of each, the average as
// the three components summed by two multiply-adds (the fourth byte weighs
// 0) and sum / 3 as in gray_average, or the luma as luma8 finds it; then
// the level as gray_level finds it, or with the ordered pattern as
// dither_level does: the offset added and the value clamped, and
// (255 - c + step / 2) / step as the high half of its product with
// ceil(65536 / step), exact for every value up to 297 (the error stays below
// 297 / 65536 * (65536 mod step) / step, far less than 1 / step).
template <int Row, bool Luma>
__attribute__((target("ssse3"))) static void gray_row_vector(U32 *words, U32 width, const int *offsets,
                                                             U32 threshold, U32 invert, int red_shift)
{
    constexpr const Depth_rules &rules = Depth_table[Row];
    const __m128i weights = _mm_set1_epi32(0x00010101);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i third = _mm_set1_epi16(21846);
    // Luma's weights of a word's bytes, low byte first: red 37 and 3, green
    // 73 and 3, blue 14 and 2, red at the byte red_shift names.
    const __m128i eighths = _mm_set1_epi32(red_shift == 0 ? 0x000E4925 : 0x0025490E);
    const __m128i rests = _mm_set1_epi32(red_shift == 0 ? 0x00020303 : 0x00030302);
    const __m128i mask = _mm_set1_epi16(static_cast<short>(rules.mask));
    const __m128i limit = _mm_set1_epi16(static_cast<short>(threshold));
    const __m128i flip = _mm_set1_epi16(static_cast<short>(invert));
    const __m128i zero = _mm_setzero_si128();
    const __m128i white = _mm_set1_epi16(255);
    const __m128i nearest = _mm_set1_epi16(static_cast<short>(255 + rules.step / 2));
    const __m128i per_step = _mm_set1_epi16(static_cast<short>(rules.step > 1 ? (65536 + rules.step - 1) / rules.step : 0));
    U32 col = 0;
    for (; col + 8 <= width; col += 8) {
        __m128i *at = reinterpret_cast<__m128i *>(words + col);
        __m128i c;
        if (Luma) {
            c = luma8(at, eighths, rests);
        } else {
            __m128i low = _mm_madd_epi16(_mm_maddubs_epi16(_mm_loadu_si128(at), weights), ones);
            __m128i high = _mm_madd_epi16(_mm_maddubs_epi16(_mm_loadu_si128(at + 1), weights), ones);
            c = _mm_mulhi_epu16(_mm_packs_epi32(low, high), third);
        }
        if (offsets) {
            const __m128i *off = reinterpret_cast<const __m128i *>(offsets + col);
            c = _mm_add_epi16(c, _mm_packs_epi32(_mm_loadu_si128(off), _mm_loadu_si128(off + 1)));
            c = _mm_min_epi16(_mm_max_epi16(c, zero), white);
        }
        __m128i level;
        if (rules.by_threshold)
            level = _mm_and_si128(_mm_cmplt_epi16(c, limit), ones);
        else if (offsets && rules.step == 1)
            level = _mm_sub_epi16(nearest, c);  // every value a level of its own
        else if (offsets)
            level = _mm_mulhi_epu16(_mm_sub_epi16(nearest, c), per_step);
        else
            level = _mm_sub_epi16(mask, _mm_srli_epi16(c, rules.level_shift));
        level = _mm_xor_si128(level, flip);
        _mm_storeu_si128(at, _mm_unpacklo_epi16(level, zero));
        _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(level, zero));
    }
    gray_row_plain<Row, Luma>(words + col, width - col, offsets ? offsets + col : nullptr, threshold, invert,
                              red_shift);
}
#endif

template <int Row, bool Luma>
static void gray_row_at(U32 *words, U32 width, const int *offsets, U32 threshold, U32 invert, int red_shift)
{
#if GRAYPACK_HAVE_SSSE3
    if (Vector_on) {
        gray_row_vector<Row, Luma>(words, width, offsets, threshold, invert, red_shift);
        return;
    }
#endif
    gray_row_plain<Row, Luma>(words, width, offsets, threshold, invert, red_shift);
}

template <bool Luma>
static void gray_row_by(U32 *words, U32 width, const int *offsets, const Depth_rules &rules, U32 threshold,
                        U32 invert, int red_shift)
{
    switch (depth_row(rules)) {
    case 0: gray_row_at<0, Luma>(words, width, offsets, threshold, invert, red_shift); break;
    case 1: gray_row_at<1, Luma>(words, width, offsets, threshold, invert, red_shift); break;
    case 2: gray_row_at<2, Luma>(words, width, offsets, threshold, invert, red_shift); break;
    default: gray_row_at<3, Luma>(words, width, offsets, threshold, invert, red_shift); break;
    }
}

void gray_row(U32 *words, U32 width, const int *offsets, const Depth_rules &rules, U32 threshold, U32 invert,
              GRAY gray, int red_shift)
{
    if (gray == GRAY_LUMA)
        gray_row_by<true>(words, width, offsets, rules, threshold, invert, red_shift);
    else
        gray_row_by<false>(words, width, offsets, rules, threshold, invert, red_shift);
}
// ---------------------------------------------------------------- packed bytes

// n levels into one byte, the first in the most significant bits or with
// lsb_first in the least significant ones; positions that no level fills
// stay 0.  A level above the depth's mask packs as the mask, so that at
// depth 1 every non-zero level sets its bit.
int pack_byte(const U32 *levels, int n, const Depth_rules &rules, int lsb_first)
{
    U32 byte = 0;
    for (int i = 0; i < n; i++) {
        U32 level = levels[i] > rules.mask ? rules.mask : levels[i];
        byte |= level << field_shift(rules, lsb_first, i);
    }
    return static_cast<int>(byte);
}

template <int Row, int Lsb>
static void pack_bytes_plain(const U32 *levels, U8 *out, U32 n)
{
    constexpr const Depth_rules &rules = Depth_table[Row];
    for (U32 j = 0; j < n; j++, levels += rules.pixels_per_byte) {
        U32 byte = 0;
        for (int i = 0; i < rules.pixels_per_byte; i++) {
            U32 level = levels[i] > rules.mask ? rules.mask : levels[i];
            byte |= level << field_shift(rules, Lsb, i);
        }
        out[j] = static_cast<U8>(byte);
    }
}

#if GRAYPACK_HAVE_SSSE3
// Sixteen levels as sixteen bytes, each at most the mask (the packs
// saturate, so a level up to 2^31 - 1 above the mask stays above it).
__attribute__((target("ssse3"))) static inline __m128i level_bytes(const U32 *levels, __m128i mask)
{
    const __m128i *v = reinterpret_cast<const __m128i *>(levels);
    __m128i a = _mm_packs_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
    __m128i b = _mm_packs_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
    return _mm_min_epu8(_mm_packus_epi16(a, b), mask);
}

// The base-2 logarithm of a power of two.
static constexpr int log2_of(int v)
{
    return v > 1 ? 1 + log2_of(v / 2) : 0;
}

// Eight bytes at a time from 8 * P levels: the levels as bytes, then fields
// of `bits` bits paired into fields of twice as many, the first one shifted
// up by one multiply-add (with Lsb the second one), until a field fills a
// byte: log2 P rounds (once at depth 4, twice at depth 2, three times at
// depth 1).  At depth 8 the levels as bytes are the packed bytes, sixteen at
// a time.
template <int Row, int Lsb>
__attribute__((target("ssse3"))) static void pack_bytes_vector(const U32 *levels, U8 *out, U32 n)
{
    constexpr const Depth_rules &rules = Depth_table[Row];
    constexpr int Rounds = log2_of(rules.pixels_per_byte);
    const __m128i mask = _mm_set1_epi8(static_cast<char>(rules.mask));
    U32 j = 0;
    if constexpr (Rounds == 0) {
        for (; j + 16 <= n; j += 16, levels += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), level_bytes(levels, mask));
    } else {
        constexpr int Vectors = 1 << (Rounds - 1);  // of sixteen levels, for eight bytes
        const __m128i zero = _mm_setzero_si128();
        __m128i pair[Rounds];
        for (int r = 0, bits = rules.depth; r < Rounds; r++, bits *= 2)
            pair[r] = _mm_set1_epi16(static_cast<short>(Lsb ? (1 << bits) << 8 | 1 : 0x0100 | 1 << bits));
        for (; j + 8 <= n; j += 8, levels += 16 * Vectors) {
            __m128i v[Vectors];
            for (int k = 0; k < Vectors; k++)
                v[k] = level_bytes(levels + 16 * k, mask);
            for (int r = 0, nv = Vectors; r < Rounds - 1; r++, nv /= 2) {
                for (int k = 0; k < nv / 2; k++)
                    v[k] = _mm_packus_epi16(_mm_maddubs_epi16(v[2 * k], pair[r]),
                                            _mm_maddubs_epi16(v[2 * k + 1], pair[r]));
            }
            v[0] = _mm_packus_epi16(_mm_maddubs_epi16(v[0], pair[Rounds - 1]), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j), v[0]);
        }
    }
    pack_bytes_plain<Row, Lsb>(levels, out + j, n - j);
}
#endif

template <int Row, int Lsb>
static void pack_bytes_at(const U32 *levels, U8 *out, U32 n)
{
#if GRAYPACK_HAVE_SSSE3
    if (Vector_on) {
        pack_bytes_vector<Row, Lsb>(levels, out, n);
        return;
    }
#endif
    pack_bytes_plain<Row, Lsb>(levels, out, n);
}

template <int Lsb>
static void pack_bytes_by(const U32 *levels, U8 *out, U32 n, const Depth_rules &rules)
{
    switch (depth_row(rules)) {
    case 0: pack_bytes_at<0, Lsb>(levels, out, n); break;
    case 1: pack_bytes_at<1, Lsb>(levels, out, n); break;
    case 2: pack_bytes_at<2, Lsb>(levels, out, n); break;
    default: pack_bytes_at<3, Lsb>(levels, out, n); break;
    }
}

// n whole bytes from n * P levels, the first of each byte's in its most
// significant bits, or with lsb_first in its least significant ones.
void pack_bytes(const U32 *levels, U8 *out, U32 n, const Depth_rules &rules, int lsb_first)
{
    if (lsb_first)
        pack_bytes_by<1>(levels, out, n, rules);
    else
        pack_bytes_by<0>(levels, out, n, rules);
}

// One image row into the n bytes of its page, a level per column, each in
// the field at `shift`: the page's first row (first = 1) writes the bytes,
// the others add their fields.
template <int Row>
static void pack_page_row_plain(const U32 *levels, U8 *out, U32 n, int shift, int first)
{
    constexpr const Depth_rules &rules = Depth_table[Row];
    if (first) {
        for (U32 x = 0; x < n; x++)
            out[x] = static_cast<U8>((levels[x] > rules.mask ? rules.mask : levels[x]) << shift);
        return;
    }
    for (U32 x = 0; x < n; x++)
        out[x] = static_cast<U8>(out[x] | (levels[x] > rules.mask ? rules.mask : levels[x]) << shift);
}

#if GRAYPACK_HAVE_SSSE3
// Sixteen columns at a time: the levels in 16-bit lanes, at most the mask
// (the pack saturates, so a level up to 2^31 - 1 above the mask stays above
// it), shifted into their field, as bytes (the field lies inside the byte),
// then with the page's bytes so far unless this is its first row.
template <int Row>
__attribute__((target("ssse3"))) static void pack_page_row_vector(const U32 *levels, U8 *out, U32 n, int shift,
                                                                  int first)
{
    constexpr const Depth_rules &rules = Depth_table[Row];
    const __m128i mask = _mm_set1_epi16(static_cast<short>(rules.mask));
    const __m128i count = _mm_cvtsi32_si128(shift);
    U32 x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i *v = reinterpret_cast<const __m128i *>(levels + x);
        __m128i a = _mm_min_epi16(_mm_packs_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)), mask);
        __m128i b = _mm_min_epi16(_mm_packs_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)), mask);
        __m128i bytes = _mm_packus_epi16(_mm_sll_epi16(a, count), _mm_sll_epi16(b, count));
        __m128i *at = reinterpret_cast<__m128i *>(out + x);
        if (!first)
            bytes = _mm_or_si128(bytes, _mm_loadu_si128(at));
        _mm_storeu_si128(at, bytes);
    }
    pack_page_row_plain<Row>(levels + x, out + x, n - x, shift, first);
}
#endif

template <int Row>
static void pack_page_row_at(const U32 *levels, U8 *out, U32 n, int shift, int first)
{
#if GRAYPACK_HAVE_SSSE3
    if (Vector_on) {
        pack_page_row_vector<Row>(levels, out, n, shift, first);
        return;
    }
#endif
    pack_page_row_plain<Row>(levels, out, n, shift, first);
}

void pack_page_row(const U32 *levels, U8 *out, U32 n, const Depth_rules &rules, int shift, int first)
{
    switch (depth_row(rules)) {
    case 0: pack_page_row_at<0>(levels, out, n, shift, first); break;
    case 1: pack_page_row_at<1>(levels, out, n, shift, first); break;
    case 2: pack_page_row_at<2>(levels, out, n, shift, first); break;
    default: pack_page_row_at<3>(levels, out, n, shift, first); break;
    }
}

// ---------------------------------------------------------------- C text

// A whole line of eight items, "\t0xHH, ... 0xHH, \n", 50 bytes, each item
// copied whole from its slot (the last one without the slot's spare bytes).
static void hex_line_plain(char *line, const U8 *bytes)
{
    line[0] = '\t';
    for (int k = 0; k < Hex_line_items - 1; k++)
        std::memcpy(line + 1 + k * Hex_item_len, Hex_items.item[bytes[k]], sizeof Hex_items.item[0]);
    std::memcpy(line + 1 + (Hex_line_items - 1) * Hex_item_len, Hex_items.item[bytes[Hex_line_items - 1]],
                Hex_item_len);
    line[Hex_line_len - 1] = '\n';
}

#if GRAYPACK_HAVE_SSSE3
// The hex digits looked up sixteen at a time and shuffled into the line's
// fixed text.
__attribute__((target("ssse3"))) static void hex_line_vector(char *line, const U8 *bytes)
{
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd',
                                         'e', 'f');
    const __m128i low_nibbles = _mm_set1_epi8(0x0f);
    __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes));
    __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(b, 4), low_nibbles), _mm_and_si128(b, low_nibbles));
    __m128i hex = _mm_shuffle_epi8(digits, nibbles);  // high and low digit of each byte, in order
    // Where each of the line's first 48 bytes takes a digit from (-1: from
    // the fixed text), and the fixed text.
    const __m128i from0 = _mm_setr_epi8(-1, -1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, 4);
    const __m128i from1 = _mm_setr_epi8(5, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, 8, 9, -1, -1, -1);
    const __m128i from2 = _mm_setr_epi8(-1, 10, 11, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, 14, 15, -1);
    const __m128i text0 = _mm_setr_epi8('\t', '0', 'x', 0, 0, ',', ' ', '0', 'x', 0, 0, ',', ' ', '0', 'x', 0);
    const __m128i text1 = _mm_setr_epi8(0, ',', ' ', '0', 'x', 0, 0, ',', ' ', '0', 'x', 0, 0, ',', ' ', '0');
    const __m128i text2 = _mm_setr_epi8('x', 0, 0, ',', ' ', '0', 'x', 0, 0, ',', ' ', '0', 'x', 0, 0, ',');
    __m128i *out = reinterpret_cast<__m128i *>(line);
    _mm_storeu_si128(out, _mm_or_si128(text0, _mm_shuffle_epi8(hex, from0)));
    _mm_storeu_si128(out + 1, _mm_or_si128(text1, _mm_shuffle_epi8(hex, from1)));
    _mm_storeu_si128(out + 2, _mm_or_si128(text2, _mm_shuffle_epi8(hex, from2)));
    line[48] = ' ';
    line[49] = '\n';
}
#endif

void hex_line(char *line, const U8 *bytes)
{
#if GRAYPACK_HAVE_SSSE3
    if (Vector_on) {
        hex_line_vector(line, bytes);
        return;
    }
#endif
    hex_line_plain(line, bytes);
}
