// The README's table of display libraries and controllers: for each line,
// the options it gives run over a picture, and the bytes read back the way
// that library's drawing routine or that controller's buffer is documented
// to index them.  Each reader below is written from the library's own
// indexing (its byte for pixel (x, y), the bit or field in it, what a set
// bit or a value means on the panel), and the picture's pixels are compared
// with what the panel would show.
#include "support.h"

#include <gtest/gtest.h>

namespace {

// How a library reads a buffer.
enum Reader {
    GFX_BITMAP,       // byte (y * ((w + 7) / 8) + x / 8), bit 0x80 >> (x & 7): drawn in the colour
    GFX_XBITMAP,      // byte (y * ((w + 7) / 8) + x / 8), bit 1 << (x & 7): drawn in the colour
    PAGE_BUFFER,      // byte (x + (y / 8) * w), bit 1 << (y & 7): lit
    NIBBLES_HIGH,     // byte (y * ((w + 1) / 2) + x / 2), left pixel in the high nibble: brightness 0-15
    NIBBLES_LOW_WIN,  // byte (y * ((w + 3) / 4 * 2) + x / 2), left pixel in the low nibble: brightness 0-15
    MEMORY_LCD,       // byte (y * ((w + 7) / 8) + x / 8), bit 1 << (x & 7): white
    EPAPER_1BIT,      // byte (y * ((w + 7) / 8) + x / 8), bit 0x80 >> (x & 7): white
    EPAPER_4GRAY,     // byte (y * ((w + 3) / 4) + x / 4), bits 7-6 the left pixel: 0 black to 3 white
    EPAPER_4GRAY_8PX, // byte (y * ((w + 7) / 8 * 2) + x / 4), bits 7-6 the left pixel: 0 black to 3 white
    GRAY_BYTES,       // byte (y * w + x): the gray, 0 black to 255 white
    LVGL_INDEX,       // byte (y * stride + x / P), the first pixel in the high bits: the level
};

// What the panel shows for pixel (x, y) of buffer b, in the reader's terms:
// 1 or 0 for a bit, else the value read.
int shown(Reader reader, const Bytes &b, int w, int x, int y, int depth)
{
    const std::size_t rows8 = std::size_t(w + 7) / 8;
    switch (reader) {
    case GFX_BITMAP:
    case EPAPER_1BIT: return (b[y * rows8 + x / 8] & (0x80 >> (x & 7))) != 0;
    case GFX_XBITMAP:
    case MEMORY_LCD: return (b[y * rows8 + x / 8] & (1 << (x & 7))) != 0;
    case PAGE_BUFFER: return (b[x + std::size_t(y / 8) * w] & (1 << (y & 7))) != 0;
    case NIBBLES_HIGH: {
        const int v = b[y * std::size_t((w + 1) / 2) + x / 2];
        return x % 2 == 0 ? v >> 4 : v & 15;
    }
    case NIBBLES_LOW_WIN: {
        const int v = b[y * std::size_t((w + 3) / 4 * 2) + x / 2];
        return x % 2 == 0 ? v & 15 : v >> 4;
    }
    case EPAPER_4GRAY: return (b[y * std::size_t((w + 3) / 4) + x / 4] >> (6 - 2 * (x % 4))) & 3;
    case EPAPER_4GRAY_8PX: return (b[y * std::size_t((w + 7) / 8 * 2) + x / 4] >> (6 - 2 * (x % 4))) & 3;
    case GRAY_BYTES: return b[y * std::size_t(w) + x];
    default: {
        const int per_byte = 8 / depth;
        const std::size_t stride = (std::size_t(w) * depth + 7) / 8;
        return (b[y * stride + x / per_byte] >> (8 - depth * (x % per_byte + 1))) & ((1 << depth) - 1);
    }
    }
}

// What the reader must find for a picture's gray g (one of the grays the
// depth shows exactly): whether the pixel is drawn, lit or white, or its
// brightness or level.
enum Meaning { INK, LIGHT, BRIGHTNESS, LEVEL };
int expected(Meaning meaning, int g, int depth)
{
    const int top = (1 << depth) - 1;
    switch (meaning) {
    case INK: return g < 128;             // the picture's dark pixels
    case LIGHT: return g >= 128;          // its light ones
    case BRIGHTNESS: return g * top / 255;  // 0 black
    default: return (255 - g) * top / 255;  // 0 white
    }
}

struct Library {
    const char *name;  // as the README's table names it
    std::vector<std::string> options;
    Reader reader;
    Meaning meaning;
    int depth;
    std::size_t bytes;  // for a 13 x 11 picture
};

const Library Libraries[] = {
    {"GFX drawBitmap", {"-depth", "1"}, GFX_BITMAP, INK, 1, 2 * 11},
    {"u8g2 drawBitmap", {"-depth", "1"}, GFX_BITMAP, INK, 1, 2 * 11},
    {"GFX drawXBitmap", {"-depth", "1", "-bitorder", "lsb"}, GFX_XBITMAP, INK, 1, 2 * 11},
    {"u8g2 drawXBM", {"-depth", "1", "-bitorder", "lsb"}, GFX_XBITMAP, INK, 1, 2 * 11},
    {"page-addressed OLED/LCD", {"-depth", "1", "-layout", "pages"}, PAGE_BUFFER, INK, 1, 13 * 2},
    {"memory LCD", {"-depth", "1", "-bitorder", "lsb", "-invert_colors"}, MEMORY_LCD, LIGHT, 1, 2 * 11},
    {"1-bit e-paper", {"-depth", "1", "-invert_colors"}, EPAPER_1BIT, LIGHT, 1, 2 * 11},
    {"4-gray e-paper", {"-depth", "2", "-invert_colors"}, EPAPER_4GRAY, BRIGHTNESS, 2, 4 * 11},
    {"4-gray e-paper, rows of 8 pixels", {"-depth", "2", "-invert_colors", "-align", "2"}, EPAPER_4GRAY_8PX,
     BRIGHTNESS, 2, 4 * 11},
    {"4-bit OLED, high nibble", {"-depth", "4", "-invert_colors"}, NIBBLES_HIGH, BRIGHTNESS, 4, 7 * 11},
    {"4-bit OLED, low nibble", {"-depth", "4", "-bitorder", "lsb", "-invert_colors", "-align", "2"},
     NIBBLES_LOW_WIN, BRIGHTNESS, 4, 8 * 11},
    {"8-bit gray", {"-depth", "8", "-invert_colors"}, GRAY_BYTES, BRIGHTNESS, 8, 13 * 11},
    {"LVGL I1", {"-depth", "1"}, LVGL_INDEX, LEVEL, 1, 2 * 11},
    {"LVGL I2", {"-depth", "2"}, LVGL_INDEX, LEVEL, 2, 4 * 11},
    {"LVGL I4", {"-depth", "4"}, LVGL_INDEX, LEVEL, 4, 7 * 11},
    {"LVGL A8", {"-depth", "8"}, GRAY_BYTES, LEVEL, 8, 13 * 11},
};

// A gray the depth shows exactly, varying over the picture.
int gray_at(int x, int y, int depth)
{
    const int top = depth == 8 ? 255 : (1 << depth) - 1;
    return (x * 3 + y * 5 + x * y) % (top + 1) * 255 / top;
}

TEST(DisplayLibraries, EachLineReadsBackAsTheLibraryDrawsIt)
{
    TempDir dir;
    const int w = 13, h = 11;
    for (const Library &lib : Libraries) {
        std::vector<std::vector<std::uint32_t>> rows(h, std::vector<std::uint32_t>(w));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                rows[y][x] = gray(gray_at(x, y, lib.depth));
        dir.write("p.bmp", bmp_bytes(rgb_bmp(24, rows)));
        std::vector<std::string> args = lib.options;
        args.insert(args.end(), {"-to_bin", "p.bmp"});
        RunResult r = run_tool(dir, args);
        ASSERT_EQ(r.status, 0) << lib.name << r.err;
        const Bytes px = bin_pixels(r.out);
        ASSERT_EQ(px.size(), lib.bytes) << lib.name;
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                wrong += shown(lib.reader, px, w, x, y, lib.depth) != expected(lib.meaning, gray_at(x, y, lib.depth), lib.depth);
        EXPECT_EQ(wrong, 0) << lib.name;
    }
}

}  // namespace
