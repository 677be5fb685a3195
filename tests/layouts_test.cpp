// Layouts of the packed bytes (-layout, -bitorder, -align) and 8-bit gray
// (-depth 8), each read back by a reader written from the layout's own
// definition, not from the packer: rows with the left pixel in the top or
// the low bits, vertical pages of 8 / depth rows a byte per column, the top
// pixel in the low bits as page-addressed OLED and LCD controllers take
// them (buffer[x + (y / 8) * W], bit y mod 8), rows and pages padded; then
// the binary header, the C text, graypack-view's round trip and the
// refusals.
#include "support.h"

#include <gtest/gtest.h>

namespace {

enum Reader { ROWS_MSB, ROWS_LSB, PAGES_LSB, PAGES_MSB };

// The picture: 24-bit grays spread over every value.
int gray_at(int x, int y) { return (x * 37 + y * 91 + x * y * 5) % 256; }

std::vector<std::vector<std::uint32_t>> picture(int w, int h)
{
    std::vector<std::vector<std::uint32_t>> rows(h, std::vector<std::uint32_t>(w));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            rows[y][x] = gray(gray_at(x, y));
    return rows;
}

// The level a gray gets at a depth, 0 the lightest: at depth 1 dark below
// 128, else the gray's top bits, turned round.
int level_of(int g, int depth)
{
    if (depth == 1)
        return g < 128;
    return ((255 - g) >> (8 - depth));
}

// Where pixel (x, y) sits, by the layout's definition: its byte and the
// lowest bit of its field.
struct Place {
    std::size_t byte;
    int shift;
};
Place place_of(Reader reader, int depth, int w, int x, int y, int stride)
{
    const int p = 8 / depth;
    switch (reader) {
    case ROWS_MSB: return {std::size_t(y) * stride + x / p, 8 - depth * (x % p + 1)};
    case ROWS_LSB: return {std::size_t(y) * stride + x / p, depth * (x % p)};
    case PAGES_LSB: return {std::size_t(x) + std::size_t(y / p) * stride, depth * (y % p)};
    default: return {std::size_t(x) + std::size_t(y / p) * stride, 8 - depth * (y % p + 1)};
    }
    (void)w;
}

struct LayoutCase {
    std::vector<std::string> options;
    Reader reader;
    int depth;
    int align;
    int flags;  // what byte 11 of the binary header must say
};

// Bytes in a row or page, padded; and how many units.
int stride_of(const LayoutCase &c, int w)
{
    const bool pages = c.reader == PAGES_LSB || c.reader == PAGES_MSB;
    const int p = 8 / c.depth;
    const int n = pages ? w : (w + p - 1) / p;
    return (n + c.align - 1) / c.align * c.align;
}
int units_of(const LayoutCase &c, int h)
{
    const bool pages = c.reader == PAGES_LSB || c.reader == PAGES_MSB;
    const int p = pages ? 8 / c.depth : 1;
    return (h + p - 1) / p;
}

std::vector<LayoutCase> layout_cases()
{
    std::vector<LayoutCase> cases;
    for (int depth : {1, 2, 4, 8}) {
        const std::string d = std::to_string(depth);
        for (int align : {1, 2, 4, 8}) {
            std::vector<std::string> a = {"-depth", d};
            if (align > 1)
                a.insert(a.end(), {"-align", std::to_string(align)});
            auto with = [&](std::vector<std::string> more) {
                std::vector<std::string> all = a;
                all.insert(all.end(), more.begin(), more.end());
                return all;
            };
            cases.push_back({with({}), ROWS_MSB, depth, align, 0});
            cases.push_back({with({"-bitorder", "msb"}), ROWS_MSB, depth, align, 0});
            cases.push_back({with({"-layout", "rows", "-bitorder", "lsb"}), ROWS_LSB, depth, align, 2});
            if (depth == 8)
                continue;
            cases.push_back({with({"-layout", "pages"}), PAGES_LSB, depth, align, 3});
            cases.push_back({with({"-layout", "pages", "-bitorder", "lsb"}), PAGES_LSB, depth, align, 3});
            cases.push_back({with({"-bitorder", "msb", "-layout", "pages"}), PAGES_MSB, depth, align, 1});
        }
    }
    return cases;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string s;
    for (const auto &w : words)
        s += w + " ";
    return s;
}

// Every case's bytes, read back pixel by pixel: each pixel's field holds its
// level, and every bit no pixel owns (past the last column or row, padding)
// is 0.  Sizes whose widths and heights are and are not whole bytes and
// pages, wide enough for the vector loops, and one (1000 x 200) that the
// reader takes in bands of 65 rows, so that bands end inside pages.
TEST(Layouts, EveryLayoutReadsBackByItsDefinition)
{
    TempDir dir;
    const int sizes[][2] = {{13, 11}, {40, 16}, {1, 1}, {67, 9}, {1000, 200}};
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        dir.write("p.bmp", bmp_bytes(rgb_bmp(24, picture(w, h))));
        for (const LayoutCase &c : layout_cases()) {
            const std::string name = joined(c.options) + std::to_string(w) + "x" + std::to_string(h);
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-to_bin", "p.bmp"});
            RunResult r = run_tool(dir, args);
            ASSERT_EQ(r.status, 0) << name << r.err;
            const Bytes hdr = as_bytes(r.out.substr(0, 20));
            const Bytes px = bin_pixels(r.out);
            const int stride = stride_of(c, w);
            ASSERT_EQ(px.size(), std::size_t(stride) * units_of(c, h)) << name;
            EXPECT_EQ(hdr[8] | hdr[9] << 8, stride) << name;
            EXPECT_EQ(hdr[10], c.depth == 1 ? 0 : c.depth == 2 ? 1 : c.depth == 4 ? 2 : 3) << name;
            EXPECT_EQ(hdr[11], c.flags) << name;
            EXPECT_EQ(hdr[12], c.align == 1 ? 0 : c.align) << name;
            std::vector<int> owned(px.size(), 0);
            const int mask = (1 << c.depth) - 1;
            int wrong = 0;
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    Place at = place_of(c.reader, c.depth, w, x, y, stride);
                    wrong += ((px[at.byte] >> at.shift) & mask) != level_of(gray_at(x, y), c.depth);
                    owned[at.byte] |= mask << at.shift;
                }
            }
            EXPECT_EQ(wrong, 0) << name;
            for (std::size_t k = 0; k < px.size(); k++)
                EXPECT_EQ(px[k] & ~owned[k], 0) << name << " byte " << k;
        }
    }
}

