/* Draws each converted image as text, one character per gray level, as the
   LCD would show it: '.' is white, 'F' the darkest of 16 grays, '#' black in
   a monochrome image. */
#include <stdio.h>

#include "demo_images.h"

static const IMAGE *const images[] = { &img_logo_bmp, &img_arrow_bmp };
static const char *const names[] = { "img/logo.bmp", "img/arrow.bmp" };

static int level(const IMAGE *im, int x, int y)
{
    const U8 *row = im->bits + y * im->bytes_per_row;
    if (im->color_mode == COLOR_MODE_MONO)
        return (row[x / 8] >> (7 - x % 8)) & 1;
    return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
}

int main(void)
{
    unsigned i;
    for (i = 0; i < sizeof images / sizeof images[0]; i++) {
        const IMAGE *im = images[i];
        int x, y;
        printf("%s: %d x %d\n", names[i], im->width, im->height);
        for (y = 0; y < im->height; y++) {
            for (x = 0; x < im->width; x++) {
                int l = level(im, x, y);
                putchar(im->color_mode == COLOR_MODE_MONO ? (l ? '#' : '.') : ".123456789ABCDEF"[l]);
            }
            putchar('\n');
        }
    }
    return 0;
}
