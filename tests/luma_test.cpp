// -gray luma: each pixel's gray is (299 R + 587 G + 114 B + 500) / 1000 in
// integers, after alpha is laid over the background, in every kind of BMP
// and PNG file and with every output option.  The primaries at their levels,
// worked by hand; a gray ramp, which the two rules give alike; colour
// pictures, which convert as the gray pictures of their lumas do under the
// default rule; and the values -gray takes.
#include "support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Args = std::vector<std::string>;
using Picture = std::vector<std::vector<std::uint32_t>>;  // 0xAARRGGBB, top row first

const std::uint32_t Red = 0x00FF0000, Green = 0x0000FF00, Blue = 0x000000FF, White = 0x00FFFFFF;

int red_of(std::uint32_t c) { return int(c >> 16 & 0xFF); }
int green_of(std::uint32_t c) { return int(c >> 8 & 0xFF); }
int blue_of(std::uint32_t c) { return int(c & 0xFF); }

int luma(std::uint32_t c)
{
    return (299 * red_of(c) + 587 * green_of(c) + 114 * blue_of(c) + 500) / 1000;
}

// c over bg with c's alpha a, component by component.
std::uint32_t over(std::uint32_t c, std::uint32_t bg)
{
    const int a = int(c >> 24);
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const int v = int(c >> shift & 0xFF), b = int(bg >> shift & 0xFF);
        out |= std::uint32_t((v * a + b * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// The picture in the grays of its lumas, each pixel laid over bg first when
// alpha counts.
Picture lumas(const Picture &p, bool alpha = false, std::uint32_t bg = White)
{
    Picture g = p;
    for (auto &row : g)
        for (auto &c : row)
            c = gray(luma(alpha ? over(c, bg) : c & 0x00FFFFFF));
    return g;
}

Picture random_picture(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    Picture p(static_cast<std::size_t>(height), std::vector<std::uint32_t>(static_cast<std::size_t>(width)));
    for (auto &row : p)
        for (auto &c : row)
            c = rng();
    return p;
}

// The picture as palette indices: colour k of the table is the k-th colour
// met, the table at most 256 entries (the picture has no more colours).
Bmp indexed(int bpp, const Picture &p, std::uint32_t compression = 0)
{
    std::vector<std::uint32_t> table;
    std::vector<std::vector<int>> rows;
    for (const auto &row : p) {
        rows.emplace_back();
        for (std::uint32_t c : row) {
            const std::uint32_t rgb = c & 0x00FFFFFF;
            std::size_t k = 0;
            while (k < table.size() && table[k] != rgb)
                k++;
            if (k == table.size())
                table.push_back(rgb);
            rows.back().push_back(int(k));
        }
    }
    table.resize(std::size_t(1) << bpp, 0);
    Bmp b = palette_bmp(bpp, rows, table);
    if (compression == 1) {
        // One encoded run per pixel, bottom row first, each row ended.
        b.compression = 1;
        b.data.clear();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            for (int v : *row)
                b.data.insert(b.data.end(), {1, std::uint8_t(v)});
            b.data.insert(b.data.end(), {0, 0});
        }
        b.data.insert(b.data.end(), {0, 1});
    }
    return b;
}

// The picture as an 8-bit RGB (or with alpha, RGBA) PNG file.
Bytes png_of(const Picture &p, bool alpha)
{
    Png png;
    png.width = std::uint32_t(p[0].size());
    png.height = std::uint32_t(p.size());
    png.color_type = alpha ? 6 : 2;
    for (const auto &row : p) {
        for (std::uint32_t c : row) {
            png.samples.insert(png.samples.end(),
                               {std::uint16_t(red_of(c)), std::uint16_t(green_of(c)), std::uint16_t(blue_of(c))});
            if (alpha)
                png.samples.push_back(std::uint16_t(c >> 24));
        }
    }
    return png_bytes(png);
}

// A file's output, converted under the name x.bmp (whatever it holds, so
// that every kind gives the same identifiers).
RunResult run_on(const TempDir &dir, const Bytes &file, Args options)
{
    dir.write("x.bmp", file);
    options.push_back("x.bmp");
    return run_tool(dir, options);
}

Args operator+(Args a, const Args &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every output form, depth, threshold and dithering method.
const std::vector<Args> Option_sets = {
    {},
    {"-to_bin"},
    {"-to_bin", "-lcdorder"},
    {"-image_struct", "-invert_colors"},
    {"-depth", "1"},
    {"-depth", "1", "-threshold", "100", "-lcdorder"},
    {"-depth", "2", "-to_bin"},
    {"-dither", "floyd"},
    {"-dither", "atkinson", "-depth", "2", "-lcdorder"},
    {"-dither", "bayer", "-depth", "1", "-to_bin"},
    {"-dither", "floyd", "-depth", "1", "-threshold", "60", "-invert_colors"},
};

bool built_with_png()
{
    TempDir dir;
    return run_tool(dir, {"--version"}).out.find("PNG input: yes") != std::string::npos;
}

// Green, blue and red have the lumas 150, 29 and 76 (their average is 85
// each, level 10): at depth 4 the levels 15 - 150 / 16 = 6, 15 - 29 / 16 =
// 14 and 15 - 76 / 16 = 11; at depth 2, 3 - luma / 64: 1, 3, 2; at depth 1
// below the threshold dark: with 128 only green is light, with 70 red too.
// Floyd-Steinberg at depth 4: green 150 takes level 6 (153), -3 * 7 / 16 =
// -1 goes right; blue 28 takes 13 (34), -6 * 7 / 16 = -2 goes right; red 74
// takes 11 (68).
TEST(Luma, PrimariesAtTheirLevels)
{
    const Picture gbr = {{Green, Blue, Red}};
    const Bmp rgb24 = rgb_bmp(24, gbr);
    Bmp core = rgb24;
    core.hdr_size = 12;
    Bmp argb = rgb_bmp(32, {{0x80000000 | Green, 0xFF000000 | Blue, Red}});  // the fourth byte is no alpha
    const Bytes luma4 = {0x6E, 0xB0};
    const Args luma = {"-gray", "luma"};
    expect_bin_cases({
        {"24-bit, the average: level 10 each", rgb24, 0, {0xAA, 0xA0}, ""},
        {"24-bit, -gray average", rgb24, 0, {0xAA, 0xA0}, "", {"-gray", "average"}},
        {"24-bit", rgb24, 0, luma4, "", luma},
        {"24-bit, core header", core, 0, luma4, "", luma},
        {"32-bit", argb, 0, luma4, "", luma},
        {"8-bit colour table", indexed(8, gbr), 0, luma4, "", luma},
        {"4-bit colour table", indexed(4, gbr), 0, luma4, "", luma},
        {"run-length 8-bit", indexed(8, gbr, 1), 0, luma4, "", luma},
        {"depth 2", rgb24, 0, {0x78}, "", luma + Args{"-depth", "2"}},
        {"depth 1", rgb24, 0, {0x60}, "", luma + Args{"-depth", "1"}},
        {"depth 1, threshold 70", rgb24, 0, {0x40}, "", luma + Args{"-depth", "1", "-threshold", "70"}},
        {"inverted", rgb24, 0, {0x91, 0x40}, "", luma + Args{"-invert_colors"}},
        {"Floyd-Steinberg", rgb24, 0, {0x6D, 0xB0}, "", luma + Args{"-dither", "floyd"}},
        {"the last -gray wins", rgb24, 0, luma4, "", {"-gray", "average", "-gray", "luma"}},
    });
    if (!built_with_png())
        return;
    TempDir dir;
    for (bool alpha : {false, true}) {
        RunResult r = run_on(dir, png_of({{0xFF000000 | Green, 0xFF000000 | Blue, 0xFF000000 | Red}}, alpha),
                             luma + Args{"-to_bin"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(bin_pixels(r.out), luma4) << (alpha ? "RGBA" : "RGB") << " PNG";
    }
}

// A gray's luma is the gray itself, (1000 v + 500) / 1000 = v, as its
// average is: every gray gives the same output under either rule.
TEST(Luma, GrayRampEqualUnderBothRules)
{
    Picture ramp(16, std::vector<std::uint32_t>(16));
    for (int v = 0; v < 256; v++)
        ramp[std::size_t(v / 16)][std::size_t(v % 16)] = gray(v);
    std::vector<std::pair<std::string, Bytes>> files = {
        {"24-bit", bmp_bytes(rgb_bmp(24, ramp))},
        {"8-bit colour table", bmp_bytes(indexed(8, ramp))},
        {"run-length 8-bit", bmp_bytes(indexed(8, ramp, 1))},
    };
    if (built_with_png())
        files.push_back({"RGB PNG", png_of(ramp, false)});
    TempDir dir;
    for (const auto &[kind, file] : files) {
        for (const Args &options : Option_sets) {
            const RunResult plain = run_on(dir, file, options);
            ASSERT_EQ(plain.status, 0) << kind << plain.err;
            for (const char *rule : {"average", "luma"}) {
                const RunResult r = run_on(dir, file, options + Args{"-gray", rule});
                EXPECT_EQ(r.status, 0) << kind << r.err;
                EXPECT_TRUE(r.out == plain.out)
                    << kind << ", -gray " << rule << " " << ::testing::PrintToString(options);
            }
        }
    }
}

// A colour picture under -gray luma gives exactly the output of the gray
// picture of its lumas under the default rule, in every kind of file, with
// every option; with alpha the colours are laid over the background first.
TEST(Luma, ColourPicturesConvertAsTheGraysOfTheirLumas)
{
    const Picture colours = random_picture(37, 9, 23);
    Picture few = colours;  // at most 256 colours, for the colour tables
    for (auto &row : few)
        for (auto &c : row)
            c = colours[0][(c >> 8) % 37];
    struct Kind {
        std::string name;
        Bytes file;
        Picture gray;  // what it must convert as
        Args options;  // before the rest
    };
    std::vector<Kind> kinds = {
        {"24-bit", bmp_bytes(rgb_bmp(24, colours)), lumas(colours), {}},
        {"32-bit, the fourth byte no alpha", bmp_bytes(rgb_bmp(32, colours)), lumas(colours), {}},
        {"32-bit, -alpha", bmp_bytes(rgb_bmp(32, colours)), lumas(colours, true), {"-alpha"}},
        {"32-bit, -alpha over 3366CC", bmp_bytes(rgb_bmp(32, colours)), lumas(colours, true, 0x3366CC),
         {"-alpha", "-background", "3366CC"}},
        {"top-down 24-bit", bmp_bytes(top_down(rgb_bmp(24, colours))), lumas(colours), {}},
        {"8-bit colour table", bmp_bytes(indexed(8, few)), lumas(few), {}},
        {"run-length 8-bit", bmp_bytes(indexed(8, few, 1)), lumas(few), {}},
    };
    if (built_with_png()) {
        kinds.push_back({"RGB PNG", png_of(colours, false), lumas(colours), {}});
        kinds.push_back({"RGBA PNG over 3366CC", png_of(colours, true), lumas(colours, true, 0x3366CC),
                         {"-background", "3366CC"}});
    }
    TempDir dir;
    for (const Kind &k : kinds) {
        const Bytes reference = bmp_bytes(rgb_bmp(24, k.gray));
        for (const Args &options : Option_sets) {
            const RunResult want = run_on(dir, reference, options);
            ASSERT_EQ(want.status, 0) << want.err;
            const RunResult got = run_on(dir, k.file, k.options + options + Args{"-gray", "luma"});
            EXPECT_EQ(got.status, 0) << k.name << got.err;
            EXPECT_EQ(got.err, "") << k.name;
            EXPECT_TRUE(got.out == want.out) << k.name << " " << ::testing::PrintToString(options);
        }
    }
}

// The dump's extremes are the lumas under -gray luma: 29 and 150.
TEST(Luma, DumpExtremesAreTheLumas)
{
    TempDir dir;
    dir.write("x.bmp", bmp_bytes(rgb_bmp(24, {{Green, Blue, Red}})));
    for (const Args &options : {Args{}, Args{"-dither", "floyd"}}) {
        RunResult r = run_tool(dir, options + Args{"-gray", "luma", "x.bmp"}, GRAYPACK_DUMP_EXE);
        EXPECT_EQ(r.status, 1);
        const std::string tail = "dither min 29, max 150\nDone dumping\n";
        ASSERT_GE(r.err.size(), tail.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    }
}

TEST(Luma, OnlyTheTwoRuleNames)
{
    TempDir dir;
    dir.write("x.bmp", bmp_bytes(rgb_bmp(24, {{Red}})));
    const struct {
        Args args;
        std::string err;
    } cases[] = {
        {{"-gray", "Luma", "x.bmp"}, "Bad gray: Luma\n"},
        {{"-gray", "lum", "x.bmp"}, "Bad gray: lum\n"},
        {{"-gray", "", "x.bmp"}, "Bad gray: \n"},
        {{"-gray", "-to_bin", "x.bmp"}, "Bad gray: -to_bin\n"},
        {{"-gray", "luma ", "x.bmp"}, "Bad gray: luma \n"},
        {{"-gray", "average", "-gray", "rec601", "x.bmp"}, "Bad gray: rec601\n"},
        {{"-gray", "mean"}, "Bad gray: mean\n"},  // scanned before the usage check
        {{"-gray"}, "-gray needs argument!\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
    }
}

}  // namespace
