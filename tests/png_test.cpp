// PNG input.  Files are built here chunk by chunk with support's PNG writer
// (stored deflate blocks, so that every byte is known) and each is compared
// with the same picture saved as a 24-bit BMP file, its alpha laid over the
// background by the rule, through the same run; a few with levels worked out
// by hand.  Then the files of tests/fixtures/png, written by real encoders,
// against references made from another decoder's pixels.  In a build without
// PNG input every PNG file stops its run instead, with nothing of it written.
#include "graypack.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::uint32_t>>;
using Args = std::vector<std::string>;

const bool Built = Png_input_built != 0;
const std::uint32_t White = 0x00FFFFFF;
const std::uint32_t Black = 0x00000000;

std::string not_built(const std::string &name)
{
    return "PNG support not built in: " + name + "\n";
}

Args operator+(Args a, const Args &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string joined(const Args &args)
{
    std::string s;
    for (const std::string &a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// ---------------------------------------------------------------- the picture a PNG file holds

// A sample as 8 bits: narrower ones scaled to 0-255 (1 bit: 0 or 255; 2 bits:
// steps of 85; 4 bits: of 17), a 16-bit one its high byte.
unsigned to8(unsigned s, int depth)
{
    return depth == 16 ? s >> 8 : depth == 8 ? s : s * 255 / ((1u << depth) - 1);
}

unsigned field16(const Bytes &b, std::size_t at)
{
    return unsigned(b[at]) << 8 | b[at + 1];
}

// The picture as 0xAARRGGBB, rows top first: a tRNS colour is transparent
// where all its samples equal the stored ones, 16 bits included; a palette
// entry takes its alpha from tRNS, opaque past its end.
Rows rgba_rows(const Png &p)
{
    const std::size_t ch = std::size_t(png_channels(p.color_type));
    Rows rows;
    for (std::uint32_t y = 0; y < p.height; y++) {
        std::vector<std::uint32_t> row;
        for (std::uint32_t x = 0; x < p.width; x++) {
            const std::uint16_t *s = &p.samples.at((std::size_t(y) * p.width + x) * ch);
            unsigned r, g, b, a = 255;
            if (p.color_type == 3) {
                const std::uint32_t c = p.palette.at(s[0]);
                r = c >> 16 & 0xFF;
                g = c >> 8 & 0xFF;
                b = c & 0xFF;
                if (s[0] < p.trns.size())
                    a = p.trns[s[0]];
            } else if (p.color_type == 0 || p.color_type == 4) {
                r = g = b = to8(s[0], p.depth);
                if (p.color_type == 4)
                    a = to8(s[1], p.depth);
                else if (p.trns.size() == 2 && s[0] == field16(p.trns, 0))
                    a = 0;
            } else {
                r = to8(s[0], p.depth);
                g = to8(s[1], p.depth);
                b = to8(s[2], p.depth);
                if (p.color_type == 6)
                    a = to8(s[3], p.depth);
                else if (p.trns.size() == 6 && s[0] == field16(p.trns, 0) && s[1] == field16(p.trns, 2) &&
                         s[2] == field16(p.trns, 4))
                    a = 0;
            }
            row.push_back(a << 24 | r << 16 | g << 8 | b);
        }
        rows.push_back(row);
    }
    return rows;
}

// A colour laid over the background, component by component:
// (c * a + bg * (255 - a) + 127) / 255.
std::uint32_t over(std::uint32_t argb, std::uint32_t bg)
{
    const std::uint32_t a = argb >> 24;
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const std::uint32_t c = argb >> shift & 0xFF, k = bg >> shift & 0xFF;
        out |= (c * a + k * (255 - a) + 127) / 255 << shift;
    }
    return out;
}

// The picture as a 24-bit BMP file, its alpha laid over bg.
Bytes reference_bmp(const Png &p, std::uint32_t bg = White)
{
    Rows rows = rgba_rows(p);
    for (auto &row : rows)
        for (std::uint32_t &c : row)
            c = over(c, bg);
    return bmp_bytes(rgb_bmp(24, rows));
}

// 1 for two-colour gray and palette images, else 4.
int default_depth(const Png &p)
{
    return (p.color_type == 0 || p.color_type == 3) && p.depth == 1 ? 1 : 4;
}

Png image(int color_type, int depth, std::uint32_t w, std::uint32_t h, std::vector<std::uint16_t> samples,
          std::vector<std::uint32_t> palette = {}, Bytes trns = {})
{
    Png p;
    p.color_type = color_type;
    p.depth = depth;
    p.width = w;
    p.height = h;
    p.samples = std::move(samples);
    p.palette = std::move(palette);
    p.trns = std::move(trns);
    return p;
}

// ---------------------------------------------------------------- running a file and its reference

// How both files are run: options for both, and those the reference alone
// gets (the depth a 24-bit BMP file would not default to).
struct Invocation {
    Args options;
    Args ref_options = {};
};

// A PNG file and its reference, each as img.png in a directory of its own
// (so that their identifiers are the same, and the reference shows that the
// name does not make a file PNG): every run must write the same bytes.
void expect_like_reference(const std::string &what, const Bytes &png, const Bytes &ref,
                           const std::vector<Invocation> &runs)
{
    TempDir p, b;
    p.write("img.png", png);
    b.write("img.png", ref);
    for (const Invocation &run : runs) {
        const std::string how = what + " [" + joined(run.options) + "]";
        RunResult want = run_tool(b, run.options + run.ref_options + Args{"img.png"});
        ASSERT_EQ(want.status, 0) << how << ": the reference: " << want.err;
        ASSERT_NE(want.out, "") << how;
        RunResult got = run_tool(p, run.options + Args{"img.png"});
        if (Built) {
            EXPECT_EQ(got.status, 0) << how;
            EXPECT_EQ(got.err, "") << how;
            EXPECT_EQ(got.out, want.out) << how;
        } else {
            EXPECT_EQ(got.status, 1) << how;
            EXPECT_EQ(got.err, not_built("img.png")) << how;
            EXPECT_EQ(got.out, "") << how;
        }
    }
}

// C source and binary at the default depth, LCD order, the other depths,
// an IMAGE definition, dithering; before them all, bg_options.
std::vector<Invocation> runs_at(int depth, const Args &bg_options = {})
{
    const Args d = {"-depth", std::to_string(depth)};
    return {
        {bg_options, d},
        {bg_options + Args{"-to_bin"}, d},
        {bg_options + Args{"-to_bin", "-lcdorder", "-depth", "2"}},
        {bg_options + Args{"-image_struct", "-invert_colors", "-depth", depth == 1 ? "4" : "1"}},
        {bg_options + Args{"-to_bin", "-dither", "floyd", "-depth", "2"}},
    };
}

// A picture through runs_at over the default background, and over another
// with -background.
void expect_picture(const std::string &what, const Bytes &png, const Png &picture)
{
    const int depth = default_depth(picture);
    expect_like_reference(what, png, reference_bmp(picture), runs_at(depth));
    const std::vector<Invocation> other = runs_at(depth, {"-background", "3366cc"});
    expect_like_reference(what + ", over 3366CC", png, reference_bmp(picture, 0x3366CC),
                          {other[0], other[1], other[2]});
}

// The message of x.png when it must stop its run: one that starts with
// message_start (or the build's refusal).
MessageCheck stop_message(const std::string &message_start)
{
    return [message_start](const std::string &err, const std::string &where) {
        if (!Built) {
            EXPECT_EQ(err, not_built("x.png")) << where;
            return;
        }
        EXPECT_EQ(err.compare(0, message_start.size(), message_start), 0) << where << ": " << err;
        if (message_start.compare(0, 9, "Bad PNG: ") == 0) {
            // One line, with a reason after the name.
            EXPECT_GT(err.size(), message_start.size() + 1) << where;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << where << ": " << err;
        } else {
            EXPECT_EQ(err, message_start) << where;
        }
    };
}

// A BMP file for a PNG file to follow in a run.
Bytes first_bmp()
{
    return bmp_bytes(rgb_bmp(24, {{White, Black, 0x00808080}}));
}

// What a PNG file that must stop its run does: its message (or the build's
// refusal), status 1, and nothing of its output, alone and after a BMP file
// into -outfile, where that file's output is all there is.
void expect_stop(const std::string &what, const Bytes &png, const std::string &message_start)
{
    TempDir dir;
    dir.write("x.png", png);
    dir.write("a.bmp", first_bmp());
    const MessageCheck check_message = stop_message(message_start);
    for (const Args &options : {Args{}, Args{"-to_bin"}}) {
        const std::string how = what + " [" + joined(options) + "]";
        RunResult r = run_tool(dir, options + Args{"x.png"});
        EXPECT_EQ(r.status, 1) << how;
        check_message(r.err, how);
        EXPECT_EQ(r.out, "") << how;
    }
    RunResult alone = run_tool(dir, {"-outfile", "alone.c", "a.bmp"});
    ASSERT_EQ(alone.status, 0);
    RunResult r = run_tool(dir, {"-outfile", "o.c", "a.bmp", "x.png"});
    EXPECT_EQ(r.status, 1) << what << " after a.bmp";
    check_message(r.err, what + " after a.bmp");
    EXPECT_EQ(dir.read("o.c"), dir.read("alone.c")) << what << " after a.bmp";
}

// ---------------------------------------------------------------- pictures of every kind

// A linear congruential generator: the same samples on every machine.
struct Noise {
    std::uint32_t state;
    unsigned next()
    {
        state = state * 1103515245u + 12345u;
        return state >> 16 & 0x7FFF;
    }
};

// A sample of noise.  16-bit samples have a high byte that is often just
// below a 4-bit level's edge (15 mod 16) and a low byte that rounding would
// often carry into it (0x0FFF is 0x0F, level 15 at 4 bits; scaled to 8 bits
// with rounding it would be 0x10, level 14).
unsigned noise_sample(Noise &n, int depth)
{
    if (depth < 16)
        return n.next() % (1u << depth);
    const unsigned high = n.next() % 2 ? (n.next() % 16) * 16 + 15 : n.next() % 256;
    const unsigned low[] = {0x00, 0x7F, 0x80, 0xFF};
    return high << 8 | low[n.next() % 4];
}

// A w x h picture of noise.  Palette images get 2^depth colours (40 at 8
// bits).  With a tRNS colour, a third of the pixels are that colour and a
// third miss it by one in the last sample's lowest bit (for 16 bits, in the
// low byte only: the same 8-bit colour, opaque).
Png picture(int color_type, int depth, std::uint32_t w, std::uint32_t h, int interlace, Bytes trns = {},
            std::uint32_t seed = 1)
{
    Noise n{seed * 7919u + std::uint32_t(color_type * 100 + depth)};
    Png p = image(color_type, depth, w, h, {}, {}, trns);
    p.interlace = interlace;
    const int ch = png_channels(color_type);
    const unsigned entries = depth == 8 ? 40 : 1u << depth;
    if (color_type == 3)
        for (unsigned k = 0; k < entries; k++)
            p.palette.push_back((std::uint32_t(n.next()) << 9 ^ n.next()) & 0xFFFFFF);
    const bool colour_key = !trns.empty() && color_type != 3;
    for (std::uint32_t y = 0; y < h; y++) {
        for (std::uint32_t x = 0; x < w; x++) {
            const unsigned third = (x + 2 * y) % 3;
            for (int c = 0; c < ch; c++) {
                unsigned s = color_type == 3 ? n.next() % entries : noise_sample(n, depth);
                if (colour_key && third < 2) {
                    s = field16(trns, std::size_t(2 * c));
                    if (third == 1 && c == ch - 1)
                        s ^= 1;
                }
                p.samples.push_back(std::uint16_t(s));
            }
        }
    }
    return p;
}

TEST(Png, VersionSaysWhetherPngInputIsBuiltIn)
{
    TempDir dir;
    RunResult r = run_tool(dir, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("graypack ") + GRAYPACK_VERSION + "\nPNG input: " + (Built ? "yes" : "no") + "\n");
}

// The first eight bytes decide, whatever the name: the PNG signature, or
// the BMP reader.
TEST(Png, TheSignatureDecidesWhatAFileIs)
{
    const Png p = picture(2, 8, 5, 3, 0);
    const Bytes png = png_bytes(p), ref = reference_bmp(p);
    for (const char *name : {"x.bmp", "x", "x.PNG"}) {
        TempDir a, b;
        a.write(name, png);
        b.write(name, ref);
        RunResult got = run_tool(a, {name}), want = run_tool(b, {name});
        ASSERT_EQ(want.status, 0) << name;
        EXPECT_EQ(got.status, Built ? 0 : 1) << name;
        EXPECT_EQ(got.err, Built ? "" : not_built(name)) << name;
        EXPECT_EQ(got.out, Built ? want.out : "") << name;
    }

    // Everything else goes the BMP way: short or changed signatures.
    auto changed = [&](std::size_t at, std::uint8_t to) {
        Bytes b = png;
        b[at] = to;
        return b;
    };
    struct Case {
        std::string name;
        Bytes file;
    };
    std::vector<Case> cases;
    for (std::size_t n = 1; n < 8; n++)
        cases.push_back({"the first " + std::to_string(n) + " bytes of the signature",
                         Bytes(png.begin(), png.begin() + std::ptrdiff_t(n))});
    cases.push_back({"last signature byte 0x0D", changed(7, 0x0D)});
    cases.push_back({"'p' for 'P'", changed(1, 'p')});
    cases.push_back({"first byte 0x88", changed(0, 0x88)});
    Bytes lf_only = png;
    lf_only.erase(lf_only.begin() + 4);  // CR LF written as LF
    cases.push_back({"the signature's CR LF as LF", lf_only});
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("x.png", c.file);
        RunResult r = run_tool(dir, {"x.png"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "Error reading bmp header!\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

// Every colour type at every bit depth, interlaced or not, with and without
// tRNS, in one or many IDAT chunks: the same output as its reference.
TEST(Png, DecodesEveryColourTypeAndDepth)
{
    struct Kind {
        const char *name;
        int color_type, depth;
    };
    const Kind kinds[] = {{"gray 1", 0, 1},     {"gray 2", 0, 2},     {"gray 4", 0, 4},   {"gray 8", 0, 8},
                          {"gray 16", 0, 16},   {"RGB 8", 2, 8},      {"RGB 16", 2, 16},  {"palette 1", 3, 1},
                          {"palette 2", 3, 2},  {"palette 4", 3, 4},  {"palette 8", 3, 8}, {"gray+alpha 8", 4, 8},
                          {"gray+alpha 16", 4, 16}, {"RGBA 8", 6, 8}, {"RGBA 16", 6, 16}};
    struct Case {
        std::string name;
        Png png;
    };
    std::vector<Case> cases;
    for (const Kind &k : kinds) {
        cases.push_back({std::string(k.name) + ", 11 x 5", picture(k.color_type, k.depth, 11, 5, 0)});
        cases.push_back({std::string(k.name) + ", interlaced 9 x 10", picture(k.color_type, k.depth, 9, 10, 1)});
    }
    cases.push_back({"RGBA 16, interlaced 3 x 2: passes without columns or rows", picture(6, 16, 3, 2, 1)});
    cases.push_back({"gray 1, interlaced 1 x 1", picture(0, 1, 1, 1, 1)});
    cases.push_back({"palette 4, interlaced 5 x 17", picture(3, 4, 5, 17, 1)});
    cases.push_back({"gray+alpha 8, 1 x 6", picture(4, 8, 1, 6, 0)});

    // tRNS: a gray or RGB colour (16 bits matched in full), or palette alpha.
    const Bytes pal_alpha = {0, 255, 128, 1, 254, 64, 0, 200, 17, 34};
    cases.push_back({"gray 1, tRNS 1", picture(0, 1, 11, 5, 0, be16({1}))});
    cases.push_back({"gray 2, tRNS 2", picture(0, 2, 11, 5, 0, be16({2}))});
    cases.push_back({"gray 4, tRNS 9", picture(0, 4, 11, 5, 0, be16({9}))});
    cases.push_back({"gray 8, tRNS 0x40", picture(0, 8, 11, 5, 0, be16({0x40}))});
    cases.push_back({"gray 16, tRNS 0x1234", picture(0, 16, 11, 5, 0, be16({0x1234}))});
    cases.push_back({"gray 16, tRNS 0x12FF, interlaced", picture(0, 16, 9, 10, 1, be16({0x12FF}))});
    cases.push_back({"RGB 8, tRNS 10 20 30", picture(2, 8, 11, 5, 0, be16({10, 20, 30}))});
    cases.push_back({"RGB 16, tRNS 0x1111 0x2222 0x3333",
                     picture(2, 16, 11, 5, 0, be16({0x1111, 0x2222, 0x3333}))});
    cases.push_back({"RGB 16, tRNS, interlaced", picture(2, 16, 9, 10, 1, be16({0xFF00, 0x00FF, 0x8080}))});
    cases.push_back({"palette 1, tRNS for entry 0", picture(3, 1, 11, 5, 0, {0})});
    cases.push_back({"palette 2, tRNS for 2 of 4 entries", picture(3, 2, 11, 5, 0, {0, 128})});
    cases.push_back({"palette 8, tRNS for 10 of 40 entries", picture(3, 8, 11, 5, 0, pal_alpha)});
    cases.push_back({"palette 4, tRNS, interlaced", picture(3, 4, 9, 10, 1, pal_alpha)});

    for (const Case &c : cases)
        expect_picture(c.name, png_bytes(c.png), c.png);

    // The zlib stream cut across many IDAT chunks, down to one byte each.
    for (std::size_t size : {std::size_t(1), std::size_t(7), std::size_t(100)}) {
        Png p = picture(2, 16, 13, 4, size == 7, {}, 3);
        p.idat_size = size;
        expect_picture("RGB 16 in IDAT chunks of " + std::to_string(size) + " bytes", png_bytes(p), p);
    }
    // Stored blocks of at most 65535 bytes: an image stream of several.
    Png wide = picture(6, 16, 1024, 9, 0, {}, 4);
    expect_like_reference("RGBA 16, 1024 x 9, 73 KiB of rows", png_bytes(wide), reference_bmp(wide),
                          {{{"-to_bin"}}});
}

// Levels worked out by hand: what 16-bit samples, alpha, tRNS and the
// background give.  Binary output, its packed rows.
TEST(Png, LevelsWorkedOutByHand)
{
    struct Case {
        std::string name;
        Png png;
        Args options;
        Bytes pixels;
    };
    const Png gray16 = image(0, 16, 4, 1, {0x0FFF, 0x1000, 0x7FFF, 0x8000});
    const Png gray_alpha16 = image(4, 16, 2, 1, {0x0000, 0x7FFF, 0xFFFF, 0x80FF});
    const Png half = image(6, 8, 2, 1, {200, 100, 0, 128, 0, 0, 0, 0});
    const Png key16 = image(0, 16, 2, 1, {0x1234, 0x12CB}, {}, be16({0x1234}));
    const Png rgb_key16 =
        image(2, 16, 2, 1, {0x1111, 0x2222, 0x3333, 0x1111, 0x2222, 0x3332}, {}, be16({0x1111, 0x2222, 0x3333}));
    const Png pal_alpha = image(3, 2, 4, 1, {0, 1, 2, 3}, {Black, Black, 0x808080, Black}, {0, 128});
    const Png two_grays = image(3, 1, 4, 1, {0, 1, 1, 0}, {0x646464, 0xC8C8C8});
    const std::vector<Case> cases = {
        // High bytes 15, 16, 127 and 128: levels 15, 14, 8, 7.  Scaled to 8
        // bits with rounding, 0x0FFF would be 16, level 14; 0x7FFF taken as
        // 0x80 would be light at depth 1.
        {"gray 16: each sample its high byte", gray16, {"-depth", "4"}, {0xFE, 0x87}},
        {"gray 16 at depth 1: 128 is the first light one", gray16, {"-depth", "1"}, {0xE0}},
        {"RGB 16: (0x0FFF, 0x0FFF, 0x10FF) averages 15", image(2, 16, 1, 1, {0x0FFF, 0x0FFF, 0x10FF}), {}, {0xF0}},
        // Black at alpha 0x7F over white: (255 * 128 + 127) / 255 = 128,
        // level 7 (at 0x80 it would be 127, level 8); over black 0.  White
        // at alpha 0x80 over black: (255 * 128 + 127) / 255 = 128, level 7.
        {"gray+alpha 16: alpha its high byte", gray_alpha16, {}, {0x70}},
        {"gray+alpha 16 over black", gray_alpha16, {"-background", "000000"}, {0xF7}},
        // (200, 100, 0) at alpha 128 over white: 227 177 127, average 177,
        // level 4; over black 100 50 0, average 50, level 12; over 3366CC
        // 126 101 102, average 109, level 9.  Clear black is the background:
        // 3366CC is 51 102 204, average 119, level 8.
        {"RGBA 8 half alpha over white", half, {}, {0x40}},
        {"RGBA 8 half alpha over black", half, {"-background", "000000"}, {0xCF}},
        {"RGBA 8 over 3366CC", half, {"-background", "3366CC"}, {0x98}},
        // 15 at alpha 128 over 16: 15 * 128 + 16 * 127 = 3952, + 127 = 4079,
        // / 255 = 15; 16 stays 16.  Each pixel has one component 15, the
        // others 16: average 47 / 3 = 15, level 15.  A sum one larger in any
        // component would make it 16, and the pixel level 14.
        {"RGBA 8 at the edge of the rounding in each component",
         image(6, 8, 3, 1, {15, 16, 16, 128, 16, 15, 16, 128, 16, 16, 15, 128}), {"-background", "101010"},
         {0xFF, 0xF0}},
        // 0x1234 is the key; 0x12CB has the same high byte, but is opaque
        // gray 18, level 14.
        {"gray 16 tRNS matches all 16 bits", key16, {}, {0x0E}},
        {"gray 16 tRNS over black", key16, {"-background", "000000"}, {0xFE}},
        // (17, 34, 51) opaque: average 34, level 13.
        {"RGB 16 tRNS matches all 16 bits of each sample", rgb_key16, {}, {0x0D}},
        // Entries: black clear (white, 0), black at 128 (127, level 8), gray
        // 128 (7), black (15).
        {"palette tRNS shorter than the palette", pal_alpha, {}, {0x08, 0x7F}},
        {"palette 2: default depth 4", image(3, 2, 2, 1, {0, 1}, {Black, White}), {}, {0xF0}},
        {"gray 2: 0 85 170 255 at depth 2", image(0, 2, 4, 1, {0, 1, 2, 3}), {"-depth", "2"}, {0xE4}},
        {"gray 2 at depth 4", image(0, 2, 4, 1, {0, 1, 2, 3}), {}, {0xFA, 0x50}},
        {"gray 4: 7 is 119, level 8", image(0, 4, 1, 1, {7}), {}, {0x80}},
        // Two-colour images convert to depth 1: 0 is black, 1 white.
        {"gray 1 at depth 1", image(0, 1, 9, 1, {0, 1, 0, 1, 1, 1, 1, 1, 0}), {}, {0xA0, 0x80}},
        // Grays 100 and 200: 100 is dark below the threshold 128.
        {"palette 1 at depth 1", two_grays, {}, {0x90}},
        {"palette 1, -threshold 90", two_grays, {"-threshold", "90"}, {0x00}},
        {"palette 1, -invert_colors", two_grays, {"-invert_colors"}, {0x60}},
        {"palette 1, -depth 4: 100 is level 9, 200 level 3", two_grays, {"-depth", "4"}, {0x93, 0x39}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("x.png", png_bytes(c.png));
        RunResult r = run_tool(dir, c.options + Args{"-to_bin", "x.png"});
        EXPECT_EQ(r.status, Built ? 0 : 1) << c.name;
        EXPECT_EQ(r.err, Built ? "" : not_built("x.png")) << c.name;
        EXPECT_EQ(bin_pixels(r.out), Built ? c.pixels : Bytes()) << c.name;
    }
}

// A gray or palette image of bit depth 1 converts as a 1-bit BMP file whose
// colour table holds its two colours, options and all.
TEST(Png, TwoColourImagesConvertAsOneBitBmpFiles)
{
    const std::vector<std::vector<int>> idx = {{0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1},
                                               {1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0},
                                               {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1}};
    std::vector<std::uint16_t> samples;
    for (const auto &row : idx)
        for (int v : row)
            samples.push_back(std::uint16_t(v));
    auto one_bit_bmp = [&](std::vector<std::uint32_t> table) {
        Bmp b;
        b.bpp = 1;
        b.width = 13;
        b.height = 3;
        b.palette = std::move(table);  // a colour count of 2: its own table
        b.data = indexed_rows(1, idx);
        return bmp_bytes(b);
    };
    Png interlaced = image(3, 1, 13, 3, samples, {0x102030, 0xE0D0C0});
    interlaced.interlace = 1;
    struct Case {
        std::string name;
        Png png;
        Bytes ref;
    };
    const std::vector<Case> cases = {
        {"gray 1: black and white", image(0, 1, 13, 3, samples), one_bit_bmp({Black, White})},
        {"palette 1, dark first", image(3, 1, 13, 3, samples, {0x3366CC, 0xF0E0D0}),
         one_bit_bmp({0x3366CC, 0xF0E0D0})},
        {"palette 1, light first", image(3, 1, 13, 3, samples, {0xFFFF00, 0x000080}),
         one_bit_bmp({0xFFFF00, 0x000080})},
        {"palette 1, two grays either side of 128", image(3, 1, 13, 3, samples, {0x7F7F7F, 0x808080}),
         one_bit_bmp({0x7F7F7F, 0x808080})},
        {"palette 1, interlaced", interlaced, one_bit_bmp({0x102030, 0xE0D0C0})},
    };
    const std::vector<Invocation> runs = {
        {{}},
        {{"-to_bin"}},
        {{"-to_bin", "-lcdorder", "-invert_colors"}},
        {{"-threshold", "200"}},
        {{"-to_bin", "-threshold", "0"}},
        {{"-file_colors", "-image_struct"}},
        {{"-depth", "4"}},
        {{"-to_bin", "-depth", "2", "-dither", "bayer"}},
    };
    for (const Case &c : cases)
        expect_like_reference(c.name, png_bytes(c.png), c.ref, runs);
}

// Chunks other than the image's own change nothing: gamma, colour
// profiles, significant bits, a background colour of the file's own, text,
// unknown ancillary chunks, and ancillary chunks with a bad checksum, which
// are dropped (a dropped tRNS leaves the image opaque).  The colour chunks
// go with pictures of every path through the reader: 8-bit RGBA taken as
// stored, 16-bit RGB, gray and palette images converted.
TEST(Png, OtherChunksChangeNothing)
{
    const Png rgba = picture(6, 8, 7, 4, 0, {}, 5);
    const Png keyed = picture(3, 4, 7, 4, 0, {0, 100, 255, 30}, 6);
    const Png rgb16 = picture(2, 16, 7, 4, 0, {}, 7);
    const Png gray8 = picture(0, 8, 9, 9, 1, be16({0x80}), 8);
    Png opaque = keyed;
    opaque.trns.clear();
    auto bytes = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    // Extra chunks right after IHDR, and before IEND.
    auto with = [](const Png &p, std::vector<PngChunk> early, std::vector<PngChunk> late = {}) {
        std::vector<PngChunk> chunks = png_chunks(p);
        chunks.insert(chunks.begin() + 1, early.begin(), early.end());
        chunks.insert(chunks.end() - 1, late.begin(), late.end());
        return png_file(chunks);
    };
    auto before_idat = [](const Png &p, std::vector<PngChunk> extra) {
        std::vector<PngChunk> chunks = png_chunks(p);
        auto at = std::find_if(chunks.begin(), chunks.end(), [](const PngChunk &c) { return c.type == "IDAT"; });
        chunks.insert(at, extra.begin(), extra.end());
        return png_file(chunks);
    };
    auto compressed = [&](const std::string &head, const std::string &text) {
        Bytes b = bytes(head);
        b.push_back(0);
        b.push_back(0);  // compression method 0
        const Bytes z = zlib_stored(bytes(text));
        b.insert(b.end(), z.begin(), z.end());
        return b;
    };
    const Bytes chrm = be16({0, 31270, 0, 32900, 0, 64000, 0, 33000, 0, 30000, 0, 60000, 0, 15000, 0, 6000});
    const Bytes phys = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};
    const Bytes time = {0x07, 0xE6, 1, 2, 3, 4, 5};
    const Bytes text = bytes(std::string("Comment") + '\0' + "hello");
    Bytes itxt = bytes("Title");
    itxt.insert(itxt.end(), {0, 0, 0, 'e', 'n', 0, 0, 'h', 'i'});
    struct Case {
        std::string name;
        Bytes file;
        Png picture;
    };
    std::vector<Case> cases;
    for (const auto &base : {std::make_pair("RGBA 8", rgba), std::make_pair("RGB 16", rgb16),
                             std::make_pair("palette 4", keyed), std::make_pair("gray 8 interlaced", gray8)}) {
        const Png &p = base.second;
        // sBIT has a byte for each colour component and alpha (palette: RGB).
        const std::size_t sbit = p.color_type == 3 ? 3 : std::size_t(png_channels(p.color_type));
        const std::string on = std::string(", ") + base.first;
        cases.push_back({"gAMA 0.1" + on, with(p, {{"gAMA", {0, 0, 0x27, 0x10}}}), p});
        cases.push_back({"gAMA 2.5" + on, with(p, {{"gAMA", {0, 0x03, 0xD0, 0x90}}}), p});
        cases.push_back({"cHRM" + on, with(p, {{"cHRM", chrm}}), p});
        cases.push_back({"sRGB" + on, with(p, {{"sRGB", {1}}}), p});
        cases.push_back({"iCCP" + on, with(p, {{"iCCP", compressed("profile", "not much of a profile")}}), p});
        cases.push_back({"sBIT 1 bit each" + on, with(p, {{"sBIT", Bytes(sbit, 1)}}), p});
    }
    cases.push_back({"bKGD black: -background decides", before_idat(rgba, {{"bKGD", be16({0, 0, 0})}}), rgba});
    cases.push_back({"bKGD, palette", before_idat(keyed, {{"bKGD", {2}}}), keyed});
    cases.push_back({"bKGD, gray", before_idat(gray8, {{"bKGD", be16({0})}}), gray8});
    cases.push_back({"pHYs, tIME, tEXt, zTXt, iTXt",
                     with(rgba, {{"pHYs", phys}, {"tIME", time}},
                          {{"tEXt", text}, {"zTXt", compressed("Comment", "hello")}, {"iTXt", itxt}}),
                     rgba});
    cases.push_back({"unknown ancillary chunks before and after IDAT",
                     with(rgba, {{"prVt", {1, 2, 3}}}, {{"zzZz", Bytes(300, 0xAB)}}), rgba});
    cases.push_back({"a suggested palette in an RGB image",
                     with(rgb16, {{"PLTE", {0, 0, 0, 255, 255, 255}}, {"sPLT", {'s', 0, 8, 0, 0, 0, 0, 0, 0}}}),
                     rgb16});
    // IHDR, then IDAT chunks of 10 bytes with an empty one first, one amid
    // them and one last.
    Png split = rgba;
    split.idat_size = 10;
    std::vector<PngChunk> empty_idat = png_chunks(split);
    for (std::size_t at : {empty_idat.size() - 1, std::size_t(3), std::size_t(1)})
        empty_idat.insert(empty_idat.begin() + std::ptrdiff_t(at), PngChunk{"IDAT", {}});
    cases.push_back({"empty IDAT chunks", png_file(empty_idat), rgba});
    cases.push_back({"tEXt with a bad checksum before IDAT", with(rgba, {{"tEXt", text, true}}), rgba});
    cases.push_back({"tEXt with a bad checksum after IDAT", with(rgba, {}, {{"tEXt", text, true}}), rgba});
    std::vector<PngChunk> bad_trns = png_chunks(keyed);
    for (PngChunk &c : bad_trns)
        c.bad_crc = c.type == "tRNS";
    cases.push_back({"tRNS with a bad checksum is dropped", png_file(bad_trns), opaque});
    for (const Case &c : cases)
        expect_picture(c.name, c.file, c.picture);
}

// A damaged or cut-off file stops the run with "Bad PNG: NAME: " and one
// line of reason, before any of its output: damage after the image data too.
TEST(Png, DamagedFilesStopBeforeAnyOfTheirOutput)
{
    const Png base = [] {
        Png p = picture(3, 4, 5, 3, 0, {0, 128});
        p.idat_size = 20;
        return p;
    }();
    const std::vector<PngChunk> good = png_chunks(base);
    const Bytes whole = png_file(good);
    ASSERT_EQ(good[3].type, "IDAT");
    ASSERT_EQ(good[4].type, "IDAT");
    ASSERT_EQ(good.back().type, "IEND");
    struct Case {
        std::string name;
        Bytes file;
    };
    std::vector<Case> cases;
    auto edited = [&](const std::string &name, auto change) {
        std::vector<PngChunk> chunks = good;
        change(chunks);
        cases.push_back({name, png_file(chunks)});
    };
    auto ihdr_byte = [&](const std::string &name, std::size_t at, std::uint8_t v) {
        edited(name, [=](std::vector<PngChunk> &c) { c[0].data[at] = v; });
    };
    auto header = [&](const std::string &name, int color_type, int depth) {
        edited(name, [=](std::vector<PngChunk> &c) {
            c[0].data[8] = std::uint8_t(depth);
            c[0].data[9] = std::uint8_t(color_type);
        });
    };
    auto stream = [&](const std::string &name, Bytes z) {
        edited(name, [&](std::vector<PngChunk> &c) {
            c.erase(c.begin() + 3, c.end() - 1);
            c.insert(c.end() - 1, PngChunk{"IDAT", z});
        });
    };
    auto index_of = [&](const std::string &type, bool last = false) {
        std::size_t found = good.size();
        for (std::size_t k = 0; k < good.size(); k++)
            if (good[k].type == type && (found == good.size() || last))
                found = k;
        return found;
    };
    for (const char *type : {"IHDR", "PLTE", "IDAT", "IEND"}) {
        edited(std::string("bad checksum in ") + type,
               [&](std::vector<PngChunk> &c) { c[index_of(type, true)].bad_crc = true; });
    }
    edited("bad checksum in the first IDAT", [&](std::vector<PngChunk> &c) { c[index_of("IDAT")].bad_crc = true; });
    edited("unknown critical chunk before IDAT",
           [](std::vector<PngChunk> &c) { c.insert(c.begin() + 3, PngChunk{"ABCD", {1, 2}}); });
    edited("unknown critical chunk after IDAT",
           [](std::vector<PngChunk> &c) { c.insert(c.end() - 1, PngChunk{"ABCD", {1, 2}}); });
    edited("no IEND", [](std::vector<PngChunk> &c) { c.pop_back(); });
    edited("IDAT chunks apart, a tEXt between them",
           [](std::vector<PngChunk> &c) { c.insert(c.begin() + 4, PngChunk{"tEXt", {'a', 0, 'b'}}); });
    edited("no IDAT", [](std::vector<PngChunk> &c) { c.erase(c.begin() + 3, c.end() - 1); });
    edited("no PLTE", [](std::vector<PngChunk> &c) { c.erase(c.begin() + 1, c.begin() + 3); });
    edited("IHDR not first", [](std::vector<PngChunk> &c) { std::swap(c[0], c[1]); });
    edited("a second IHDR", [](std::vector<PngChunk> &c) { c.insert(c.begin() + 1, c[0]); });
    edited("IHDR one byte short", [](std::vector<PngChunk> &c) { c[0].data.pop_back(); });
    ihdr_byte("width 0", 3, 0);
    ihdr_byte("height 0", 7, 0);
    ihdr_byte("compression method 1", 10, 1);
    ihdr_byte("filter method 1", 11, 1);
    ihdr_byte("interlace method 2", 12, 2);
    header("bit depth 3", 0, 3);
    header("gray, bit depth 32", 0, 32);
    header("RGB, bit depth 4", 2, 4);
    header("palette, bit depth 16", 3, 16);
    header("gray+alpha, bit depth 2", 4, 2);
    header("RGBA, bit depth 1", 6, 1);
    header("colour type 1", 1, 8);
    header("colour type 5", 5, 8);
    header("colour type 7", 7, 8);

    const Bytes rows = png_scanlines(base);
    Bytes z = zlib_stored(rows);
    stream("rows cut short", zlib_stored(Bytes(rows.begin(), rows.end() - 1)));
    stream("the stream cut inside its block", Bytes(z.begin(), z.begin() + 9));
    Bytes bad_filter = rows;
    bad_filter[0] = 5;
    stream("filter type 5", zlib_stored(bad_filter));
    Bytes bad_header = z;
    bad_header[1] = 0x02;  // the header's check bits wrong
    stream("bad zlib header", bad_header);
    Bytes bad_block = z;
    bad_block[2] = 0x07;  // block type 3
    stream("reserved block type", bad_block);
    Bytes bad_len = z;
    bad_len[5] ^= 0xFF;  // a stored block's length and its complement disagree
    stream("stored block lengths disagree", bad_len);
    Bytes bad_adler = z;
    bad_adler.back() ^= 1;
    stream("bad Adler-32", bad_adler);

    for (const Case &c : cases)
        expect_stop(c.name, c.file, "Bad PNG: x.png: ");

    // Every cut from the signature on, all but within IEND's checksum, in
    // both forms and after a BMP file.
    Cuts cuts;
    cuts.name = "x.png";
    cuts.shortest = 8;
    cuts.short_by = 5;
    cuts.forms = {RunForm{}, RunForm{{"-to_bin"}, [] { Output_format = OUTFMT_BIN; }}};
    cuts.whole_converts = Built;
    cuts.before_name = "a.bmp";
    cuts.before = first_bmp();
    expect_every_cut_stops(whole, stop_message("Bad PNG: x.png: "), cuts);
}

// The width, the height and the pixel count from IHDR are checked against
// the raster's limits, in that order, before any pixel is decoded, and for
// every value the fields can hold, those that PNG does not allow too.
TEST(Png, SizeLimitsFromTheHeader)
{
    // A pattern of black and white: index (x + 3y) mod 5 < 2 is black.
    auto bit = [](std::uint32_t x, std::uint32_t y) { return (x + 3 * y) % 5 < 2 ? 0 : 1; };
    auto sized = [&](std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint16_t> samples;
        for (std::uint32_t y = 0; y < h; y++)
            for (std::uint32_t x = 0; x < w; x++)
                samples.push_back(std::uint16_t(bit(x, y)));
        return image(0, 1, w, h, samples);
    };
    struct Case {
        std::string name;
        Bytes file;
        std::string message;
    };
    // A 4 x 3 image whose IHDR says w x h.
    auto said = [&](std::uint32_t w, std::uint32_t h) {
        std::vector<PngChunk> chunks = png_chunks(sized(4, 3));
        for (int k = 0; k < 4; k++) {
            chunks[0].data[std::size_t(k)] = std::uint8_t(w >> (24 - 8 * k));
            chunks[0].data[std::size_t(4 + k)] = std::uint8_t(h >> (24 - 8 * k));
        }
        return chunks;
    };
    std::vector<PngChunk> garbage = said(20000, 3);
    garbage[1].data = Bytes(50, 0xEE);
    std::vector<PngChunk> ihdr_only = {said(20000, 3)[0]};
    std::vector<PngChunk> bad_crc = said(0xFFFFFFFF, 3);
    bad_crc[0].bad_crc = true;
    const std::string wide = "PNG image too wide, 8192 max\n", tall = "PNG image too tall, 10240 max\n",
                      large = "PNG image too large, 10485760 pixels max\n";
    const std::vector<Case> cases = {
        {"width 8193", png_bytes(sized(8193, 1)), wide},
        {"height 10241", png_bytes(sized(1, 10241)), tall},
        {"8192 x 1281", png_bytes(sized(8192, 1281)), large},
        {"IHDR says 20000 wide over a 4-wide image", png_file(said(20000, 3)), wide},
        {"20000 wide, no pixel data but garbage", png_file(garbage), wide},
        {"20000 wide, the file ends after IHDR", png_file(ihdr_only), wide},
        {"10241 tall over 3 rows", png_file(said(4, 10241)), tall},
        {"8192 x 1281 over 3 rows", png_file(said(8192, 1281)), large},
        {"1025 x 10231 over 3 rows", png_file(said(1025, 10231)), large},
        {"1218 x 8609 over 3 rows: two pixels too many", png_file(said(1218, 8609)), large},
        {"width 2^31 - 1", png_file(said(0x7FFFFFFF, 3)), wide},
        {"width 2^31", png_file(said(0x80000000, 3)), wide},
        {"width 2^32 - 1", png_file(said(0xFFFFFFFF, 3)), wide},
        {"height 2^31 - 1", png_file(said(4, 0x7FFFFFFF)), tall},
        {"height 2^32 - 1", png_file(said(4, 0xFFFFFFFF)), tall},
        {"2^32 - 1 x 2^32 - 1: the width first", png_file(said(0xFFFFFFFF, 0xFFFFFFFF)), wide},
        {"8192 x 2^31: the height before the count", png_file(said(8192, 0x80000000)), tall},
        {"2^32 - 1 wide, the IHDR's checksum bad", png_file(bad_crc), wide},
    };
    for (const Case &c : cases)
        expect_stop(c.name, c.file, c.message);

    for (const auto &wh : {std::pair<std::uint32_t, std::uint32_t>{1024, 2}, {1, 10240}, {1025, 3}, {8192, 2},
                           {8192, 1280}}) {
        const Png p = sized(wh.first, wh.second);
        Bmp ref;
        ref.bpp = 1;
        ref.width = wh.first;
        ref.height = wh.second;
        ref.palette = {Black, White};
        std::vector<std::vector<int>> rows(wh.second, std::vector<int>(wh.first));
        for (std::uint32_t y = 0; y < wh.second; y++)
            for (std::uint32_t x = 0; x < wh.first; x++)
                rows[y][x] = bit(x, y);
        ref.data = indexed_rows(1, rows);
        expect_like_reference(std::to_string(wh.first) + " x " + std::to_string(wh.second), png_bytes(p),
                              bmp_bytes(ref), {{{"-to_bin"}}, {{"-to_bin", "-lcdorder", "-depth", "4"}}});
    }
}

// A zlib stream of one fixed-code deflate block: 'x', then `copies` matches
// of 258 bytes at distance 1, 13 bits each.  It inflates to 1 + 258 * copies
// bytes.
Bytes zlib_repeats(std::size_t copies)
{
    Bytes z = {0x78, 0x01};
    unsigned acc = 0;
    int used = 0;
    auto bits = [&](unsigned v, int n) {  // fields: least significant bit first
        for (int k = 0; k < n; k++) {
            acc |= (v >> k & 1) << used;
            if (++used == 8) {
                z.push_back(std::uint8_t(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    auto code = [&](unsigned c, int n) {  // Huffman codes: most significant bit first
        for (int k = n - 1; k >= 0; k--)
            bits(c >> k & 1, 1);
    };
    bits(1, 1);               // the last block
    bits(1, 2);               // fixed codes
    code(0x30 + 'x', 8);      // literal 'x'
    for (std::size_t k = 0; k < copies; k++) {
        code(0xC0 + 5, 8);    // length 258 (code 285)
        code(0, 5);           // distance 1
    }
    code(0, 7);               // end of block
    if (used)
        z.push_back(std::uint8_t(acc));
    const std::uint64_t n = 1 + 258 * std::uint64_t(copies);
    const std::uint64_t a = (1 + n * 'x') % 65521, b = (n + 'x' * (n * (n + 1) / 2 % 65521)) % 65521;
    for (std::uint64_t v = b << 16 | a, shift = 32; shift > 0; shift -= 8)
        z.push_back(std::uint8_t(v >> (shift - 8)));
    return z;
}

// Text and profile chunks that inflate past the reader's limits are refused
// as damage, before the image data or after it, and so are many that are
// each within them but far more in all; one of 1 MiB is not.
TEST(Png, ChunksThatInflateTooFarAreRefused)
{
    const Png p = picture(2, 8, 3, 2, 0, {}, 8);
    auto chunk = [](const char *type, const std::string &head, std::size_t inflated) {
        Bytes data(head.begin(), head.end());
        data.insert(data.end(), {0, 0});  // keyword's end, compression method 0
        const Bytes z = zlib_repeats((inflated - 1) / 258);
        data.insert(data.end(), z.begin(), z.end());
        return PngChunk{type, data};
    };
    auto with = [&](std::vector<PngChunk> early, std::vector<PngChunk> late = {}) {
        std::vector<PngChunk> chunks = png_chunks(p);
        chunks.insert(chunks.begin() + 1, early.begin(), early.end());
        chunks.insert(chunks.end() - 1, late.begin(), late.end());
        return png_file(chunks);
    };
    const std::size_t MiB = std::size_t(1) << 20;
    expect_stop("zTXt of 64 MiB", with({chunk("zTXt", "Comment", 64 * MiB)}), "Bad PNG: x.png: ");
    expect_stop("zTXt of 64 MiB after IDAT", with({}, {chunk("zTXt", "Comment", 64 * MiB)}), "Bad PNG: x.png: ");
    expect_stop("iCCP of 64 MiB", with({chunk("iCCP", "profile", 64 * MiB)}), "Bad PNG: x.png: ");
    expect_stop("twelve zTXt of 1 MiB", with(std::vector<PngChunk>(12, chunk("zTXt", "Comment", MiB))),
                "Bad PNG: x.png: ");
    expect_like_reference("zTXt of 1 MiB", with({chunk("zTXt", "Comment", MiB)}), reference_bmp(p),
                          {{{"-to_bin"}}});
}

// BMP and PNG files in one run, PNG files under any name: the same output
// as the run over their reference BMP files under the same names.
TEST(Png, MixesWithBmpFilesInOneRun)
{
    const Png rgba = picture(6, 8, 6, 3, 0, {}, 9);
    const Png pal = picture(3, 8, 4, 4, 1, {7, 8, 9}, 10);
    const Png mono = image(0, 1, 10, 1, {0, 1, 1, 0, 0, 0, 1, 0, 1, 1});
    Bmp mono_ref;
    mono_ref.bpp = 1;
    mono_ref.width = 10;
    mono_ref.palette = {Black, White};
    mono_ref.data = indexed_rows(1, {{0, 1, 1, 0, 0, 0, 1, 0, 1, 1}});
    Bmp bmp8;
    bmp8.bpp = 8;
    bmp8.width = 3;
    bmp8.height = 2;
    bmp8.palette = level_palette(16);
    bmp8.data = indexed_rows(8, {{1, 5, 9}, {15, 0, 3}});
    const Bytes a_bmp = bmp_bytes(bmp8), d_bmp = bmp_bytes(rgb_bmp(24, {{White, 0x00123456}}));

    TempDir png_run, ref_run;
    png_run.write("a.bmp", a_bmp);
    ref_run.write("a.bmp", a_bmp);
    png_run.write("b.png", png_bytes(rgba));
    ref_run.write("b.png", reference_bmp(rgba));
    png_run.write("icons/c.png", png_bytes(pal));
    ref_run.write("icons/c.png", reference_bmp(pal));
    png_run.write("d.png", d_bmp);  // a BMP file
    ref_run.write("d.png", d_bmp);
    png_run.write("e", png_bytes(mono));  // converts at depth 1
    ref_run.write("e", bmp_bytes(mono_ref));
    const Args files = {"a.bmp", "b.png", "icons/c.png", "d.png", "e"};
    for (const Args &options : {Args{"-array", "-header", "h.h"}, Args{"-image_struct", "-array", "-basename"},
                                Args{"-prefix", "img_"}}) {
        const std::string how = joined(options);
        const bool header = options[1] == "-header";
        RunResult want = run_tool(ref_run, options + files);
        ASSERT_EQ(want.status, 0) << how << want.err;
        RunResult got = run_tool(png_run, options + files);
        if (Built) {
            EXPECT_EQ(got.status, 0) << how;
            EXPECT_EQ(got.err, "") << how;
            EXPECT_EQ(got.out, want.out) << how;
            if (header) {
                EXPECT_EQ(png_run.read("h.h"), ref_run.read("h.h"));
            }
        } else {
            // The run stops at b.png, a.bmp's output written, the header removed.
            EXPECT_EQ(got.status, 1) << how;
            EXPECT_EQ(got.err, not_built("b.png")) << how;
            Args first = options;
            first.erase(std::remove(first.begin(), first.end(), std::string("-array")), first.end());
            EXPECT_EQ(got.out, run_tool(ref_run, first + Args{"a.bmp"}).out) << how;
            if (header) {
                EXPECT_FALSE(png_run.exists("h.h"));
            }
        }
    }
}

// A PNG file leaves the colour table carried between BMP images alone: an
// 8-bit BMP file that loads no table (colour count 0, important colours 1)
// takes the previous BMP file's colours, or black at the start of a run.
TEST(Png, LeavesTheCarriedColourTableAlone)
{
    Bmp a;
    a.bpp = 8;
    a.width = 2;
    a.palette = level_palette(256);
    a.data = indexed_rows(8, {{3, 12}});
    Bmp c;
    c.bpp = 8;
    c.width = 16;
    c.important = 1;
    std::vector<int> all(16);
    for (int k = 0; k < 16; k++)
        all[std::size_t(k)] = k;
    c.data = indexed_rows(8, {all});
    TempDir dir;
    dir.write("a.bmp", bmp_bytes(a));
    dir.write("c.bmp", bmp_bytes(c));
    // A palette image of 256 colours, none of them a gray of a's table, and an
    // RGB one.
    Png pal = picture(3, 8, 16, 2, 0, {}, 11);
    pal.palette.clear();
    for (std::uint32_t k = 0; k < 256; k++)
        pal.palette.push_back(0x00FF0000 | k << 8 | (255 - k));
    for (std::uint16_t &s : pal.samples)
        s = std::uint16_t(s * 6 % 256);
    dir.write("pal.png", png_bytes(pal));
    dir.write("rgb.png", png_bytes(picture(2, 8, 3, 3, 0, {}, 12)));

    auto out = [&](const Args &files, int status = 0) {
        RunResult r = run_tool(dir, files);
        EXPECT_EQ(r.status, status) << joined(files) << ": " << r.err;
        return r.out;
    };
    const std::string a_out = out({"a.bmp"}), c_after_a = out({"a.bmp", "c.bmp"}).substr(a_out.size());
    const std::string c_alone = out({"c.bmp"});
    ASSERT_NE(c_after_a, c_alone);  // the table carried over shows
    for (const char *png : {"pal.png", "rgb.png"}) {
        if (!Built) {
            EXPECT_EQ(out({"a.bmp", png, "c.bmp"}, 1), a_out) << png;
            continue;
        }
        const std::string png_after_a = out({"a.bmp", png}).substr(a_out.size());
        EXPECT_EQ(out({"a.bmp", png, "c.bmp"}), a_out + png_after_a + c_after_a) << png;
        const std::string png_alone = out({png});
        EXPECT_EQ(out({png, "c.bmp"}), png_alone + c_alone) << png;
    }
}

// ---------------------------------------------------------------- files of real encoders

// tests/fixtures/png: NAME.png, written by an encoder, beside NAME.bmp, its
// picture over white decoded by another decoder (a 1-bit file with the two
// colours as its table, for a two-colour image; else 24-bit), and for some
// NAME.bg-RRGGBB.bmp, the picture over that background.
const std::string Fixture_dir = std::string(GRAYPACK_TEST_DIR) + "/fixtures/png";

std::vector<std::string> fixture_names()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(Fixture_dir, ec))
        if (e.path().extension() == ".png")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes file_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class PngFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(PngFixture, ConvertsAsItsReference)
{
    const std::string stem = Fixture_dir + "/" + GetParam();
    const Bytes png = file_bytes(stem + ".png"), ref = file_bytes(stem + ".bmp");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(ref.empty());
    // A 1-bit reference defaults to depth 1, as a two-colour image does.
    const std::vector<Invocation> runs = {
        {{}},
        {{"-to_bin"}},
        {{"-to_bin", "-lcdorder"}},
        {{"-depth", "1", "-image_struct"}},
        {{"-to_bin", "-depth", "2"}},
        {{"-to_bin", "-depth", "4", "-invert_colors"}},
        {{"-to_bin", "-depth", "2", "-dither", "atkinson"}},
    };
    expect_like_reference(GetParam(), png, ref, runs);
    int backgrounds = 0;
    for (const auto &e : std::filesystem::directory_iterator(Fixture_dir)) {
        const std::string name = e.path().filename().string(), prefix = GetParam() + ".bg-";
        if (name.compare(0, prefix.size(), prefix) != 0 || e.path().extension() != ".bmp")
            continue;
        const std::string bg = name.substr(prefix.size(), 6);
        expect_like_reference(GetParam() + " over " + bg, png, file_bytes(e.path().string()),
                              {{{"-background", bg}}, {{"-background", bg, "-to_bin", "-lcdorder", "-depth", "2"}}});
        backgrounds++;
    }
    // A picture with alpha is checked over a second background too.
    if (GetParam().find("alpha") != std::string::npos) {
        EXPECT_GE(backgrounds, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, PngFixture, ::testing::ValuesIn(fixture_names()),
                         [](const ::testing::TestParamInfo<std::string> &p) { return p.param; });

// Every fixture has its reference, and there are enough of them that a lost
// directory does not pass as an empty test.
TEST(PngFixtures, EveryFileHasItsReference)
{
    const std::vector<std::string> names = fixture_names();
    EXPECT_GE(names.size(), 8u);
    for (const std::string &n : names)
        EXPECT_TRUE(std::filesystem::exists(Fixture_dir + "/" + n + ".bmp")) << n;
}

}  // namespace
