/* Reads the LVGL descriptors graypack wrote the way LVGL's documentation
   describes them and prints each picture: a line "NAME KIND BPP WxH", KIND
   I (a palette of 2^BPP entries of blue, green, red and alpha before the
   rows), A (each value an opacity) or L (each byte a gray), then a line per
   row of the gray (I, L) or opacity (A) of every pixel, 0 to 255.  Rows are
   the stride apart (LVGL 9's header field; LVGL 8: whole bytes of the width),
   a byte's first pixel in its most significant bits.  IMAGES names a file
   that defines images[] and names[] (NIMAGES of each).  Exits with the
   number of failures. */
#if defined(LV_LVGL_H_INCLUDE_SIMPLE)
#include "lvgl.h"
#else
#include "lvgl/lvgl.h"
#endif

#include <stdio.h>

#if LVGL_VERSION_MAJOR >= 9
typedef lv_image_dsc_t dsc_t;
#else
typedef lv_img_dsc_t dsc_t;
#endif

#include IMAGES

struct format {
    int cf, bpp;
    char kind;
};

static const struct format formats[] = {
#if LVGL_VERSION_MAJOR >= 9
    {LV_COLOR_FORMAT_I1, 1, 'I'}, {LV_COLOR_FORMAT_I2, 2, 'I'}, {LV_COLOR_FORMAT_I4, 4, 'I'},
    {LV_COLOR_FORMAT_I8, 8, 'I'}, {LV_COLOR_FORMAT_L8, 8, 'L'}, {LV_COLOR_FORMAT_A1, 1, 'A'},
    {LV_COLOR_FORMAT_A2, 2, 'A'}, {LV_COLOR_FORMAT_A4, 4, 'A'}, {LV_COLOR_FORMAT_A8, 8, 'A'},
#else
    {LV_IMG_CF_INDEXED_1BIT, 1, 'I'}, {LV_IMG_CF_INDEXED_2BIT, 2, 'I'}, {LV_IMG_CF_INDEXED_4BIT, 4, 'I'},
    {LV_IMG_CF_INDEXED_8BIT, 8, 'I'}, {LV_IMG_CF_ALPHA_1BIT, 1, 'A'}, {LV_IMG_CF_ALPHA_2BIT, 2, 'A'},
    {LV_IMG_CF_ALPHA_4BIT, 4, 'A'}, {LV_IMG_CF_ALPHA_8BIT, 8, 'A'},
#endif
};

static int decode(const char *name, const dsc_t *d)
{
    const struct format *f = 0;
    unsigned k, x, y, stride, palette, w = d->header.w, h = d->header.h;
    for (k = 0; k < sizeof formats / sizeof formats[0]; k++) {
        if ((int)d->header.cf == formats[k].cf)
            f = &formats[k];
    }
    if (!f) {
        printf("%s: colour format %u\n", name, (unsigned)d->header.cf);
        return 1;
    }
#if LVGL_VERSION_MAJOR >= 9
    if (d->header.magic != LV_IMAGE_HEADER_MAGIC || d->header.flags != 0 || d->header.reserved_2 != 0) {
        printf("%s: magic %u, flags %u\n", name, (unsigned)d->header.magic, (unsigned)d->header.flags);
        return 1;
    }
    stride = d->header.stride;
#else
    if (d->header.always_zero != 0 || d->header.reserved != 0) {
        printf("%s: always_zero %u, reserved %u\n", name, (unsigned)d->header.always_zero,
               (unsigned)d->header.reserved);
        return 1;
    }
    stride = (w * (unsigned)f->bpp + 7) / 8;
#endif
    palette = f->kind == 'I' ? 4u << f->bpp : 0;
    if (d->data_size != palette + stride * h || stride * 8 < w * (unsigned)f->bpp) {
        printf("%s: data_size %u, stride %u\n", name, (unsigned)d->data_size, stride);
        return 1;
    }
    printf("%s %c %d %ux%u\n", name, f->kind, f->bpp, w, h);
    for (y = 0; y < h; y++) {
        for (x = 0; x < w; x++) {
            const unsigned bit = x * (unsigned)f->bpp;
            const unsigned mask = (1u << f->bpp) - 1;
            const unsigned v = (d->data[palette + y * stride + bit / 8] >> (8 - f->bpp - bit % 8)) & mask;
            unsigned shown = v;
            if (f->kind == 'A') {
                shown = v * 255 / mask;
            } else if (f->kind == 'I') {
                const uint8_t *e = d->data + 4 * v;
                if (e[0] != e[1] || e[1] != e[2] || e[3] != 0xff) {
                    printf("%s: palette entry %u not an opaque gray\n", name, v);
                    return 1;
                }
                shown = e[2];
            }
            printf("%s%u", x ? " " : "", shown);
        }
        printf("\n");
    }
    return 0;
}

int main(void)
{
    int fails = 0, k;
    for (k = 0; k < NIMAGES; k++)
        fails += decode(names[k], images[k]);
    return fails;
}
