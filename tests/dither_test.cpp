// Dithering (-dither floyd, atkinson, bayer) at every depth: what any sound
// dither keeps (flat fields, the mean level of a gradient), small pictures
// worked by hand, and how the methods sit with the rest of the run: several
// images, LCD order, inversion, -threshold, alpha and the dump's extremes.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using Grid = std::vector<std::vector<int>>;  // rows of averages or levels, top row first

const char *const Methods[] = {"floyd", "atkinson", "bayer"};
const int Depths[] = {1, 2, 4};

int mask_of(int depth) { return (1 << depth) - 1; }
int step_of(int depth) { return 255 / mask_of(depth); }

// A 24-bit file whose pixels are the grays of the averages.
Bmp gray_bmp(const Grid &averages)
{
    std::vector<std::vector<std::uint32_t>> rows;
    for (const auto &row : averages) {
        rows.emplace_back();
        for (int v : row)
            rows.back().push_back(gray(v));
    }
    return rgb_bmp(24, rows);
}

Grid flat(int width, int height, int value)
{
    return Grid(std::size_t(height), std::vector<int>(std::size_t(width), value));
}

// Levels packed as the rows come in normal order.
Bytes pack(const Grid &levels, int depth)
{
    const std::size_t ppb = std::size_t(8 / depth);
    Bytes b;
    for (const auto &row : levels) {
        for (std::size_t x = 0; x < row.size(); x++) {
            if (x % ppb == 0)
                b.push_back(0);
            b.back() |= std::uint8_t(row[x] << (8 - depth * int(x % ppb + 1)));
        }
    }
    return b;
}

// The levels of packed rows.  In LCD order the rows come bottom first and a
// row's full groups right to left, the partial group (columns 0 to W mod P - 1)
// last; inside a byte the pixels run left to right either way.
Grid unpack(const Bytes &pixels, int width, int height, int depth, bool lcd)
{
    const int ppb = 8 / depth, row_bytes = (width + ppb - 1) / ppb;
    const int full = width / ppb, rest = width % ppb;
    Grid levels(std::size_t(height), std::vector<int>(std::size_t(width), 0));
    for (int k = 0; k < height; k++) {
        for (int x = 0; x < width; x++) {
            int byte = x / ppb, pos = x % ppb;
            if (lcd) {
                byte = x < rest ? full : full - 1 - (x - rest) / ppb;
                pos = x < rest ? x : (x - rest) % ppb;
            }
            int v = pixels[std::size_t(k * row_bytes + byte)] >> (8 - depth * (pos + 1));
            levels[std::size_t(lcd ? height - 1 - k : k)][std::size_t(x)] = v & mask_of(depth);
        }
    }
    return levels;
}

// The levels graypack gives a file at a depth, through -to_bin; with
// -lcdorder among the options the rows are read back in LCD order.
Grid converted(const Bmp &file, int depth, std::vector<std::string> options)
{
    const bool lcd = std::find(options.begin(), options.end(), "-lcdorder") != options.end();
    const int width = int(file.width);
    const int height = std::int32_t(file.height) < 0 ? -std::int32_t(file.height) : int(file.height);
    TempDir dir;
    dir.write("x.bmp", bmp_bytes(file));
    options.insert(options.end(), {"-depth", std::to_string(depth), "-to_bin", "x.bmp"});
    RunResult r = run_tool(dir, options);
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes pixels = bin_pixels(r.out);
    const std::size_t size = std::size_t(height * ((width * depth + 7) / 8));
    EXPECT_EQ(pixels.size(), size) << testing::PrintToString(options);
    if (pixels.size() != size)
        return {};
    return unpack(pixels, width, height, depth, lcd);
}

