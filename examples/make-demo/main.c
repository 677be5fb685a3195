/* Draws every converted image as text, one character per gray level, as a
   4-level LCD would show it: ' ' is white, '#' black.  Everything it uses is
   declared in images.h, which graypack wrote. */
#include <stdio.h>

#include "images.h"

int main(void)
{
    int i, x, y;
    for (i = 0; i < Num_bitmaps; i++) {
        const int width = Bmp_width_array[i], height = Bmp_height_array[i];
        const int row_bytes = (width + 3) / 4;  /* 2 bits per pixel */
        printf("%d x %d, %d bits per pixel, %d bytes\n", width, height, Bmp_bpp_array[i],
               Bmp_bits_nbytes_array[i]);
        for (y = 0; y < height; y++) {
            for (x = 0; x < width; x++) {
                int level = (Bmp_bits_array[i][y * row_bytes + x / 4] >> (6 - 2 * (x % 4))) & 3;
                putchar(" .+#"[level]);
            }
            putchar('\n');
        }
    }
    /* The size macros and sized arrays work here too. */
    return sizeof img_logo_bmp_bits == img_logo_bmp_BITS_NBYTES && img_arrow_bmp_WIDTH == img_arrow_bmp_width
               ? 0 : 1;
}