// A PNG file's pages, kept until its last band is in, are those of the
// same picture as a BMP file, whose complete pages go out band by band.
TEST(Layouts, PagesOfKeptAndStreamedBandsAlike)
{
    TempDir dir;
    const int w = 1000, h = 203;
    Png png;
    png.width = w;
    png.height = h;
    png.color_type = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            png.samples.push_back(std::uint16_t(gray_at(x, y)));
    dir.write("p.png", png_bytes(png));
    dir.write("p.bmp", bmp_bytes(rgb_bmp(24, picture(w, h))));
    for (const char *depth : {"1", "2", "4"}) {
        for (const char *order : {"msb", "lsb"}) {
            const std::vector<std::string> opts = {"-depth", depth, "-layout", "pages", "-bitorder", order, "-align", "8", "-to_bin"};
            std::vector<std::string> a = opts, b = opts;
            a.push_back("p.png");
            b.push_back("p.bmp");
            RunResult from_png = run_tool(dir, a), from_bmp = run_tool(dir, b);
            if (from_png.status != 0 && from_png.err.find("PNG support not built in") != std::string::npos)
                return;
            EXPECT_EQ(from_png.status, 0) << from_png.err;
            EXPECT_EQ(from_bmp.status, 0) << from_bmp.err;
            EXPECT_EQ(from_png.out, from_bmp.out) << joined(opts);
        }
    }
}

