// -rotate and -flip: the picture as read is turned clockwise, then
// mirrored, and every stage after it (gray levels, dithering, packing, the
// sizes in the output, the size limits) sees the result.  Small pictures
// whose turned levels are worked out by hand; pictures turned by ImageMagick
// (its -rotate, -flop and -flip) against the same pictures turned here; the
// values and limits refused.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The 3 x 2 picture of 16-level grays 1 2 3 / 4 5 6, at depth 4.
Bmp six_levels()
{
    return palette_bmp(8, {{1, 2, 3}, {4, 5, 6}}, level_palette(16));
}

struct Turn {
    std::vector<std::string> options;
    int width, height;
    Bytes rows;  // the packed rows of the result, two levels a byte
};

// Each result written out from the picture above by hand: 90 degrees
// clockwise puts the left column (4 below 1) on top, read bottom to top.
const Turn Turns[] = {
    {{}, 3, 2, {0x12, 0x30, 0x45, 0x60}},
    {{"-rotate", "0"}, 3, 2, {0x12, 0x30, 0x45, 0x60}},
    {{"-rotate", "90"}, 2, 3, {0x41, 0x52, 0x63}},
    {{"-rotate", "180"}, 3, 2, {0x65, 0x40, 0x32, 0x10}},
    {{"-rotate", "270"}, 2, 3, {0x36, 0x25, 0x14}},
    {{"-flip", "h"}, 3, 2, {0x32, 0x10, 0x65, 0x40}},
    {{"-flip", "v"}, 3, 2, {0x45, 0x60, 0x12, 0x30}},
    {{"-flip", "h", "-flip", "v"}, 3, 2, {0x65, 0x40, 0x32, 0x10}},
    {{"-flip", "v", "-flip", "v"}, 3, 2, {0x45, 0x60, 0x12, 0x30}},  // a second -flip v undoes nothing
    // The rotation comes first, whatever the order of the words.
    {{"-rotate", "90", "-flip", "h"}, 2, 3, {0x14, 0x25, 0x36}},
    {{"-flip", "h", "-rotate", "90"}, 2, 3, {0x14, 0x25, 0x36}},
    {{"-rotate", "90", "-flip", "v"}, 2, 3, {0x63, 0x52, 0x41}},
    {{"-rotate", "270", "-flip", "h", "-flip", "v"}, 2, 3, {0x41, 0x52, 0x63}},
    {{"-rotate", "180", "-flip", "h", "-flip", "v"}, 3, 2, {0x12, 0x30, 0x45, 0x60}},
    {{"-rotate", "90", "-rotate", "0"}, 3, 2, {0x12, 0x30, 0x45, 0x60}},  // the last -rotate wins
};

bool png_built(const TempDir &dir)
{
    return run_tool(dir, {"--version"}).out.find("PNG input: yes") != std::string::npos;
}

unsigned le16_at(const std::string &s, std::size_t at)
{
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

}  // namespace

TEST(Orient, SmallPictureTurnedByHand)
{
    for (const Turn &t : Turns) {
        std::string name;
        for (const std::string &w : t.options)
            name += w + " ";
        TempDir dir;
        dir.write("x.bmp", bmp_bytes(six_levels()));
        std::vector<std::string> args = t.options;
        args.insert(args.end(), {"-to_bin", "x.bmp"});
        RunResult r = run_tool(dir, args);
        ASSERT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(bin_pixels(r.out), t.rows) << name;
        ASSERT_GE(r.out.size(), 10u);
        EXPECT_EQ(le16_at(r.out, 4), unsigned(t.width)) << name;
        EXPECT_EQ(le16_at(r.out, 6), unsigned(t.height)) << name;
        EXPECT_EQ(le16_at(r.out, 8), unsigned(t.width + 1) / 2) << name;

        // The C text's sizes and bytes are the result's too.
        args = t.options;
        args.push_back("x.bmp");
        RunResult c = run_tool(dir, args);
        ASSERT_EQ(c.status, 0) << name;
        EXPECT_NE(c.out.find("#define\tx_bmp_WIDTH\t" + std::to_string(t.width) + "\n"), std::string::npos) << name;
        EXPECT_NE(c.out.find("#define\tx_bmp_HEIGHT\t" + std::to_string(t.height) + "\n"), std::string::npos)
            << name;
    }
}

