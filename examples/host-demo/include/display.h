/* A stand-in for the device's display header, for running on the host:
   the types and names that graypack's C output uses. */
#ifndef DISPLAY_H
#define DISPLAY_H

typedef unsigned char U8;

enum { COLOR_MODE_MONO, COLOR_MODE_GRAY4, COLOR_MODE_GRAY16 };

typedef struct {
    int width;
    int height;
    int bytes_per_row;
    int color_mode;
    int x_hot;
    int y_hot;
    U8 *bits;
} IMAGE;

#endif