// LCD order with the left pixel in the low bits: rows bottom first, bytes
// right to left, the partial group last; each byte's pixels left to right
// from its low bits.
TEST(Layouts, LcdOrderKeepsTheBitOrder)
{
    TempDir dir;
    const int w = 11, h = 3;
    dir.write("p.bmp", bmp_bytes(rgb_bmp(24, picture(w, h))));
    for (int depth : {1, 2, 4}) {
        const int p = 8 / depth, mask = (1 << depth) - 1;
        RunResult r = run_tool(dir, {"-depth", std::to_string(depth), "-lcdorder", "-bitorder", "lsb", "-align",
                                     "4", "-to_bin", "p.bmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes px = bin_pixels(r.out);
        const int full = w / p, rest = w % p, stride = (full + (rest ? 1 : 0) + 3) / 4 * 4;
        ASSERT_EQ(px.size(), std::size_t(stride) * h);
        for (int k = 0; k < h; k++) {
            const int y = h - 1 - k;
            std::vector<int> want(stride, 0);
            for (int j = 0; j < full; j++)
                for (int i = 0; i < p; i++)
                    want[j] |= level_of(gray_at(w - (j + 1) * p + i, y), depth) << (depth * i);
            for (int i = 0; i < rest; i++)
                want[full] |= level_of(gray_at(i, y), depth) << (depth * i);
            for (int j = 0; j < stride; j++)
                EXPECT_EQ(px[std::size_t(k) * stride + j], want[j]) << depth << " row " << k << " byte " << j;
        }
        (void)mask;
    }
}

// Depth 8: a byte per pixel, 255 - gray, or with -invert_colors the gray
// itself; -threshold and -dither change nothing.
TEST(Layouts, EightBitGrayIsTheGrayWhateverTheThresholdAndDither)
{
    TempDir dir;
    const int w = 37, h = 5;
    dir.write("p.bmp", bmp_bytes(rgb_bmp(24, picture(w, h))));
    RunResult plain = run_tool(dir, {"-depth", "8", "-to_bin", "p.bmp"});
    ASSERT_EQ(plain.status, 0);
    Bytes want, inverted;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            want.push_back(std::uint8_t(255 - gray_at(x, y)));
            inverted.push_back(std::uint8_t(gray_at(x, y)));
        }
    EXPECT_EQ(bin_pixels(plain.out), want);
    EXPECT_EQ(bin_pixels(run_tool(dir, {"-depth", "8", "-invert_colors", "-to_bin", "p.bmp"}).out), inverted);
    const std::vector<std::vector<std::string>> same = {
        {"-threshold", "7"}, {"-dither", "floyd"}, {"-dither", "atkinson"}, {"-dither", "bayer"},
        {"-dither", "bayer", "-threshold", "250"}};
    for (auto args : same) {
        const std::string name = joined(args);
        args.insert(args.begin(), {"-depth", "8"});
        args.insert(args.end(), {"-to_bin", "p.bmp"});
        EXPECT_EQ(run_tool(dir, args).out, plain.out) << name;
        args.insert(args.begin(), "-lcdorder");
        RunResult lcd = run_tool(dir, args);
        args.erase(args.begin());
        EXPECT_EQ(lcd.status, 0) << name;
    }
    // The C text names the colour mode and the depth.
    RunResult image = run_tool(dir, {"-depth", "8", "-image_struct", "p.bmp"});
    EXPECT_NE(image.out.find("const IMAGE p_bmp = { 37, 5, 37, COLOR_MODE_GRAY256, 0, 0, (U8 *) p_bmp_bits };\n"),
              std::string::npos)
        << image.out;
    RunResult consts = run_tool(dir, {"-depth", "8", "p.bmp"});
    EXPECT_NE(consts.out.find("const int\tp_bmp_bpp = 8;\n#define\tp_bmp_BPP\t8\n"), std::string::npos);
}

// The C text states the padded bytes: per row (or page) in the IMAGE, and
// in all in the header's array size.
TEST(Layouts, CTextStatesThePaddedBytes)
{
    TempDir dir;
    dir.write("p.bmp", bmp_bytes(rgb_bmp(24, picture(13, 11))));
    struct Case {
        std::vector<std::string> options;
        int row_bytes, nbytes;
    } cases[] = {
        {{"-depth", "1"}, 2, 22},
        {{"-depth", "1", "-align", "4"}, 4, 44},
        {{"-depth", "1", "-layout", "pages"}, 13, 26},
        {{"-depth", "2", "-layout", "pages", "-align", "8"}, 16, 48},
        {{"-depth", "4", "-layout", "pages", "-bitorder", "msb"}, 13, 78},
        {{"-depth", "8", "-align", "2"}, 14, 154},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-image_struct", "-header", "p.h", "-outfile", "p.c", "p.bmp"});
        RunResult r = run_tool(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = dir.read("p.c"), header = dir.read("p.h");
        EXPECT_NE(text.find("{ 13, 11, " + std::to_string(c.row_bytes) + ", "), std::string::npos)
            << joined(c.options) << text;
        EXPECT_NE(header.find("p_bmp_bits[" + std::to_string(c.nbytes) + "];"), std::string::npos)
            << joined(c.options) << header;
        std::size_t items = 0;
        for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 1))
            items++;
        EXPECT_EQ(items, std::size_t(c.nbytes)) << joined(c.options);
    }
}

