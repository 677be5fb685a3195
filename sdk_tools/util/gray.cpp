// Gray conversion: every colour word of the image becomes a gray level of the
// target depth, 0 the lightest, optionally inverted.
#include "graypack.h"

#include <climits>

int Invert_colors;
int min_dither = INT_MAX;
int max_dither = INT_MIN;

// The average of the three colour components, rounded down; the fourth byte
// carries no gray.
static inline U32 gray_average(U32 argb)
{
    U32 sum = ((argb >> 16) & 0xff) + ((argb >> 8) & 0xff) + (argb & 0xff);
    return sum / 3;
}

// The top nbits of the average, inverted so that dark is large.
static inline U32 gray_level(U32 average, int nbits)
{
    U32 mask = (1u << nbits) - 1;
    return mask - ((average >> (8 - nbits)) & mask);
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
    return static_cast<int>(gray_level(static_cast<U32>(average), nbits));
}

// Rewrites the image's part of the raster with gray levels.  Returns 1.
int convert_colors(int target_bpp)
{
    U32 invert = 0;
    if (Invert_colors)
        invert = target_bpp == 2 ? 3 : target_bpp == 4 ? 15 : 1;

    if (Bmp_debug_dither && debug_fp) {
        for (U32 row = 0; row < Bmp_height; row++) {
            U32 *words = Bmp_data[row];
            for (U32 col = 0; col < Bmp_width; col++) {
                U32 level = static_cast<U32>(dither_to_gray(words[col], target_bpp));
                std::fprintf(debug_fp, "dither: (%d,%d) - 0x%08lx to 0x%08lx\n",
                             static_cast<int>(col), static_cast<int>(row),
                             static_cast<unsigned long>(words[col]), static_cast<unsigned long>(level));
                words[col] = level ^ invert;
            }
        }
        return 1;
    }

    // The same as dither_to_gray on every word, in a loop the compiler can
    // vectorise: the extremes are gathered per row and noted once.
    for (U32 row = 0; row < Bmp_height; row++) {
        U32 *words = Bmp_data[row];
        U32 lo = 255, hi = 0;
        for (U32 col = 0; col < Bmp_width; col++) {
            U32 average = gray_average(words[col]);
            lo = average < lo ? average : lo;
            hi = average > hi ? average : hi;
            words[col] = gray_level(average, target_bpp) ^ invert;
        }
        if (Bmp_width > 0)
            note_extremes(static_cast<int>(lo), static_cast<int>(hi));
    }
    return 1;
}
