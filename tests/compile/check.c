/* Links graypack's output (GENERATED, one of the variants below) into a
   program that checks sizes and pixels; exits with the number of failures.
   a.bmp is 8 x 1, 1 bit, bits 0xa5; b.bmp is 3 x 2, 4 bits, levels 1 2 3 / 4 5 6. */
#include "display.h"
#include GENERATED

#include <stdio.h>

static int fails;

/* Counts a failure and goes on, so one run lists all of them. */
static void check(int ok, const char *what)
{
    if (!ok) {
        printf("failed: %s\n", what);
        fails++;
    }
}

/* The build picks the variant by defining a CHECK_ macro that fits GENERATED; with none defined,
   nothing is checked and the result is 0. */
int main(void)
{
#if defined(CHECK_PLAIN) || defined(CHECK_LCD)
    check(a_bmp_width == 8 && a_bmp_WIDTH == 8 && a_bmp_height == 1 && a_bmp_HEIGHT == 1, "a size");
    check(a_bmp_bpp == 1 && a_bmp_BPP == 1 && b_bmp_bpp == 4 && b_bmp_BPP == 4, "depths");
    check(sizeof(a_bmp_bits) == 1 && a_bmp_bits_nbytes == 1 && a_bmp_BITS_NBYTES == 1, "a bytes");
    /* Three pixels of 4 bits are 12 bits, so a row takes 2 bytes and two rows take 4. */
    check(b_bmp_bits_nbytes == 4 && b_bmp_BITS_NBYTES == 4, "b bytes");
    /* 0xa5 reads the same with its bits reversed, so this holds in LCD order too. */
    check(a_bmp_bits[0] == 0xa5, "a pixels");
#endif
#ifdef CHECK_PLAIN
    check(b_bmp_bits[0] == 0x12 && b_bmp_bits[1] == 0x30 && b_bmp_bits[2] == 0x45 && b_bmp_bits[3] == 0x60,
          "b pixels");
#endif
#ifdef CHECK_LCD
    /* The bottom row comes first and pairs are taken from the right: 5 and 6 give 0x56, then 4
       alone gives 0x40. The top row follows as 0x23 and 0x10. */
    check(b_bmp_bits[0] == 0x56 && b_bmp_bits[1] == 0x40 && b_bmp_bits[2] == 0x23 && b_bmp_bits[3] == 0x10,
          "b pixels in LCD order");
#endif
#ifdef CHECK_ARRAY
    check(Num_bitmaps == 2, "count");
    check(Bmp_width_array[0] == 8 && Bmp_width_array[1] == 3, "widths");
    check(Bmp_height_array[1] == 2 && Bmp_bpp_array[0] == 1 && Bmp_bpp_array[1] == 4, "heights, depths");
    check(Bmp_bits_nbytes_array[0] == 1 && Bmp_bits_nbytes_array[1] == 4, "byte counts");
    check(Bmp_bits_array[0][0] == 0xa5 && Bmp_bits_array[1][3] == 0x60, "bits");
#endif
#ifdef CHECK_STRUCT
    check(a_bmp.width == 8 && a_bmp.height == 1 && a_bmp.bytes_per_row == 1, "a image");
    check(a_bmp.color_mode == COLOR_MODE_MONO && a_bmp.bits[0] == 0xa5, "a mode, bits");
    check(b_bmp.width == 3 && b_bmp.height == 2 && b_bmp.bytes_per_row == 2, "b image");
    /* With 2 bytes per row, bits[2] starts the second row: levels 4 and 5. */
    check(b_bmp.color_mode == COLOR_MODE_GRAY16 && b_bmp.bits[2] == 0x45, "b mode, bits");
    check(b_bmp.reserved1 == 0 && b_bmp.reserved2 == 0, "b reserved");
#endif
    return fails;
}
