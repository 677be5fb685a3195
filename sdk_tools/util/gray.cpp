// Gray conversion: every colour word of the image becomes a gray level of the
// target depth, 0 the lightest, optionally inverted.  Each pixel is quantised
// alone, or with -dither by error diffusion or an ordered pattern.
#include "graypack.h"

#include <climits>

int Invert_colors;
int Output_depth;
int Threshold = Default_threshold;
DITHER Dither_method = DITHER_NONE;
int min_dither = INT_MAX;
int max_dither = INT_MIN;

// The average of the three colour components, rounded down; the fourth byte
// carries no gray.
static inline U32 gray_average(U32 argb)
{
    U32 sum = ((argb >> 16) & 0xff) + ((argb >> 8) & 0xff) + (argb & 0xff);
    return sum / 3;
}

// The level of an average on its own: at depth 1 dark below the threshold,
// else its top bits inverted so that dark is large.
static inline U32 gray_level(U32 average, const Depth_rules &rules, U32 threshold)
{
    if (rules.depth == 1)
        return average < threshold;
    return rules.mask - (average >> rules.level_shift);
}

static inline void note_extremes(int lo, int hi)
{
    if (lo < min_dither)
        min_dither = lo;
    if (hi > max_dither)
        max_dither = hi;
}

// The level of one colour word, noting its average in the run's extremes.
// Despite the name no dithering is done: each pixel is quantised alone.
int dither_to_gray(U32 argb, int nbits)
{
    int average = static_cast<int>(gray_average(argb));
    note_extremes(average, average);
    return static_cast<int>(gray_level(static_cast<U32>(average), depth_rules(nbits),
                                       static_cast<U32>(Threshold)));
}

// Every pixel alone, in a loop the compiler can vectorise (called with the
// rules of one depth, so that they are constants): the extremes are
// gathered per row and noted once.
static inline void convert_alone(const Depth_rules &rules, U32 threshold, U32 invert)
{
    for (U32 row = 0; row < Bmp_height; row++) {
        U32 *words = Bmp_data[row];
        U32 lo = 255, hi = 0;
        for (U32 col = 0; col < Bmp_width; col++) {
            U32 average = gray_average(words[col]);
            lo = average < lo ? average : lo;
            hi = average > hi ? average : hi;
            words[col] = gray_level(average, rules, threshold) ^ invert;
        }
        if (Bmp_width > 0)
            note_extremes(static_cast<int>(lo), static_cast<int>(hi));
    }
}

// One row at a time, for the dithering methods and the trace: the averages,
// then the levels, then the row rewritten.
static U32 Row_average[Bmp_max_width];
static U32 Row_level[Bmp_max_width];

// The quantiser of the dithering methods, for a value c already clamped to
// 0..255: its level (at depth 1 light from the threshold up, else the level
// whose gray is nearest, a tie going to the lighter) and the error
// c - gray(level) that it leaves.  Built for one depth and threshold and
// kept while they stay.
static U8 Quant_level[256];
static int Quant_error[256];
static int Quant_depth;      // 0 before the first
static int Quant_threshold;

// The ordered pattern's offsets: (2M - 63) * step / 128 for the 8 x 8 Bayer
// matrix M, whose entry is 16 q(y mod 2, x mod 2) + 4 q(y/2 mod 2, x/2 mod 2)
// + q(y/4 mod 2, x/4 mod 2), q(0,0) = 0, q(0,1) = 2, q(1,0) = 3, q(1,1) = 1:
// the matrix M2n = [[4Mn, 4Mn + 2], [4Mn + 3, 4Mn + 1]] built up from [0].
static int Bayer_offset[8][8];

static constexpr int bayer_quadrant(int y, int x)
{
    return y == 0 ? (x == 0 ? 0 : 2) : (x == 0 ? 3 : 1);
}

static constexpr int bayer_entry(int y, int x)
{
    return 16 * bayer_quadrant(y & 1, x & 1) + 4 * bayer_quadrant((y >> 1) & 1, (x >> 1) & 1) +
           bayer_quadrant((y >> 2) & 1, (x >> 2) & 1);
}

static void prepare_quantiser(const Depth_rules &rules, int threshold)
{
    if (Quant_depth == rules.depth && Quant_threshold == threshold)
        return;
    for (int c = 0; c < 256; c++) {
        int level;
        if (rules.depth == 1)
            level = c >= threshold ? 0 : 1;
        else  // the step is odd, so no value lies halfway between two grays
            level = (255 - c + rules.step / 2) / rules.step;
        Quant_level[c] = static_cast<U8>(level);
        Quant_error[c] = c - level_gray(rules, static_cast<U32>(level));
    }
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++)
            Bayer_offset[y][x] = (2 * bayer_entry(y, x) - 63) * rules.step / 128;
    }
    Quant_depth = rules.depth;
    Quant_threshold = threshold;
}