// The 8 x 8 ordered matrix, M2n = [[4Mn, 4Mn + 2], [4Mn + 3, 4Mn + 1]] from [0].
const int Bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},   {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// A square of side n at level `under` where the matrix entry is below
// `cut`, else at level `from`.
Grid bayer_cut(int n, int cut, int under, int from)
{
    Grid g = flat(n, n, 0);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            g[std::size_t(y)][std::size_t(x)] = Bayer8[y % 8][x % 8] < cut ? under : from;
    return g;
}

// A field at the gray of a level carries no error and, under the pattern,
// moves less than half a step: it stays at that level.  Level 0 is white,
// the darkest level black.  19 x 10 runs past the pattern's 8 x 8 both ways.
TEST(DitherProperties, FlatFieldsAtALevelsGrayStayAtIt)
{
    for (const char *method : Methods) {
        for (int depth : Depths) {
            for (int level = 0; level <= mask_of(depth); level++) {
                const int value = 255 - level * step_of(depth);
                EXPECT_EQ(converted(gray_bmp(flat(19, 10, value)), depth, {"-dither", method}), flat(19, 10, level))
                    << method << " at depth " << depth << ", gray " << value;
            }
        }
    }
}

// Columns 0 to 255 of averages 0 to 255, eight rows: over each band of eight
// columns the mean level keeps within half a level of the band's own gray.
TEST(DitherProperties, GradientBandsKeepTheirMeanLevel)
{
    Grid ramp = flat(256, 8, 0);
    for (auto &row : ramp)
        for (int x = 0; x < 256; x++)
            row[std::size_t(x)] = x;
    auto worst_band = [&](int depth, const char *method) {
        Grid levels = converted(gray_bmp(ramp), depth, {"-dither", method});
        double worst = levels.empty() ? 99 : 0;
        for (int band = 0; band < 32 && !levels.empty(); band++) {
            double sum = 0;
            for (const auto &row : levels)
                for (int x = 8 * band; x < 8 * band + 8; x++)
                    sum += row[std::size_t(x)];
            const double ideal = (255 - (8 * band + 3.5)) / step_of(depth);
            worst = std::max(worst, std::abs(sum / 64 - ideal));
        }
        return worst;
    };
    for (const char *method : Methods)
        for (int depth : Depths)
            EXPECT_LE(worst_band(depth, method), 0.5) << method << " at depth " << depth;
    // The measure is strict enough: a pixel alone misses by more.
    EXPECT_GT(worst_band(2, "none"), 0.5);
}

// Small pictures worked by hand.  Below, (x,y) is a pixel, "->" the level
// chosen, e its error c - gray(level); a share in parentheses falls outside
// the picture and is lost.  Divisions truncate toward zero.
TEST(DitherWorked, SmallPicturesByHand)
{
    // Floyd-Steinberg, depth 1, threshold 128; shares right, below left,
    // below, below right (the rest):
    //   (0,0) 125                         -> 1, e 125: 54, (23), 39, 9
    //   (1,0) 116 + 54 = 170              -> 0, e -85: -37, -15, -26, -7
    //   (2,0) 109 - 37 = 72               -> 1, e 72: (31), 13, 22, (6)
    //   (0,1) 239 + 39 - 15 = 263, c 255  -> 0, e 0
    //   (1,1) 130 + 9 - 26 + 13 = 126     -> 1, e 126: 55 right
    //   (2,1) 57 - 7 + 22 + 55 = 127      -> 1
    const Grid floyd1 = {{125, 116, 109}, {239, 130, 57}};
    // Atkinson, depth 1: an eighth of e to right, two right, below left,
    // below, below right and two below.
    //   (0,0) 142                         -> 0, e -113: -14
    //   (1,0) 4 - 14 = -10, c 0           -> 1, e 0
    //   (2,0) 97 - 14 = 83                -> 1, e 83: 10
    //   (0,1) 78 - 14 = 64                -> 1, e 64: 8
    //   (1,1) 250 - 14 + 10 + 8 = 254     -> 0, e -1: 0
    //   (2,1) 110 + 10 + 8 = 128          -> 0, e -127: -15
    //   (0,2) 154 - 14 + 8 = 148          -> 0, e -107: -13
    //   (1,2) 142 + 8 - 15 - 13 = 122     -> 1, e 122: 15
    //   (2,2) 131 + 10 - 15 - 13 + 15 = 128 -> 0
    const Grid atkinson1 = {{142, 4, 97}, {78, 250, 110}, {154, 142, 131}};
    // Floyd-Steinberg, depth 2 (grays 255, 170, 85, 0; the nearest wins):
    //   (0,0) 211 (170 is 41 away, 255 44) -> 1, e 41: 17, (7), 12, 5
    //   (1,0) 149 + 17 = 166              -> 1, e -4: -1, 0, -1, -2
    //   (2,0) 177 - 1 = 176               -> 1, e 6: (2), 1, 1, (2)
    //   (0,1) 250 + 12 + 0 = 262, c 255   -> 0, e 0
    //   (1,1) 107 + 5 - 1 + 1 = 112       -> 2, e 27: 11 right
    //   (2,1) 117 - 2 + 1 + 11 = 127      -> 2 (85 is 42 away, 170 43)
    const Grid floyd2 = {{211, 149, 177}, {250, 107, 117}};
    // Atkinson, depth 2:
    //   (0,0) 153                         -> 1, e -17: -2
    //   (1,0) 130 - 2 = 128 (170 is 42 away, 85 43) -> 1, e -42: -5
    //   (2,0) 142 - 2 - 5 = 135           -> 1, e -35: -4
    //   (0,1) 67 - 2 - 5 = 60             -> 2, e -25: -3
    //   (1,1) 34 - 2 - 5 - 4 - 3 = 20     -> 3, e 20: 2
    //   (2,1) 1 - 5 - 4 - 3 + 2 = -9, c 0 -> 3, e 0
    //   (0,2) 94 - 2 - 3 + 2 = 91         -> 2, e 6: 0
    //   (1,2) 76 - 5 - 3 + 2 = 70         -> 2, e -15: -1
    //   (2,2) 47 - 4 + 2 - 1 = 44 (85 is 41 away, 0 44) -> 2
    const Grid atkinson2 = {{153, 130, 142}, {67, 34, 1}, {94, 76, 47}};
    // Bayer, depth 2: offset (2M - 63) x 85 / 128.
    //   row 0: 22 - 41 = -19, c 0 -> 3;  232 + 0 -> 0;  86 - 31 = 55 -> 2;  186 + 11 = 197 -> 1
    //   row 1: 185 + 21 = 206 -> 1;  148 - 20 = 128 -> 1;  49 + 32 = 81 -> 2;  224 - 9 = 215 -> 0
    const Grid bayer2 = {{22, 232, 86, 186}, {185, 148, 49, 224}};
    // Bayer, depth 1, flat 108: offset (2M - 63) x 255 / 128 is 17 at M 36
    // (125, dark) and 21 at M 37 (129, light).  Nine by nine: the pattern
    // starts over at column and row 8.
    const Grid bayer1 = bayer_cut(9, 37, 1, 0);
    // Bayer, depth 4 (the default for a 24-bit file), flat 128: 7 (136)
    // from 128 up, else 8 (119).  The offset (2M - 63) x 17 / 128 is -1 at
    // M 27 and truncates to 0 from M 28 to 31.
    const Grid bayer4 = bayer_cut(9, 28, 8, 7);
    // One row of 100, Floyd-Steinberg, depth 1:
    //   threshold 128: 100 -> 1, e 100: 43;  143 -> 0, e -112: -49;  51 -> 1, e 51: 22;  122 -> 1
    //   threshold 90:  100 -> 0, e -155: -67;  33 -> 1, e 33: 14;  114 -> 0, e -141: -61;  39 -> 1
    const Grid hundreds = flat(4, 1, 100);

    auto opts = [](const char *method, const char *depth, std::vector<std::string> more = {}) {
        std::vector<std::string> o = {"-dither", method, "-depth", depth};
        o.insert(o.end(), more.begin(), more.end());
        return o;
    };
    expect_bin_cases({
        {"floyd, depth 1", gray_bmp(floyd1), 0, pack({{1, 0, 1}, {0, 1, 1}}, 1), "", opts("floyd", "1")},
        {"atkinson, depth 1", gray_bmp(atkinson1), 0, pack({{0, 1, 1}, {1, 0, 0}, {0, 1, 0}}, 1), "",
         opts("atkinson", "1")},
        {"floyd, depth 2", gray_bmp(floyd2), 0, pack({{1, 1, 1}, {0, 2, 2}}, 2), "", opts("floyd", "2")},
        {"atkinson, depth 2", gray_bmp(atkinson2), 0, pack({{1, 1, 1}, {2, 3, 3}, {2, 2, 2}}, 2), "",
         opts("atkinson", "2")},
        {"bayer, depth 2", gray_bmp(bayer2), 0, pack({{3, 0, 2, 1}, {1, 1, 2, 0}}, 2), "", opts("bayer", "2")},
        {"bayer, depth 1", gray_bmp(flat(9, 9, 108)), 0, pack(bayer1, 1), "", opts("bayer", "1")},
        {"bayer, default depth", gray_bmp(flat(9, 9, 128)), 0, pack(bayer4, 4), "", {"-dither", "bayer"}},
        {"threshold 128", gray_bmp(hundreds), 0, pack({{1, 0, 1, 1}}, 1), "", opts("floyd", "1")},
        {"threshold 90", gray_bmp(hundreds), 0, pack({{0, 1, 0, 1}}, 1), "", opts("floyd", "1", {"-threshold", "90"})},
        {"a threshold does nothing at depth 2", gray_bmp(floyd2), 0, pack({{1, 1, 1}, {0, 2, 2}}, 2), "",
         opts("floyd", "2", {"-threshold", "10"})},
        // Each pixel alone: below the threshold at depth 1, 3 - (average >> 6) at depth 2.
        {"none, depth 1", gray_bmp(floyd1), 0, pack({{1, 1, 1}, {0, 0, 1}}, 1), "", opts("none", "1")},
        {"no -dither, depth 1", gray_bmp(floyd1), 0, pack({{1, 1, 1}, {0, 0, 1}}, 1), "", {"-depth", "1"}},
        {"none, depth 2", gray_bmp(floyd2), 0, pack({{0, 1, 1}, {0, 2, 2}}, 2), "", opts("none", "2")},
    });
}

// The bits section of one image in C source.
std::string bits_of(const std::string &text, const std::string &id)
{
    const std::string start = "const unsigned char " + id + "_bits[] = {\n";
    std::string::size_type at = text.find(start);
    if (at == std::string::npos)
        return "";
    return text.substr(at, text.find("};\n", at) + 3 - at);
}

// Errors and the pattern start afresh in every image: in one run each
// image's bits are those it gets alone.  The 1-bit file takes depth 1 by
// default and the 24-bit files after it depth 4; the two mid-gray pictures
// are where anything carried over would show.
TEST(DitherBehaviour, EveryImageStartsAfresh)
{
    TempDir dir;
    Bmp mono;
    mono.bpp = 1;
    mono.width = 10;
    mono.height = 3;
    mono.palette = {0x00FFFFFF, 0};
    mono.data = indexed_rows(1, {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0},
                                 {0, 1, 0, 0, 1, 1, 1, 0, 0, 1},
                                 {1, 1, 0, 1, 0, 1, 0, 0, 1, 1}});
    dir.write("m.bmp", bmp_bytes(mono));
    dir.write("a.bmp", bmp_bytes(gray_bmp({{200, 60, 180, 90, 141}, {70, 210, 100, 160, 53}})));
    dir.write("b.bmp", bmp_bytes(gray_bmp({{120, 130, 125, 135, 128, 126}, {131, 119, 127, 129, 124, 133},
                                           {128, 128, 128, 128, 128, 128}})));
    dir.write("f.bmp", bmp_bytes(gray_bmp(flat(8, 2, 127))));
    const std::vector<std::string> files = {"m.bmp", "a.bmp", "b.bmp", "f.bmp"};
    for (const char *method : Methods) {
        for (std::vector<std::string> depth : {std::vector<std::string>{}, {"-depth", "2"}}) {
            std::vector<std::string> args = {"-dither", method};
            args.insert(args.end(), depth.begin(), depth.end());
            std::vector<std::string> all = args;
            all.insert(all.end(), files.begin(), files.end());
            RunResult together = run_tool(dir, all);
            ASSERT_EQ(together.status, 0) << together.err;
            for (const std::string &file : files) {
                std::vector<std::string> one = args;
                one.push_back(file);
                const std::string id = file.substr(0, 1) + "_bmp";
                const std::string alone = bits_of(run_tool(dir, one).out, id);
                EXPECT_NE(alone, "") << file;
                EXPECT_EQ(bits_of(together.out, id), alone)
                    << method << " " << testing::PrintToString(depth) << " " << file;
            }
        }
    }
}