// A 1-bit picture whose packed rows change with the turn: 10 x 3, one dark
// pixel at the top left and a dark right column.  Turned 90 degrees it is
// 3 wide: each of its 10 rows one byte.  -lcdorder then packs the turned
// rows bottom first.
TEST(Orient, LaterStagesSeeTheResult)
{
    std::vector<std::vector<int>> rows(3, std::vector<int>(10, 0));
    rows[0][0] = 1;
    for (auto &row : rows)
        row[9] = 1;
    const Bmp b = palette_bmp(1, rows, {gray(255), gray(0)});
    // Turned: row 0 is the old left column read upwards, dark at its right
    // end (the old top), rows 1-8 blank, row 9 the old right column, all
    // dark.
    Bytes turned = {0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0};
    Bytes lcd(turned.rbegin(), turned.rend());
    expect_bin_cases({
        {"rotate 90", b, 0, turned, "", {"-rotate", "90"}},
        {"rotate 90, lcd order", b, 0, lcd, "", {"-rotate", "90", "-lcdorder"}},
        {"rotate 90, inverted", b, 0, {0xc0, 0xe0, 0xe0, 0xe0, 0xe0, 0xe0, 0xe0, 0xe0, 0xe0, 0x00}, "",
         {"-rotate", "90", "-invert_colors"}},
        {"flip h", b, 0, {0x80, 0x40, 0x80, 0x00, 0x80, 0x00}, "", {"-flip", "h"}},
    });
}

// A run-length file is read whole like any other: the records' gaps are
// pixels of the picture, turned with it.  The 4 x 2 picture: bottom row
// three pixels of index 5 and a gap, top row two of index 7 and two gaps.
TEST(Orient, RunLengthPictureTurns)
{
    Bmp b;
    b.bpp = 8;
    b.width = 4;
    b.height = 2;
    b.compression = 1;
    b.palette = level_palette(16);
    b.data = {3, 5, 0, 0, 2, 7, 0, 1};
    // Gaps are black, level 15.  As read: 7 7 15 15 / 5 5 5 15.
    expect_bin_cases({
        {"as read", b, 0, {0x77, 0xff, 0x55, 0x5f}, "", {}},
        {"rotate 90", b, 0, {0x57, 0x57, 0x5f, 0xff}, "", {"-rotate", "90"}},
        {"rotate 270", b, 0, {0xff, 0xf5, 0x75, 0x75}, "", {"-rotate", "270"}},
        {"flip v", b, 0, {0x55, 0x5f, 0x77, 0xff}, "", {"-flip", "v"}},
    });
}