// graypack-view shows what every layout and depth holds: the picture's
// levels as their grays, whatever the layout, alignment and order.
TEST(Layouts, ViewReadsEveryLayoutBack)
{
    TempDir dir;
    const int w = 21, h = 10;
    dir.write("p.bmp", bmp_bytes(rgb_bmp(24, picture(w, h))));
    for (const LayoutCase &c : layout_cases()) {
        for (int lcd = 0; lcd < 2; lcd++) {
            const bool pages = c.reader == PAGES_LSB || c.reader == PAGES_MSB;
            if (lcd && pages)
                continue;
            std::vector<std::string> args = c.options;
            if (lcd)
                args.push_back("-lcdorder");
            args.insert(args.end(), {"-to_bin", "-outfile", "x.bin", "p.bmp"});
            ASSERT_EQ(run_tool(dir, args).status, 0) << joined(args);
            std::string want = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
            const int step = 255 / ((1 << c.depth) - 1);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    want += char(255 - level_of(gray_at(x, y), c.depth) * step);
            std::vector<std::string> view = {"x.bin"};
            if (lcd)
                view.insert(view.begin(), "-lcdorder");
            RunResult r = run_tool(dir, view, GRAYPACK_VIEW_EXE);
            EXPECT_EQ(r.status, 0) << joined(args) << r.err;
            EXPECT_EQ(r.out, want) << joined(args);
        }
    }
}

// The viewer refuses a header whose layout bytes it does not know.
TEST(Layouts, ViewRefusesUnknownLayouts)
{
    TempDir dir;
    auto header = [](int width, int rowb, int mode, int flags, int align) {
        std::string h = "PXL1";
        h += char(width);
        h += char(0);
        h += char(1);
        h += char(0);
        h += char(rowb);
        h += char(0);
        h += char(mode);
        h += char(flags);
        h += char(align);
        h += std::string(7, '\0');
        return h;
    };
    struct Case {
        std::string file, err;
    } cases[] = {
        {header(3, 1, 0, 4, 0) + "\x80", "x.bin: unknown layout flags 4\n"},
        {header(3, 1, 0, 0, 3) + "\x80", "x.bin: unknown alignment 3\n"},
        {header(3, 3, 3, 1, 0) + "abc", "x.bin: pages at 8 bits per pixel\n"},
        {header(3, 2, 0, 1, 0) + "ab", "x.bin: 2 bytes per page do not fit width 3 at 1 bits per pixel (3 expected)\n"},
        {header(3, 1, 0, 0, 2) + "a", "x.bin: 1 bytes per row do not fit width 3 at 1 bits per pixel (2 expected)\n"},
    };
    for (const Case &c : cases) {
        dir.write_text("x.bin", c.file);
        RunResult r = run_tool(dir, {"x.bin"}, GRAYPACK_VIEW_EXE);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    dir.write_text("x.bin", header(3, 3, 0, 3, 0) + "abc");
    RunResult r = run_tool(dir, {"-lcdorder", "x.bin"}, GRAYPACK_VIEW_EXE);
    EXPECT_EQ(r.err, "x.bin: pages have no LCD order\n");
}

// Every message of the new options, with status 1 and nothing written.
TEST(Layouts, BadValuesAndCombinations)
{
    TempDir dir;
    dir.write("p.bmp", bmp_bytes(rgb_bmp(24, picture(3, 2))));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-layout", "columns", "p.bmp"}, "Bad layout: columns\n"},
        {{"-layout", "", "p.bmp"}, "Bad layout: \n"},
        {{"-layout", "Pages", "p.bmp"}, "Bad layout: Pages\n"},
        {{"-bitorder", "MSB", "p.bmp"}, "Bad bit order: MSB\n"},
        {{"-bitorder", "lsbx", "p.bmp"}, "Bad bit order: lsbx\n"},
        {{"-align", "3", "p.bmp"}, "Bad alignment: 3\n"},
        {{"-align", "16", "p.bmp"}, "Bad alignment: 16\n"},
        {{"-align", "0", "p.bmp"}, "Bad alignment: 0\n"},
        {{"-align", "", "p.bmp"}, "Bad alignment: \n"},
        {{"-align"}, "-align needs argument!\n"},
        {{"-layout"}, "-layout needs argument!\n"},
        {{"-bitorder"}, "-bitorder needs argument!\n"},
        {{"-layout", "pages", "-depth", "8", "p.bmp"}, "-layout pages needs depth 1, 2 or 4\n"},
        {{"-depth", "8", "-layout", "pages", "-to_bin", "p.bmp"}, "-layout pages needs depth 1, 2 or 4\n"},
        {{"-layout", "pages", "-lcdorder", "p.bmp"}, "-lcdorder needs -layout rows\n"},
        {{"-lcdorder", "-depth", "2", "-layout", "pages", "p.bmp"}, "-lcdorder needs -layout rows\n"},
    };
    for (const Case &c : cases) {
        RunResult r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, 1) << joined(c.args);
        EXPECT_EQ(r.err, c.err) << joined(c.args);
        EXPECT_EQ(r.out, "") << joined(c.args);
    }
    // The last word counts; -layout rows takes back pages.
    EXPECT_EQ(run_tool(dir, {"-layout", "pages", "-layout", "rows", "-lcdorder", "p.bmp"}).status, 0);
}

}  // namespace