// A picture with colours and alpha: 0xAARRGGBB.
std::uint32_t pixel(int x, int y)
{
    static const std::uint32_t alphas[] = {255, 0, 128, 60, 200, 255, 17};
    std::uint32_t r = std::uint32_t(x * 53 + y * 17) & 0xFF, g = std::uint32_t(x * 29 + y * 71 + 40) & 0xFF,
                  b = std::uint32_t(x * 97 + y * 13 + 90) & 0xFF;
    return alphas[(x + 2 * y) % 7] << 24 | r << 16 | g << 8 | b;
}

// The picture laid over a background as the reader does it:
// (c x a + background x (255 - a) + 127) / 255 for each component.
std::vector<std::vector<std::uint32_t>> composite(int width, int height, std::uint32_t background)
{
    std::vector<std::vector<std::uint32_t>> rows(std::size_t(height), std::vector<std::uint32_t>{});
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            std::uint32_t p = pixel(x, y), a = p >> 24, out = 0;
            for (int shift : {16, 8, 0}) {
                std::uint32_t c = p >> shift & 0xFF, bg = background >> shift & 0xFF;
                out |= (c * a + bg * (255 - a) + 127) / 255 << shift;
            }
            rows[std::size_t(y)].push_back(out);
        }
    }
    return rows;
}

