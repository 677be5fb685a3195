/* Links graypack's output (GENERATED, written with -attribute) into a
   program that checks its pixels and, with CHECK_ALIGNED (the text
   __attribute__((aligned(4)))), that the header declares the arrays aligned
   and that they lie at multiples of 4.  a.bmp is 8 x 1, 1 bit, bits 0xa5;
   b.bmp is 3 x 2, 4 bits, levels 1 2 3 / 4 5 6.  Exits with the number of
   failures. */
#include GENERATED

#include <stdint.h>
#include <stdio.h>

static int fails;

static void check(int ok, const char *what)
{
    if (!ok) {
        printf("failed: %s\n", what);
        fails++;
    }
}

int main(void)
{
    check(sizeof(a_bmp_bits) == 1 && a_bmp_bits_nbytes == 1 && sizeof(b_bmp_bits) == 4, "sizes");
    check(a_bmp_bits[0] == 0xa5, "a pixels");
    check(b_bmp_bits[0] == 0x12 && b_bmp_bits[1] == 0x30 && b_bmp_bits[2] == 0x45 && b_bmp_bits[3] == 0x60,
          "b pixels");
#ifdef CHECK_ALIGNED
    check(__alignof__(a_bmp_bits) == 4 && __alignof__(b_bmp_bits) == 4, "declared alignment");
    check((uintptr_t)a_bmp_bits % 4 == 0 && (uintptr_t)b_bmp_bits % 4 == 0, "addresses");
#endif
    return fails;
}
