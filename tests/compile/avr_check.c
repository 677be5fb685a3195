/* Reads graypack's output (GENERATED, written with -attribute PROGMEM) from
   program memory on an AVR, as firmware does: every byte through
   pgm_read_byte.  a.bmp is 8 x 1, 1 bit, bits 0xa5; b.bmp is 3 x 2, 4 bits,
   levels 1 2 3 / 4 5 6.  main returns the number of failures. */
#include <avr/pgmspace.h>

#include "display.h"
#include GENERATED

static unsigned char fails;

static void check(int ok)
{
    if (!ok)
        fails++;
}

int main(void)
{
#ifdef CHECK_PLAIN
    check(sizeof(a_bmp_bits) == 1 && a_bmp_BITS_NBYTES == 1 && a_bmp_bits_nbytes == 1);
    check(sizeof(b_bmp_bits) == 4 && b_bmp_bits_nbytes == 4 && b_bmp_width == 3 && b_bmp_HEIGHT == 2);
    check(pgm_read_byte(&a_bmp_bits[0]) == 0xa5);
    check(pgm_read_byte(&b_bmp_bits[0]) == 0x12 && pgm_read_byte(&b_bmp_bits[1]) == 0x30);
    check(pgm_read_byte(&b_bmp_bits[2]) == 0x45 && pgm_read_byte(&b_bmp_bits[3]) == 0x60);
#endif
#ifdef CHECK_ARRAY
    /* The table of pointers is in RAM; what they point at is in flash. */
    check(Num_bitmaps == 2 && Bmp_bits_nbytes_array[1] == 4);
    check(pgm_read_byte(&Bmp_bits_array[0][0]) == 0xa5 && pgm_read_byte(&Bmp_bits_array[1][3]) == 0x60);
#endif
#ifdef CHECK_STRUCT
    check(a_bmp.width == 8 && b_bmp.bytes_per_row == 2 && b_bmp.color_mode == COLOR_MODE_GRAY16);
    check(pgm_read_byte(&a_bmp.bits[0]) == 0xa5 && pgm_read_byte(&b_bmp.bits[2]) == 0x45);
#endif
    return fails;
}