// The dither runs on the picture in screen order whatever the file's row
// order, whatever the output order, on the colours after alpha is laid
// over, and inversion only flips the levels it chose.  Each form is
// compared with the plain 24-bit file of the same picture.  13 columns: a
// partial byte at every depth.
TEST(DitherBehaviour, SameLevelsWhateverTheFormOrOrder)
{
    const int width = 13, height = 5;
    std::vector<std::vector<std::uint32_t>> words(std::size_t(height), std::vector<std::uint32_t>{});
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            words[std::size_t(y)].push_back(pixel(x, y));
    Bmp alpha;
    alpha.bpp = 32;
    alpha.width = std::uint32_t(width);
    alpha.height = std::uint32_t(height);
    alpha.compression = 6;
    alpha.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    alpha.data = word_rows(32, words);
    const Bmp over_white = rgb_bmp(24, composite(width, height, 0xFFFFFF));
    const Bmp over_teal = rgb_bmp(24, composite(width, height, 0x208080));
    struct Form {
        const char *name;
        Bmp file;
        std::vector<std::string> options;
        Bmp plain;                            // the 24-bit file it must match
        std::vector<std::string> plain_options;
        bool inverted;
    } forms[] = {
        {"top-down rows", top_down(over_white), {}, over_white, {}, false},
        {"LCD order", over_white, {"-lcdorder"}, over_white, {}, false},
        // Threshold 90: darkening the negative would not be the same.
        {"inverted", over_white, {"-invert_colors", "-threshold", "90"}, over_white, {"-threshold", "90"}, true},
        {"inverted, LCD order", over_white, {"-invert_colors", "-lcdorder"}, over_white, {}, true},
        {"32-bit alpha over white", alpha, {}, over_white, {}, false},
        {"32-bit alpha over another background", alpha, {"-background", "208080"}, over_teal, {}, false},
    };
    for (const char *method : Methods) {
        for (int depth : Depths) {
            for (const Form &f : forms) {
                std::vector<std::string> got_options = {"-dither", method}, want_options = {"-dither", method};
                got_options.insert(got_options.end(), f.options.begin(), f.options.end());
                want_options.insert(want_options.end(), f.plain_options.begin(), f.plain_options.end());
                Grid want = converted(f.plain, depth, want_options);
                if (f.inverted)
                    for (auto &row : want)
                        for (int &level : row)
                            level ^= mask_of(depth);
                EXPECT_EQ(converted(f.file, depth, got_options), want)
                    << f.name << ", " << method << " at depth " << depth;
            }
        }
    }
}

