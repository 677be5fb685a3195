/* The device's display header: the types and names that graypack's C output
   uses, and the LCD, 128 x 64 pixels in 16 grays. */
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

#define LCD_WIDTH 128
#define LCD_HEIGHT 64

/* Two pixels a byte, the left one in the high nibble; 15 is black. */
extern U8 lcd_frame[LCD_HEIGHT][LCD_WIDTH / 2];

void lcd_draw(const IMAGE *image, int x, int y);
void lcd_draw_splash(void);
void lcd_send_arrow(volatile U8 *data_register);

#endif
