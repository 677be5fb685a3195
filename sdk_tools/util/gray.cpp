// Gray conversion: every colour word of the image becomes a gray level of the
// target depth, 0 the lightest, optionally inverted.
#include "graypack.h"

#include <climits>

int Invert_colors;
int min_dither = INT_MAX;
int max_dither = INT_MIN;

// The level of one colour word: the top nbits of the average of its three
// components, inverted so that dark is large.  The fourth byte is ignored.
// Despite the name no dithering is done: each pixel is quantised alone.
int dither_to_gray(U32 argb, int nbits)
{
    int r = (argb >> 16) & 0xff;
    int g = (argb >> 8) & 0xff;
    int b = argb & 0xff;
    int average = (r + g + b) / 3;
    if (average < min_dither)
        min_dither = average;
    if (average > max_dither)
        max_dither = average;
    int mask = (1 << nbits) - 1;
    return mask - ((average >> (8 - nbits)) & mask);
}

// Rewrites the image's part of the raster with gray levels.  Returns 1.
int convert_colors(int target_bpp)
{
    U32 invert = 0;
    if (Invert_colors)
        invert = target_bpp == 2 ? 3 : target_bpp == 4 ? 15 : 1;

    for (U32 row = 0; row < Bmp_height; row++) {
        U32 *words = Bmp_data[row];
        for (U32 col = 0; col < Bmp_width; col++) {
            U32 level = static_cast<U32>(dither_to_gray(words[col], target_bpp));
            if (Bmp_debug_dither && debug_fp)
                std::fprintf(debug_fp, "dither: (%d,%d) - 0x%08lx to 0x%08lx\n",
                             static_cast<int>(col), static_cast<int>(row),
                             static_cast<unsigned long>(words[col]), static_cast<unsigned long>(level));
            words[col] = level ^ invert;
        }
    }
    return 1;
}