// The dump's extremes are those of the averages (37 and 201), not of the
// values the dither made of them, which run past both.
TEST(DitherBehaviour, DumpExtremesAreThePlainAverages)
{
    TempDir dir;
    dir.write("x.bmp", bmp_bytes(gray_bmp({{37, 201, 120, 37, 201, 90}, {201, 37, 150, 60, 37, 201},
                                           {100, 37, 201, 37, 180, 37}})));
    const std::string tail = "dither min 37, max 201\nDone dumping\n";
    for (const char *method : Methods) {
        for (const char *depth : {"1", "4"}) {
            RunResult r = run_tool(dir, {"-dither", method, "-depth", depth, "x.bmp"}, GRAYPACK_DUMP_EXE);
            EXPECT_EQ(r.status, 1) << method << " at depth " << depth;
            ASSERT_GE(r.err.size(), tail.size()) << r.err;
            EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << method << " at depth " << depth;
        }
    }
}

TEST(DitherOptions, OnlyTheFourMethodNames)
{
    TempDir dir;
    dir.write("x.bmp", bmp_bytes(gray_bmp({{128}})));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-dither", "ordered", "x.bmp"}, "Bad dither: ordered\n"},
        {{"-dither", "Floyd", "x.bmp"}, "Bad dither: Floyd\n"},
        {{"-dither", "", "x.bmp"}, "Bad dither: \n"},
        {{"-dither"}, "-dither needs argument!\n"},
    };
    for (const Case &c : cases) {
        RunResult r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
    }
}

}  // namespace