TEST(Orient, BadValuesRefused)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-rotate", "45"}, "Bad rotation: 45\n"},
        {{"-rotate", "-90"}, "Bad rotation: -90\n"},
        {{"-rotate", "090"}, "Bad rotation: 090\n"},
        {{"-rotate", "360"}, "Bad rotation: 360\n"},
        {{"-rotate", ""}, "Bad rotation: \n"},
        {{"-flip", "x"}, "Bad flip: x\n"},
        {{"-flip", "hv"}, "Bad flip: hv\n"},
        {{"-flip", "H"}, "Bad flip: H\n"},
        {{"-flip", ""}, "Bad flip: \n"},
        {{"-rotate"}, "-rotate needs argument!\n"},
        {{"-flip"}, "-flip needs argument!\n"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        dir.write("x.bmp", bmp_bytes(six_levels()));
        std::vector<std::string> args = c.args;
        if (args.size() > 1)
            args.push_back("x.bmp");
        RunResult r = run_tool(dir, args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// The limits hold for the result: with a quarter turn the file's width
// becomes the height.  A file that only its header describes shows that
// the refusal comes before any pixel is read; one that fits is read in
// full, rows up to 10240 wide included.
TEST(Orient, SizeLimitsApplyToTheResult)
{
    auto header_only = [](std::uint32_t w, std::uint32_t h) {
        Bmp b;
        b.bpp = 8;
        b.width = w;
        b.height = h;
        b.palette = level_palette(16);
        return b;
    };
    const struct {
        std::string name;
        Bmp bmp;
        std::vector<std::string> options;
        std::string err;
    } refused[] = {
        {"9000 rows turned are too wide", header_only(8, 9000), {"-rotate", "90"}, "BMP image too wide, 8192 max\n"},
        {"10241 columns turned are too tall", header_only(10241, 1), {"-rotate", "270"},
         "BMP Image too tall, 10240 max\n"},
        {"1218 x 8609 turned is too many pixels", header_only(8609, 1218), {"-rotate", "90"},
         "BMP image too large, 10485760 pixels max\n"},
        {"9000 columns, flipped, still too wide", header_only(9000, 8), {"-flip", "h"},
         "BMP image too wide, 8192 max\n"},
        {"8193 columns half a turn, still too wide", header_only(8193, 8), {"-rotate", "180"},
         "BMP image too wide, 8192 max\n"},
    };
    for (const auto &c : refused) {
        TempDir dir;
        dir.write("x.bmp", bmp_bytes(c.bmp));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-to_bin", "x.bmp"});
        RunResult r = run_tool(dir, args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }

    // 10240 x 2 and 2 x 8192 turned fit: a pixel at each end shows the turn.
    for (bool png : {false, true}) {
        TempDir dir;
        const std::uint32_t w = 10240, h = 2;
        std::vector<std::vector<int>> rows(h, std::vector<int>(w, 0));
        rows[0][0] = 5;      // top left: the top right after the turn
        rows[1][w - 1] = 9;  // bottom right: the bottom left
        std::string file = png ? "x.png" : "x.bmp";
        if (png) {
            Png p;
            p.width = w;
            p.height = h;
            p.color_type = 0;
            for (const auto &row : rows)
                for (int k : row)
                    p.samples.push_back(static_cast<std::uint16_t>(255 - 17 * k));
            dir.write(file, png_bytes(p));
        } else {
            dir.write(file, bmp_bytes(palette_bmp(8, rows, level_palette(16))));
        }
        RunResult r = run_tool(dir, {"-rotate", "90", "-to_bin", file});
        if (png && !png_built(dir))
            continue;
        ASSERT_EQ(r.status, 0) << file << r.err;
        Bytes expect(w, 0);
        expect[0] = 0x05;
        expect[w - 1] = 0x90;
        EXPECT_EQ(bin_pixels(r.out), expect) << file;
    }
    TempDir dir;
    dir.write("x.bmp", bmp_bytes(palette_bmp(8, std::vector<std::vector<int>>(8192, {1, 2}), level_palette(16))));
    RunResult r = run_tool(dir, {"-rotate", "270", "-to_bin", "x.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes expect(4096, 0x22);
    expect.resize(8192, 0x11);
    EXPECT_EQ(bin_pixels(r.out), expect);
}

// ---------------------------------------------------------------- ImageMagick

namespace {

bool have_convert()
{
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

// A picture of w x h 24-bit pixels, every one different in a way that a
// wrong turn shows: red along the rows, green down the columns, blue a
// pattern of both.
Bmp colour_picture(int w, int h)
{
    std::vector<std::vector<std::uint32_t>> rows(h, std::vector<std::uint32_t>(w));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            rows[y][x] = std::uint32_t((x * 255 / (w > 1 ? w - 1 : 1)) << 16 | (y * 255 / (h > 1 ? h - 1 : 1)) << 8 |
                                       ((x * 7 + y * 13) & 0xff));
    return rgb_bmp(24, rows);
}

struct MagickTurn {
    std::vector<std::string> ours;
    std::string magick;
};

const MagickTurn Magick_turns[] = {
    {{"-rotate", "90"}, "-rotate 90"},
    {{"-rotate", "180"}, "-rotate 180"},
    {{"-rotate", "270"}, "-rotate 270"},
    {{"-flip", "h"}, "-flop"},
    {{"-flip", "v"}, "-flip"},
    {{"-flip", "h", "-flip", "v"}, "-flop -flip"},
    {{"-rotate", "90", "-flip", "h"}, "-rotate 90 -flop"},
    {{"-rotate", "90", "-flip", "v"}, "-rotate 90 -flip"},
    {{"-rotate", "270", "-flip", "h"}, "-rotate 270 -flop"},
    {{"-rotate", "180", "-flip", "v"}, "-rotate 180 -flip"},
};

// Every turn of the file in.* (given to graypack as it is) against
// ImageMagick's turn of it, written as a 24-bit BMP file and converted
// without any turn, under each set of conversion options.  -stem gives both
// the same identifiers, so that the whole C text compares.
void expect_same_as_magick(const TempDir &dir, const std::string &in,
                           const std::vector<std::vector<std::string>> &option_sets)
{
    for (const MagickTurn &t : Magick_turns) {
        const std::string cmd = "cd '" + dir.path + "' && mkdir -p m && convert " + in + " " + t.magick +
                                " -type TrueColor BMP3:m/in.bmp";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        for (const auto &set : option_sets) {
            std::vector<std::string> ours = set, theirs = set;
            ours.insert(ours.end(), t.ours.begin(), t.ours.end());
            ours.insert(ours.end(), {"-stem", in});
            theirs.insert(theirs.end(), {"-stem", "m/in.bmp"});
            RunResult a = run_tool(dir, ours);
            RunResult b = run_tool(dir, theirs);
            std::string name = in + " " + t.magick;
            for (const std::string &w : set)
                name += " " + w;
            ASSERT_EQ(a.status, 0) << name << a.err;
            ASSERT_EQ(b.status, 0) << name << b.err;
            EXPECT_EQ(a.out, b.out) << name;
        }
    }
}

// The binary output of in turned by graypack (t.ours) against that of
// turned, ImageMagick's turn of it, under each set of options.
void expect_turn_matches(const TempDir &dir, const MagickTurn &t, const std::string &in, const std::string &turned,
                         const std::vector<std::vector<std::string>> &sets, const std::string &what)
{
    for (const std::vector<std::string> &set : sets) {
        std::vector<std::string> ours = set, theirs = set;
        ours.insert(ours.end(), t.ours.begin(), t.ours.end());
        ours.push_back(in);
        theirs.push_back(turned);
        RunResult a = run_tool(dir, ours);
        RunResult b = run_tool(dir, theirs);
        ASSERT_EQ(a.status, 0) << what << " " << t.magick << a.err;
        EXPECT_TRUE(a.out == b.out) << what << " " << t.magick << " " << set.size();
    }
}

}  // namespace

TEST(OrientMagick, SmallPicturesEveryTurn)
{
    if (!have_convert())
        GTEST_SKIP() << "ImageMagick's convert is not installed (.ci/run installs it)";
    const std::vector<std::vector<std::string>> sets = {
        {},
        {"-depth", "1"},
        {"-depth", "2", "-dither", "floyd"},
        {"-depth", "1", "-dither", "atkinson", "-lcdorder"},
        {"-depth", "4", "-dither", "bayer", "-invert_colors"},
        {"-gray", "luma", "-to_bin"},
        {"-lcdorder", "-image_struct"},
        {"-depth", "1", "-layout", "pages", "-align", "2"},
        {"-depth", "8", "-bitorder", "lsb", "-to_bin"},
    };
    // Odd and even sizes, wide and tall, one row and one column.
    const int sizes[][2] = {{7, 5}, {16, 9}, {5, 12}, {1, 6}, {9, 1}, {8, 8}};
    for (const auto &s : sizes) {
        TempDir dir;
        dir.write("in.bmp", bmp_bytes(colour_picture(s[0], s[1])));
        expect_same_as_magick(dir, "in.bmp", sets);
    }
}

// A PNG file with alpha: laid over the background before the turn.
TEST(OrientMagick, PngWithAlpha)
{
    if (!have_convert())
        GTEST_SKIP() << "ImageMagick's convert is not installed (.ci/run installs it)";
    TempDir dir;
    if (!png_built(dir))
        GTEST_SKIP() << "graypack is built without PNG input";
    Png p;
    p.width = 11;
    p.height = 6;
    p.color_type = 6;
    for (std::uint32_t y = 0; y < p.height; y++)
        for (std::uint32_t x = 0; x < p.width; x++)
            p.samples.insert(p.samples.end(), {std::uint16_t(x * 23), std::uint16_t(y * 40), std::uint16_t(x * y * 3),
                                               std::uint16_t(255 - x * 20)});
    dir.write("in.png", png_bytes(p));
    // ImageMagick's turn is written as a PNG file with its alpha, so that
    // both go through the same laying over the background.
    for (const MagickTurn &t : Magick_turns) {
        const std::string cmd = "cd '" + dir.path + "' && convert in.png " + t.magick + " PNG32:turned.png";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        for (const char *background : {"FFFFFF", "204080"}) {
            std::vector<std::string> ours = t.ours;
            ours.insert(ours.end(), {"-background", background, "-to_bin", "in.png"});
            RunResult a = run_tool(dir, ours);
            RunResult b = run_tool(dir, {"-background", background, "-to_bin", "turned.png"});
            ASSERT_EQ(a.status, 0) << t.magick << a.err;
            EXPECT_EQ(a.out, b.out) << t.magick << " " << background;
        }
    }
}

// Pictures larger than a band against ImageMagick: uncompressed ones read
// band by band (the bands of -flip v from the bottom of the file up, each
// reversed on its own for -flip h, each put in its place when turned a
// quarter), and a run-length one of more than half the raster's words,
// read whole and turned in place.
TEST(OrientMagick, LargePicturesBothWays)
{
    if (!have_convert())
        GTEST_SKIP() << "ImageMagick's convert is not installed (.ci/run installs it)";
    // 2401 x 2300 = 5522300 words, over half of 10485760; 1500 x 1001 under.
    // Uncompressed files are read band by band and their bands put in place
    // as they come; a run-length file is read whole and turned in place.
    const int sizes[][3] = {{2401, 2300, 0}, {1500, 1001, 0}, {2401, 2300, 1}};
    for (const auto &s : sizes) {
        TempDir dir;
        if (s[2]) {
            // Runs of 7 pixels whose index changes along the row and from row
            // to row, the bottom row first.
            Bmp b;
            b.bpp = 8;
            b.width = std::uint32_t(s[0]);
            b.height = std::uint32_t(s[1]);
            b.compression = 1;
            for (std::uint32_t k = 0; k < 256; k++)
                b.palette.push_back((k * 37 & 255) << 16 | (k * 91 & 255) << 8 | k);
            for (int y = s[1] - 1; y >= 0; y--) {
                for (int x = 0; x < s[0]; x += 7) {
                    b.data.push_back(std::uint8_t(s[0] - x < 7 ? s[0] - x : 7));
                    b.data.push_back(std::uint8_t((x / 7 + y * 3) & 255));
                }
                b.data.insert(b.data.end(), {0, 0});
            }
            b.data.insert(b.data.end(), {0, 1});
            dir.write("in.bmp", bmp_bytes(b));
        } else {
            dir.write("in.bmp", bmp_bytes(colour_picture(s[0], s[1])));
        }
        for (const MagickTurn &t : Magick_turns) {
            const std::string cmd = "cd '" + dir.path + "' && convert in.bmp " + t.magick +
                                    " -type TrueColor BMP3:turned.bmp";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            // Rows, and pages that the bands of the turned picture end inside.
            expect_turn_matches(dir, t, "in.bmp", "turned.bmp",
                                {{"-to_bin", "-depth", "4"}, {"-to_bin", "-depth", "1", "-layout", "pages", "-align", "4"}},
                                std::to_string(s[0]) + " x " + std::to_string(s[1]));
        }
    }
}

// A PNG picture of several bands: mirrored left to right band by band,
// turned otherwise whole; with LCD order and error diffusion too.
TEST(OrientMagick, PngInBands)
{
    if (!have_convert())
        GTEST_SKIP() << "ImageMagick's convert is not installed (.ci/run installs it)";
    TempDir dir;
    if (!png_built(dir))
        GTEST_SKIP() << "graypack is built without PNG input";
    Png p;
    p.width = 301;
    p.height = 500;
    p.color_type = 2;
    for (std::uint32_t y = 0; y < p.height; y++)
        for (std::uint32_t x = 0; x < p.width; x++)
            p.samples.insert(p.samples.end(), {std::uint16_t(x * 255 / 300), std::uint16_t(y * 255 / 499),
                                               std::uint16_t((x * 7 + y * 13) & 0xff)});
    dir.write("in.png", png_bytes(p));
    for (const MagickTurn &t : Magick_turns) {
        const std::string cmd = "cd '" + dir.path + "' && convert in.png " + t.magick + " PNG24:turned.png";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        expect_turn_matches(dir, t, "in.png", "turned.png",
                            {{"-to_bin"}, {"-to_bin", "-lcdorder", "-dither", "floyd", "-depth", "1"},
                             {"-to_bin", "-layout", "pages", "-depth", "2", "-bitorder", "msb"}},
                            "banded PNG");
    }
}
