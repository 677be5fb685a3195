/* Firmware's use of the converted images: the logo is drawn into the frame
   buffer, the arrow, kept in LCD order, goes to the controller as stored. */
#include "display.h"

#include "cross_demo_images.h"
#include "cross_demo_images_2.h"

U8 lcd_frame[LCD_HEIGHT][LCD_WIDTH / 2];

static int level(const IMAGE *im, int x, int y)
{
    const U8 *row = im->bits + y * im->bytes_per_row;
    if (im->color_mode == COLOR_MODE_MONO)
        return (row[x / 8] >> (7 - x % 8)) & 1 ? 15 : 0;
    return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
}

void lcd_draw(const IMAGE *image, int x0, int y0)
{
    int x, y;
    for (y = 0; y < image->height && y0 + y < LCD_HEIGHT; y++) {
        for (x = 0; x < image->width && x0 + x < LCD_WIDTH; x++) {
            U8 *p = &lcd_frame[y0 + y][(x0 + x) / 2];
            int shift = (x0 + x) % 2 ? 0 : 4;
            *p = (U8)((*p & ~(15 << shift)) | level(image, x, y) << shift);
        }
    }
}

void lcd_draw_splash(void)
{
    lcd_draw(&img_logo_bmp, (LCD_WIDTH - img_logo_bmp.width) / 2, (LCD_HEIGHT - img_logo_bmp.height) / 2);
}

void lcd_send_arrow(volatile U8 *data_register)
{
    int i;
    for (i = 0; i < img_arrow_bmp_bits_nbytes; i++)
        *data_register = img_arrow_bmp_bits[i];
}
