// X BitMap output, and only here: the text an X BitMap reader takes, made of
// two size macros and one array of bytes.
//
//   #define ID_width W
//   #define ID_height H
//   static unsigned char ID_bits[] = {
//      0x00, 0x00, ... twelve to a line ..., 0x00,
//      0x00, 0x00};
//
// The bytes are the packed rows of the run's layout, which for this output
// is always rows with the first pixel in the least significant bit and no
// padding beyond the byte; the option checks let no other through.
#include "graypack.h"

// Bytes written of the current image's array.
static std::size_t Xbm_items;

void output_xbm_start(std::FILE *fh, const char *bmp_id)
{
    std::fprintf(fh, "#define %s_width %u\n#define %s_height %u\nstatic unsigned char %s_bits[] = {\n", bmp_id,
                 static_cast<unsigned>(Bmp_width), bmp_id, static_cast<unsigned>(Bmp_height), bmp_id);
    Xbm_items = 0;
}

// Each byte "0xhh", after what separates it from the one before: ", " on a
// line, ",\n" and the next line's three spaces after the twelfth, and the
// first line's three spaces before the first.  The text is put together
// here and written a block at a time.
void output_xbm_bytes(std::FILE *fh, const U8 *bytes, std::size_t n)
{
    static const char hex[] = "0123456789abcdef";
    char text[4096];
    std::size_t len = 0;
    for (std::size_t i = 0; i < n; i++) {
        if (Xbm_items == 0) {
            text[len++] = ' ';
            text[len++] = ' ';
            text[len++] = ' ';
        } else if (Xbm_items % Xbm_line_items == 0) {
            text[len++] = ',';
            text[len++] = '\n';
            text[len++] = ' ';
            text[len++] = ' ';
            text[len++] = ' ';
        } else {
            text[len++] = ',';
            text[len++] = ' ';
        }
        text[len++] = '0';
        text[len++] = 'x';
        text[len++] = hex[bytes[i] >> 4];
        text[len++] = hex[bytes[i] & 0xf];
        Xbm_items++;
        if (len > sizeof text - 16) {  // room for one more item and its separator
            stream_write(text, len, fh);
            len = 0;
        }
    }
    stream_write(text, len, fh);
}

// The array's end, straight after its last byte (after the opening line
// when there is none).
void output_xbm_end(std::FILE *fh)
{
    std::fputs("};\n", fh);
}
