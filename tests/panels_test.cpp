// Panels wider than 1024 pixels: images up to 8192 wide within the raster's
// pixel count (1024 x 10240) convert in every kind of file, layout and
// output form, to the levels the rules give, worked out here from the
// colours; the binary header holds the width and graypack-view reads it
// back; every kind of file over the pixel count is refused before any of
// its pixels is read.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using Args = std::vector<std::string>;
using Indices = std::vector<std::vector<int>>;  // top row first

Args operator+(Args a, const Args &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A picture of 16 colours in runs, so that run-length files stay small and
// dithering meets edges and flat parts.
Indices runs_picture(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    Indices rows(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width)));
    for (auto &row : rows) {
        int index = int(rng() % 16);
        for (int &v : row) {
            if (rng() % 6 == 0)
                index = int(rng() % 16);
            v = index;
        }
    }
    return rows;
}

// White, black and 14 random colours, each component a 5-bit value widened
// by repeating its bits, so that 5-5-5 pixels hold them exactly.
std::vector<std::uint32_t> sixteen_colours()
{
    std::mt19937 rng(1304);
    std::vector<std::uint32_t> p = {0x00FFFFFF, 0x00000000};
    while (p.size() < 16) {
        std::uint32_t c = 0;
        for (int shift : {16, 8, 0}) {
            const std::uint32_t v = rng() % 32;
            c |= (v << 3 | v >> 2) << shift;
        }
        p.push_back(c);
    }
    return p;
}

// A colour of sixteen_colours as a 5-5-5 pixel.
std::uint32_t rgb555(std::uint32_t c)
{
    return (c >> 19 & 0x1F) << 10 | (c >> 11 & 0x1F) << 5 | (c >> 3 & 0x1F);
}

std::vector<std::vector<std::uint32_t>> colours_of(const Indices &rows, const std::vector<std::uint32_t> &palette)
{
    std::vector<std::vector<std::uint32_t>> out;
    for (const auto &row : rows) {
        out.emplace_back();
        for (int v : row)
            out.back().push_back(palette[std::size_t(v)]);
    }
    return out;
}

// Run-length records of the picture: encoded runs of up to 255 equal
// pixels, bottom row first, each row ended, then the end of the bitmap.
Bmp run_length(int bpp, const Indices &rows, const std::vector<std::uint32_t> &palette)
{
    Bmp b = palette_bmp(bpp, rows, palette);
    b.compression = bpp == 8 ? 1 : 2;
    b.data.clear();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        for (std::size_t x = 0; x < row->size();) {
            std::size_t n = 1;
            while (x + n < row->size() && (*row)[x + n] == (*row)[x] && n < 255)
                n++;
            const int v = (*row)[x];
            b.data.insert(b.data.end(), {std::uint8_t(n), std::uint8_t(bpp == 8 ? v : v << 4 | v)});
            x += n;
        }
        b.data.insert(b.data.end(), {0, 0});
    }
    b.data.insert(b.data.end(), {0, 1});
    return b;
}

Png png_picture(const Indices &rows, const std::vector<std::uint32_t> &palette, bool indexed, int interlace)
{
    Png p;
    p.width = std::uint32_t(rows[0].size());
    p.height = std::uint32_t(rows.size());
    p.color_type = indexed ? 3 : 2;
    p.depth = indexed ? 4 : 8;
    p.interlace = interlace;
    if (indexed) {
        p.palette = palette;
        for (const auto &row : rows)
            for (int v : row)
                p.samples.push_back(std::uint16_t(v));
    } else {
        for (const auto &row : rows)
            for (int v : row)
                for (int shift : {16, 8, 0})
                    p.samples.push_back(std::uint16_t(palette[std::size_t(v)] >> shift & 0xFF));
    }
    return p;
}

// The levels of the rules: the gray of a colour its average (or with luma
// its luma); at depth 1 dark (1) below 128, else the gray's top bits
// inverted.
int level_of(std::uint32_t c, int depth, bool luma)
{
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    const int v = luma ? (299 * r + 587 * g + 114 * b + 500) / 1000 : (r + g + b) / 3;
    if (depth == 1)
        return v < 128 ? 1 : 0;
    return (1 << depth) - 1 - (v >> (8 - depth));
}

// Levels packed in normal order (rows top first, bytes left to right) or in
// LCD order (rows bottom first, the full groups right to left, then columns
// 0 to W mod P - 1 in one byte from its top bits).
Bytes packed(const std::vector<std::vector<int>> &levels, int depth, bool lcd)
{
    const int ppb = 8 / depth, width = int(levels[0].size()), full = width / ppb, rest = width % ppb;
    auto byte = [&](const std::vector<int> &row, int start, int n) {
        int v = 0;
        for (int i = 0; i < n; i++)
            v |= row[std::size_t(start + i)] << (8 - depth * (i + 1));
        return std::uint8_t(v);
    };
    Bytes out;
    for (std::size_t k = 0; k < levels.size(); k++) {
        const auto &row = levels[lcd ? levels.size() - 1 - k : k];
        for (int j = 0; j < full; j++)
            out.push_back(byte(row, lcd ? width - (j + 1) * ppb : j * ppb, ppb));
        if (rest)
            out.push_back(byte(row, lcd ? 0 : full * ppb, rest));
    }
    return out;
}

