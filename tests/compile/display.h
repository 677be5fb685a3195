/* Stand-in for the device's display header: what graypack's C output names
   and does not declare. */
#ifndef DISPLAY_H
#define DISPLAY_H

typedef unsigned char U8;

typedef struct {
    int width;
    int height;
    int bytes_per_row;
    int color_mode;
    int reserved1;
    int reserved2;
    U8 *bits;
} IMAGE;

enum { COLOR_MODE_MONO, COLOR_MODE_GRAY4, COLOR_MODE_GRAY16 };

#endif