static inline int clamp_value(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Errors of the diffusion for the current row and the two below it, two
// cells wider on each side so that no neighbour needs a test: what lands
// outside the image is never read.  A row's cells are cleared when it has
// been dithered, so that it starts clean as the second row below.
constexpr int Err_pad = 2;
static int Err_rows[3][Bmp_max_width + 2 * Err_pad];

static void clear_errors(int *cells, U32 width)
{
    for (U32 k = 0; k < width + 2 * Err_pad; k++)
        cells[k] = 0;
}

// Row y by error diffusion, left to right.  Floyd-Steinberg passes 7/16 of
// the error right, 3/16 below left, 5/16 below and the rest below right;
// Atkinson 1/8 to each of right, two right, below left, below, below right
// and two below, the rest dropped.  Divisions truncate toward zero.
static void diffuse_row(U32 y, U32 width, int atkinson)
{
    int *cur = Err_rows[y % 3] + Err_pad;
    int *below = Err_rows[(y + 1) % 3] + Err_pad;
    int *below2 = Err_rows[(y + 2) % 3] + Err_pad;
    for (int x = 0; x < static_cast<int>(width); x++) {  // signed: x - 1 is a cell
        int c = clamp_value(static_cast<int>(Row_average[x]) + cur[x]);
        Row_level[x] = Quant_level[c];
        int e = Quant_error[c];
        if (atkinson) {
            int eighth = e / 8;
            cur[x + 1] += eighth;
            cur[x + 2] += eighth;
            below[x - 1] += eighth;
            below[x] += eighth;
            below[x + 1] += eighth;
            below2[x] += eighth;
        } else {
            int right = e * 7 / 16, below_left = e * 3 / 16, straight = e * 5 / 16;
            cur[x + 1] += right;
            below[x - 1] += below_left;
            below[x] += straight;
            below[x + 1] += e - right - below_left - straight;
        }
    }
    clear_errors(cur - Err_pad, width);
}

// Row y by the ordered pattern, indexed from the image's top-left pixel.
static void bayer_row(U32 y, U32 width)
{
    const int *offset = Bayer_offset[y & 7];
    for (U32 x = 0; x < width; x++)
        Row_level[x] = Quant_level[clamp_value(static_cast<int>(Row_average[x]) + offset[x & 7])];
}

// The dithering methods and the trace, a row at a time, top row first.
// Errors start from nothing in every image; the extremes see the plain
// averages, and inversion applies to the levels chosen.
static void convert_by_rows(const Depth_rules &rules, U32 invert)
{
    const U32 width = Bmp_width;
    if (Dither_method != DITHER_NONE)
        prepare_quantiser(rules, Threshold);
    for (int k = 0; k < 3; k++)
        clear_errors(Err_rows[k], width);

    for (U32 row = 0; row < Bmp_height; row++) {
        U32 *words = Bmp_data[row];
        U32 lo = 255, hi = 0;
        for (U32 col = 0; col < width; col++) {
            U32 average = gray_average(words[col]);
            lo = average < lo ? average : lo;
            hi = average > hi ? average : hi;
            Row_average[col] = average;
        }
        if (width > 0)
            note_extremes(static_cast<int>(lo), static_cast<int>(hi));

        switch (Dither_method) {
        case DITHER_NONE:
            for (U32 col = 0; col < width; col++)
                Row_level[col] = gray_level(Row_average[col], rules, static_cast<U32>(Threshold));
            break;
        case DITHER_FLOYD:
            diffuse_row(row, width, 0);
            break;
        case DITHER_ATKINSON:
            diffuse_row(row, width, 1);
            break;
        case DITHER_BAYER:
            bayer_row(row, width);
            break;
        }

        for (U32 col = 0; col < width; col++) {
            if (Bmp_debug_dither && debug_fp)
                std::fprintf(debug_fp, "dither: (%d,%d) - 0x%08lx to 0x%08lx\n", static_cast<int>(col),
                             static_cast<int>(row), static_cast<unsigned long>(words[col]),
                             static_cast<unsigned long>(Row_level[col]));
            words[col] = Row_level[col] ^ invert;
        }
    }
}

// Rewrites the image's part of the raster with gray levels.  Returns 1.
int convert_colors(int target_bpp)
{
    const Depth_rules &rules = depth_rules(target_bpp);
    const U32 invert = Invert_colors ? rules.mask : 0;
    if (Dither_method != DITHER_NONE || (Bmp_debug_dither && debug_fp)) {
        convert_by_rows(rules, invert);
        return 1;
    }
    const U32 threshold = static_cast<U32>(Threshold);
    if (rules.depth == 4)
        convert_alone(depth_rules(4), threshold, invert);
    else if (rules.depth == 2)
        convert_alone(depth_rules(2), threshold, invert);
    else
        convert_alone(depth_rules(1), threshold, invert);
    return 1;
}