Bytes expected_pixels(const std::vector<std::vector<std::uint32_t>> &colours, int depth, bool lcd, bool luma)
{
    std::vector<std::vector<int>> levels;
    for (const auto &row : colours) {
        levels.emplace_back();
        for (std::uint32_t c : row)
            levels.back().push_back(level_of(c, depth, luma));
    }
    return packed(levels, depth, lcd);
}

bool built_with_png()
{
    TempDir dir;
    return run_tool(dir, {"--version"}).out.find("PNG input: yes") != std::string::npos;
}

unsigned u16(const std::string &s, std::size_t at)
{
    return unsigned(std::uint8_t(s[at])) | unsigned(std::uint8_t(s[at + 1])) << 8;
}

struct Kind {
    std::string name;
    Bytes file;
};

// Every kind of file of one picture: the colour table at 4 and 8 bits,
// run-length records at both depths, 16-, 24- and 32-bit pixels, top-down
// rows, the core header, and PNG files (RGB, and an interlaced palette one,
// which is read whole).
std::vector<Kind> kinds_of(const Indices &rows, const std::vector<std::uint32_t> &palette)
{
    const auto colours = colours_of(rows, palette);
    Bmp core = palette_bmp(8, rows, palette);
    core.hdr_size = 12;
    core.palette.resize(256, 0);
    std::vector<std::vector<std::uint32_t>> words;
    for (const auto &row : colours) {
        words.emplace_back();
        for (std::uint32_t c : row)
            words.back().push_back(rgb555(c));
    }
    Bmp word16 = rgb_bmp(24, colours);
    word16.bpp = 16;
    word16.data = word_rows(16, words);
    std::vector<Kind> kinds = {
        {"4-bit colour table", bmp_bytes(palette_bmp(4, rows, palette))},
        {"8-bit colour table", bmp_bytes(palette_bmp(8, rows, palette))},
        {"8-bit, core header", bmp_bytes(core)},
        {"run-length 4-bit", bmp_bytes(run_length(4, rows, palette))},
        {"run-length 8-bit", bmp_bytes(run_length(8, rows, palette))},
        {"24-bit", bmp_bytes(rgb_bmp(24, colours))},
        {"24-bit, top-down", bmp_bytes(top_down(rgb_bmp(24, colours)))},
        {"16-bit 5-5-5", bmp_bytes(word16)},
        {"32-bit", bmp_bytes(rgb_bmp(32, colours))},
    };
    if (built_with_png()) {
        kinds.push_back({"RGB PNG", png_bytes(png_picture(rows, palette, false, 0))});
        kinds.push_back({"interlaced palette PNG", png_bytes(png_picture(rows, palette, true, 1))});
    }
    return kinds;
}

// 8192 and 1304 wide (a panel's width; 8192 wide rows stream in bands of
// eight): every kind gives the levels of the rules in binary form, in both
// orders, at every depth, by either gray rule; and the same C text, and
// dithered output, as every other kind.
TEST(WidePanels, EveryKindConvertsToTheLevelsOfTheRules)
{
    const auto palette = sixteen_colours();
    TempDir dir;
    for (const auto &[width, height] : {std::pair<int, int>{8192, 21}, {1304, 30}}) {
        const Indices rows = runs_picture(width, height, unsigned(width));
        const auto colours = colours_of(rows, palette);
        const std::vector<Kind> kinds = kinds_of(rows, palette);
        struct Form {
            Args options;
            int depth;
            bool lcd, luma;
        };
        const Form binary[] = {
            {{}, 4, false, false},
            {{"-lcdorder"}, 4, true, false},
            {{"-depth", "1", "-lcdorder"}, 1, true, false},
            {{"-depth", "2", "-gray", "luma"}, 2, false, true},
            {{"-gray", "luma", "-lcdorder"}, 4, true, true},
        };
        const std::vector<Args> text = {
            {}, {"-image_struct", "-lcdorder", "-invert_colors"}, {"-dither", "floyd"},
            {"-dither", "atkinson", "-lcdorder", "-depth", "1"}, {"-dither", "bayer", "-gray", "luma"}};
        std::vector<std::string> first_text;
        for (const Kind &k : kinds) {
            const std::string where = k.name + ", " + std::to_string(width) + " x " + std::to_string(height);
            dir.write("x.bmp", k.file);
            for (const Form &f : binary) {
                RunResult r = run_tool(dir, f.options + Args{"-to_bin", "x.bmp"});
                ASSERT_EQ(r.status, 0) << where << ": " << r.err;
                ASSERT_GE(r.out.size(), 20u) << where;
                EXPECT_EQ(u16(r.out, 4), unsigned(width)) << where;
                EXPECT_EQ(u16(r.out, 6), unsigned(height)) << where;
                EXPECT_EQ(u16(r.out, 8), unsigned((width * f.depth + 7) / 8)) << where;
                EXPECT_TRUE(bin_pixels(r.out) == expected_pixels(colours, f.depth, f.lcd, f.luma))
                    << where << " " << ::testing::PrintToString(f.options);
            }
            for (std::size_t t = 0; t < text.size(); t++) {
                RunResult r = run_tool(dir, text[t] + Args{"x.bmp"});
                ASSERT_EQ(r.status, 0) << where << ": " << r.err;
                if (first_text.size() <= t)
                    first_text.push_back(r.out);
                EXPECT_TRUE(r.out == first_text[t]) << where << " " << ::testing::PrintToString(text[t]);
            }
        }
        first_text.clear();
    }
}

// The binary header holds the width, and graypack-view takes it back to the
// picture, in both orders.
TEST(WidePanels, TheViewerReadsTheWidthBack)
{
    const auto palette = sixteen_colours();
    const Indices rows = runs_picture(8192, 3, 7);
    const auto colours = colours_of(rows, palette);
    std::string pgm = "P5\n8192 3\n255\n";
    for (const auto &row : colours)
        for (std::uint32_t c : row)
            pgm += char(255 - 17 * level_of(c, 4, false));
    TempDir dir;
    dir.write("x.bmp", bmp_bytes(rgb_bmp(24, colours)));
    for (bool lcd : {false, true}) {
        Args args = {"-to_bin", "-outfile", "x.pxl", "x.bmp"};
        Args view = {"x.pxl"};
        if (lcd) {
            args.insert(args.begin(), "-lcdorder");
            view.insert(view.begin(), "-lcdorder");
        }
        ASSERT_EQ(run_tool(dir, args).status, 0);
        RunResult r = run_tool(dir, view, GRAYPACK_VIEW_EXE);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == pgm) << (lcd ? "LCD order" : "normal order");
    }
}

// A file of every kind whose width and height are within their limits but
// whose pixels are more than the raster holds is refused by its header
// alone: none of these files holds any pixel data.
TEST(WidePanels, EveryKindOverThePixelCountIsRefusedFirst)
{
    const std::string too_large = "BMP image too large, 10485760 pixels max\n";
    auto sized = [](Bmp b, std::uint32_t w, std::uint32_t h) {
        b.width = w;
        b.height = h;
        b.data.clear();
        return b;
    };
    const auto p16 = level_palette(16);
    Bmp core = palette_bmp(8, {{0}}, level_palette(256));
    core.hdr_size = 12;
    Bmp short_hdr = palette_bmp(4, {{0}}, p16);
    short_hdr.hdr_size = 16;
    Bmp fields = rgb_bmp(32, {{0}});
    fields.compression = 3;
    fields.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    fields.hdr_size = 56;
    Bmp rle4 = palette_bmp(4, {{0}}, p16);
    rle4.compression = 2;
    Bmp rle8 = palette_bmp(8, {{0}}, p16);
    rle8.compression = 1;
    Bmp word16 = rgb_bmp(24, {{0}});
    word16.bpp = 16;
    const struct {
        std::string name;
        Bmp bmp;
        Args options;
    } cases[] = {
        {"1-bit", sized(palette_bmp(1, {{0}}, {0x00FFFFFF, 0}), 8192, 1281), {}},
        {"4-bit", sized(palette_bmp(4, {{0}}, p16), 4096, 2561), {}},
        {"8-bit", sized(palette_bmp(8, {{0}}, p16), 1025, 10231), {}},
        // As close as any shape comes: two pixels over.
        {"8-bit, 1218 x 8609", sized(palette_bmp(8, {{0}}, p16), 1218, 8609), {}},
        {"8-bit, core header", sized(core, 8192, 1281), {}},
        {"4-bit, 16-byte header", sized(short_hdr, 8192, 1281), {}},
        {"run-length 4-bit", sized(rle4, 8192, 1281), {"-alpha"}},
        {"run-length 8-bit", sized(rle8, 2048, 5121), {}},
        {"16-bit", sized(word16, 8192, 1281), {}},
        {"24-bit", sized(rgb_bmp(24, {{0}}), 8192, 1281), {"-lcdorder"}},
        {"24-bit, top-down", sized(rgb_bmp(24, {{0}}), 8192, 0u - 1281), {"-lcdorder"}},
        {"32-bit, -alpha", sized(rgb_bmp(32, {{0}}), 8192, 1281), {"-alpha"}},
        {"32-bit bit fields", sized(fields, 8192, 1281), {"-dither", "floyd"}},
    };
    TempDir dir;
    for (const auto &c : cases) {
        dir.write("x.bmp", bmp_bytes(c.bmp));
        for (const Args &form : {Args{}, Args{"-to_bin"}}) {
            RunResult r = run_tool(dir, c.options + form + Args{"x.bmp"});
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.err, too_large) << c.name;
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
}

}  // namespace
