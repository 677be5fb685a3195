// -to_xbm: the X BitMap text, byte for byte on small pictures; the options
// it refuses and the order of the checks; a reader written here from the
// format's definition (two size macros, then the bytes of rows of
// ceil(W / 8), the leftmost pixel in the least significant bit, a set bit
// dark) against the picture itself; and the programs that read such files,
// ImageMagick and netpbm's xbmtopbm, reading the output back to the same
// pixels.
#include "support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Picture = std::vector<std::vector<int>>;  // rows of 0 (light) and 1 (dark), top first

// A W x H two-colour picture with no symmetry to hide a mirrored or shifted
// bit: dark where the pattern says.
Picture pattern(int w, int h)
{
    Picture p(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w)));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            p[y][x] = (x * 7 + y * 13 + x * y) % 5 < 2;
    return p;
}

// A 1-bit file of the picture: index 0 white, index 1 black.
Bmp picture_bmp(const Picture &p)
{
    if (p.empty()) {  // no rows: a 0 x 0 file
        Bmp b;
        b.bpp = 1;
        b.width = 0;
        b.height = 0;
        b.palette = {gray(255), gray(0)};
        return b;
    }
    return palette_bmp(1, p, {gray(255), gray(0)});
}

// The picture turned 90 degrees clockwise: the left column, read upwards,
// becomes the top row.
Picture turned(const Picture &p)
{
    const std::size_t h = p.size(), w = h ? p[0].size() : 0;
    Picture t(w, std::vector<int>(h));
    for (std::size_t y = 0; y < w; y++)
        for (std::size_t x = 0; x < h; x++)
            t[y][x] = p[h - 1 - x][y];
    return t;
}

Picture inverted(Picture p)
{
    for (auto &row : p)
        for (int &v : row)
            v = !v;
    return p;
}

// What an X BitMap file says: its sizes and its pixels, set bits as 1.
struct Xbm {
    bool ok = false;
    std::string why;  // what was wrong, when not ok
    std::string id;
    int width = 0, height = 0;
    Bytes bytes;
    Picture pixels;
};

// Skips blanks (space, tab, newline) from at.
void skip_blanks(const std::string &s, std::size_t &at)
{
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n'))
        at++;
}

bool take(const std::string &s, std::size_t &at, const std::string &word)
{
    skip_blanks(s, at);
    if (s.compare(at, word.size(), word) != 0)
        return false;
    at += word.size();
    return true;
}

// An identifier: letters, digits and '_'.
std::string take_name(const std::string &s, std::size_t &at)
{
    skip_blanks(s, at);
    std::size_t start = at;
    while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_'))
        at++;
    return s.substr(start, at - start);
}

long take_number(const std::string &s, std::size_t &at, int base)
{
    skip_blanks(s, at);
    std::size_t start = at;
    while (at < s.size() && std::isxdigit(static_cast<unsigned char>(s[at])) && (base == 16 || std::isdigit(static_cast<unsigned char>(s[at]))))
        at++;
    if (at == start)
        return -1;
    return std::stol(s.substr(start, at - start), nullptr, base);
}

// Reads the text as the format defines it: "#define NAME_width W",
// "#define NAME_height H", then "static unsigned char NAME_bits[] = {",
// hexadecimal bytes separated by commas, "};".  Rows of ceil(W / 8) bytes,
// top row first; in a byte, pixel x of its group of 8 is bit x.
Xbm read_xbm(const std::string &text)
{
    Xbm x;
    std::size_t at = 0;
    if (!take(text, at, "#define")) {
        x.why = "no #define for the width";
        return x;
    }
    std::string name = take_name(text, at);
    const std::string suffix = "_width";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        x.why = "the first macro is not NAME_width: " + name;
        return x;
    }
    x.id = name.substr(0, name.size() - suffix.size());
    x.width = static_cast<int>(take_number(text, at, 10));
    if (!take(text, at, "#define") || take_name(text, at) != x.id + "_height") {
        x.why = "no NAME_height";
        return x;
    }
    x.height = static_cast<int>(take_number(text, at, 10));
    if (x.width < 0 || x.height < 0) {
        x.why = "a size is not a number";
        return x;
    }
    if (!take(text, at, "static") || !take(text, at, "unsigned") || !take(text, at, "char") ||
        take_name(text, at) != x.id + "_bits" || !take(text, at, "[") || !take(text, at, "]") ||
        !take(text, at, "=") || !take(text, at, "{")) {
        x.why = "no bits array";
        return x;
    }
    bool first = true;
    while (!take(text, at, "}")) {
        if (!first && !take(text, at, ",")) {
            x.why = "no comma between bytes";
            return x;
        }
        first = false;
        if (!take(text, at, "0x")) {
            x.why = "a byte without 0x";
            return x;
        }
        long v = take_number(text, at, 16);
        if (v < 0 || v > 255) {
            x.why = "a byte out of range";
            return x;
        }
        x.bytes.push_back(static_cast<std::uint8_t>(v));
    }
    if (!take(text, at, ";")) {
        x.why = "no ; after the array";
        return x;
    }
    skip_blanks(text, at);
    if (at != text.size()) {
        x.why = "text after the array";
        return x;
    }
    const std::size_t row_bytes = (static_cast<std::size_t>(x.width) + 7) / 8;
    if (x.bytes.size() != row_bytes * static_cast<std::size_t>(x.height)) {
        x.why = "the array does not hold H rows of ceil(W / 8) bytes";
        return x;
    }
    x.pixels.assign(static_cast<std::size_t>(x.height), std::vector<int>(static_cast<std::size_t>(x.width)));
    for (int y = 0; y < x.height; y++)
        for (int col = 0; col < x.width; col++)
            x.pixels[y][col] = (x.bytes[y * row_bytes + col / 8] >> (col % 8)) & 1;
    x.ok = true;
    return x;
}

// A PBM file, plain (P1) or raw (P4): its pixels, 1 black.
Picture read_pbm(const std::string &s, std::string &why)
{
    std::size_t at = 0;
    auto field = [&]() -> long {
        for (;;) {
            skip_blanks(s, at);
            if (at < s.size() && s[at] == '#') {
                while (at < s.size() && s[at] != '\n')
                    at++;
                continue;
            }
            return take_number(s, at, 10);
        }
    };
    if (s.size() < 2 || s[0] != 'P' || (s[1] != '1' && s[1] != '4')) {
        why = "not a PBM file";
        return {};
    }
    const bool raw = s[1] == '4';
    at = 2;
    const long w = field(), h = field();
    if (w < 0 || h < 0) {
        why = "no PBM sizes";
        return {};
    }
    Picture p(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w)));
    if (raw) {
        at++;  // the one blank after the height
        const std::size_t row_bytes = (static_cast<std::size_t>(w) + 7) / 8;
        if (s.size() < at + row_bytes * static_cast<std::size_t>(h)) {
            why = "PBM rows cut short";
            return {};
        }
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++)
                p[y][x] = (static_cast<unsigned char>(s[at + y * row_bytes + x / 8]) >> (7 - x % 8)) & 1;
    } else {
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++) {
                skip_blanks(s, at);
                if (at >= s.size()) {
                    why = "PBM pixels cut short";
                    return {};
                }
                p[y][x] = s[at++] == '1';
            }
    }
    return p;
}

// The bytes of a C source's first bits array: every 0x.. between its "= {"
// and its "};".
Bytes c_bits(const std::string &text)
{
    Bytes bytes;
    std::size_t at = text.find("_bits[] = {");
    const std::size_t end = text.find("};", at);
    if (at == std::string::npos || end == std::string::npos)
        return bytes;
    while ((at = text.find("0x", at)) != std::string::npos && at < end) {
        at += 2;
        bytes.push_back(static_cast<std::uint8_t>(take_number(text, at, 16)));
    }
    return bytes;
}

// Pixel (x, y) as the drawing routines of X BitMaps index a bitmap of width
// w: byte y * ((w + 7) / 8) + x / 8, bit x & 7.
Picture draw_xbitmap(const Bytes &bitmap, int w, int h)
{
    Picture p(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w)));
    const int byte_width = (w + 7) / 8;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const std::size_t at = static_cast<std::size_t>(y * byte_width + x / 8);
            p[y][x] = at < bitmap.size() && (bitmap[at] >> (x & 7)) & 1;
        }
    return p;
}

bool have_program(const std::string &probe)
{
    return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
}

std::string join(const std::vector<std::string> &words)
{
    std::string s;
    for (const std::string &w : words)
        s += w + " ";
    return s;
}

}  // namespace

// The text, byte for byte: the two macros, the array's line, twelve bytes
// to a line after three spaces, ", " between them, "," ending a full line,
// "};" straight after the last byte.
TEST(Xbm, ExactText)
{
    const struct {
        std::string name;
        Picture picture;
        std::vector<std::string> options;
        std::string text;
    } cases[] = {
        {"10 x 2", {{1, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {0, 1, 1, 0, 0, 0, 0, 1, 0, 1}}, {},
         "#define x_bmp_width 10\n#define x_bmp_height 2\nstatic unsigned char x_bmp_bits[] = {\n"
         "   0x01, 0x03, 0x86, 0x02};\n"},
        {"10 x 2 inverted", {{1, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {0, 1, 1, 0, 0, 0, 0, 1, 0, 1}}, {"-invert_colors"},
         "#define x_bmp_width 10\n#define x_bmp_height 2\nstatic unsigned char x_bmp_bits[] = {\n"
         "   0xfe, 0x00, 0x79, 0x01};\n"},
        // Twelve bytes exactly: one full line, the last byte ending it.
        {"8 x 12, a dark diagonal", [] {
             Picture p(12, std::vector<int>(8));
             for (int y = 0; y < 12; y++)
                 p[y][y % 8] = 1;
             return p;
         }(),
         {"-stem", "-prefix", "p_"},
         "#define p_x_width 8\n#define p_x_height 12\nstatic unsigned char p_x_bits[] = {\n"
         "   0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08};\n"},
        // Fourteen: a full line ending in ",", then two.
        {"9 x 7, the right column dark", [] {
             Picture p(7, std::vector<int>(9));
             for (auto &row : p)
                 row[8] = 1;
             p[0][0] = 1;
             return p;
         }(),
         {"-depth", "1"},
         "#define x_bmp_width 9\n#define x_bmp_height 7\nstatic unsigned char x_bmp_bits[] = {\n"
         "   0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01,\n"
         "   0x00, 0x01};\n"},
        {"no pixels", {}, {},
         "#define x_bmp_width 0\n#define x_bmp_height 0\nstatic unsigned char x_bmp_bits[] = {\n};\n"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        dir.write("x.bmp", bmp_bytes(picture_bmp(c.picture)));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-to_xbm", "x.bmp"});
        RunResult r = run_tool(dir, args);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.out, c.text) << c.name;
    }
}

// -outfile takes the same text; the last of -to_c, -to_bin and -to_xbm
// wins; the options that only restate the XBM layout are taken.
TEST(Xbm, OutfileAndLastFormWins)
{
    TempDir dir;
    dir.write("x.bmp", bmp_bytes(picture_bmp(pattern(9, 5))));
    const std::string text = run_tool(dir, {"-to_xbm", "x.bmp"}).out;
    ASSERT_EQ(read_xbm(text).ok, true) << text;

    RunResult r = run_tool(dir, {"-to_xbm", "-outfile", "x.xbm", "x.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("x.xbm"), text);

    for (const std::vector<std::string> &same :
         {std::vector<std::string>{"-to_c", "-to_xbm"}, {"-to_bin", "-to_xbm"},
          {"-to_xbm", "-layout", "rows", "-bitorder", "lsb", "-align", "1", "-depth", "1"}}) {
        std::vector<std::string> args = same;
        args.push_back("x.bmp");
        RunResult s = run_tool(dir, args);
        EXPECT_EQ(s.status, 0) << join(same) << s.err;
        EXPECT_EQ(s.out, text) << join(same);
    }
    // Another form last: its own output, the -to_xbm refusals no longer apply.
    RunResult c = run_tool(dir, {"-to_xbm", "-to_c", "-depth", "2", "-lcdorder", "x.bmp"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, run_tool(dir, {"-depth", "2", "-lcdorder", "x.bmp"}).out);
    RunResult b = run_tool(dir, {"-to_xbm", "-to_bin", "-bitorder", "msb", "x.bmp"});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, run_tool(dir, {"-to_bin", "x.bmp"}).out);
}

// What -to_xbm refuses, in the order the checks come: status 1, the one
// message, nothing written and nothing created.
TEST(Xbm, Refusals)
{
    const std::string multi = "multi-file/array output only works for 'C' output!\n";
    const std::string depth = "-to_xbm needs depth 1\n";
    const std::string layout = "-to_xbm writes rows, least significant bit first\n";
    const struct {
        std::vector<std::string> args;  // before -outfile out.xbm x.bmp
        std::string err;
        bool second_file = false;
    } cases[] = {
        {{"-to_xbm", "-array"}, multi},
        {{"-to_xbm"}, multi, true},
        {{"-to_xbm", "-header", "x.h"}, "-header needs C output\n"},
        {{"-to_xbm", "-attribute", "PROGMEM"}, "-attribute needs C output\n"},
        {{"-to_xbm", "-depth", "2"}, depth},
        {{"-to_xbm", "-depth", "4"}, depth},
        {{"-depth", "8", "-to_xbm"}, depth},
        {{"-to_c", "-to_xbm", "-depth", "2"}, depth},
        {{"-to_xbm", "-layout", "pages"}, layout},
        {{"-to_xbm", "-bitorder", "msb"}, layout},
        {{"-to_xbm", "-align", "2"}, layout},
        {{"-to_xbm", "-align", "8"}, layout},
        {{"-to_xbm", "-lcdorder"}, layout},
        {{"-to_xbm", "-image_struct"}, "-image_struct needs C output\n"},
        // The order of the checks.
        {{"-to_xbm", "-array", "-header", "x.h", "-depth", "2"}, multi},
        {{"-to_xbm", "-header", "x.h", "-depth", "2"}, "-header needs C output\n"},
        {{"-to_xbm", "-depth", "8", "-layout", "pages"}, depth},
        {{"-to_xbm", "-depth", "2", "-lcdorder", "-image_struct", "-attribute", "PROGMEM"}, depth},
        {{"-to_xbm", "-lcdorder", "-image_struct", "-attribute", "PROGMEM"}, layout},
        {{"-to_xbm", "-image_struct", "-attribute", "PROGMEM"}, "-image_struct needs C output\n"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        dir.write("x.bmp", bmp_bytes(picture_bmp(pattern(9, 5))));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-outfile", "out.xbm", "x.bmp"});
        if (c.second_file) {
            dir.write("y.bmp", bmp_bytes(picture_bmp(pattern(3, 3))));
            args.push_back("y.bmp");
        }
        RunResult r = run_tool(dir, args);
        EXPECT_EQ(r.status, 1) << join(args);
        EXPECT_EQ(r.err, c.err) << join(args);
        EXPECT_EQ(r.out, "") << join(args);
        EXPECT_FALSE(dir.exists("out.xbm")) << join(args);
        EXPECT_FALSE(dir.exists("x.h")) << join(args);
    }
}

// The reader above, written from the format's definition, gets the picture
// back: every size from one pixel to rows of three bytes, as read, inverted
// and turned.
TEST(Xbm, ReaderGetsThePicture)
{
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {7, 3}, {8, 2}, {9, 5}, {17, 4}};
    for (const auto &size : sizes) {
        const Picture p = pattern(size.w, size.h);
        const struct {
            std::vector<std::string> options;
            Picture expected;
        } forms[] = {
            {{}, p},
            {{"-invert_colors"}, inverted(p)},
            {{"-rotate", "90"}, turned(p)},
            {{"-rotate", "90", "-invert_colors"}, inverted(turned(p))},
        };
        for (const auto &f : forms) {
            const std::string where = std::to_string(size.w) + " x " + std::to_string(size.h) + " " + join(f.options);
            TempDir dir;
            dir.write("img/x.bmp", bmp_bytes(picture_bmp(p)));
            std::vector<std::string> args = f.options;
            args.insert(args.end(), {"-to_xbm", "img/x.bmp"});
            RunResult r = run_tool(dir, args);
            ASSERT_EQ(r.status, 0) << where << r.err;
            Xbm x = read_xbm(r.out);
            ASSERT_TRUE(x.ok) << where << ": " << x.why << "\n" << r.out;
            EXPECT_EQ(x.id, "img_x_bmp") << where;
            EXPECT_EQ(x.width, static_cast<int>(f.expected.empty() ? 0 : f.expected[0].size())) << where;
            EXPECT_EQ(x.height, static_cast<int>(f.expected.size())) << where;
            EXPECT_EQ(x.pixels, f.expected) << where;
            // The same bytes as C output for a drawing routine that reads
            // X BitMaps, -depth 1 -bitorder lsb.
            args = f.options;
            args.insert(args.end(), {"-depth", "1", "-bitorder", "lsb", "img/x.bmp"});
            RunResult c = run_tool(dir, args);
            ASSERT_EQ(c.status, 0) << where << c.err;
            EXPECT_EQ(draw_xbitmap(c_bits(c.out), x.width, x.height), f.expected) << where << " as C output";
            EXPECT_EQ(c_bits(c.out), x.bytes) << where << " as C output";
        }
    }
}

// The options that change the picture apply as they do to every output: a
// 24-bit picture of grays and colours, its bytes those of the 1-bit binary
// file with the first pixel in the least significant bit, the same options
// given.
TEST(Xbm, PictureOptionsApply)
{
    std::vector<std::vector<std::uint32_t>> rows(6, std::vector<std::uint32_t>(11));
    for (std::size_t y = 0; y < rows.size(); y++)
        for (std::size_t x = 0; x < rows[y].size(); x++)
            rows[y][x] = (0x80u << 24) | (gray(static_cast<int>((x * 23 + y * 41) % 256)) ^ static_cast<std::uint32_t>(x * 0x1100));
    TempDir dir;
    dir.write("c.bmp", bmp_bytes(rgb_bmp(32, rows)));
    const std::vector<std::vector<std::string>> options = {
        {},
        {"-threshold", "90"},
        {"-dither", "floyd"},
        {"-dither", "bayer", "-invert_colors"},
        {"-gray", "luma", "-dither", "atkinson"},
        {"-alpha", "-background", "203040"},
        {"-flip", "h", "-rotate", "270"},
        {"-flip", "v"},
    };
    for (const auto &o : options) {
        std::vector<std::string> xbm_args = o, bin_args = o;
        xbm_args.insert(xbm_args.end(), {"-to_xbm", "c.bmp"});
        bin_args.insert(bin_args.end(), {"-to_bin", "-depth", "1", "-bitorder", "lsb", "c.bmp"});
        RunResult x = run_tool(dir, xbm_args), b = run_tool(dir, bin_args);
        ASSERT_EQ(x.status, 0) << join(o) << x.err;
        ASSERT_EQ(b.status, 0) << join(o) << b.err;
        Xbm read = read_xbm(x.out);
        ASSERT_TRUE(read.ok) << join(o) << read.why;
        EXPECT_EQ(read.bytes, bin_pixels(b.out)) << join(o);
    }
    // And they do change it: the dithered picture is not the plain one.
    EXPECT_NE(run_tool(dir, {"-to_xbm", "c.bmp"}).out, run_tool(dir, {"-to_xbm", "-dither", "floyd", "c.bmp"}).out);
}

// The programs that read X BitMap files get the same pixels: ImageMagick
// and netpbm's xbmtopbm, each writing PBM, whose 1 is black as a set bit of
// the file is.
TEST(Xbm, ReadersOfTheFormat)
{
    const struct {
        std::string name, probe, command;  // command: from x.xbm to out.pbm
    } readers[] = {
        {"ImageMagick", "convert -version", "convert x.xbm pbm:out.pbm"},
        {"netpbm", "command -v xbmtopbm", "xbmtopbm x.xbm > out.pbm"},
    };
    int ran = 0;
    for (const auto &reader : readers) {
        if (!have_program(reader.probe)) {
            std::printf("%s is not installed (.ci/run installs it): its case is skipped\n", reader.name.c_str());
            continue;
        }
        ran++;
        const struct {
            int w, h;
        } sizes[] = {{1, 1}, {7, 3}, {8, 2}, {9, 5}, {17, 4}, {100, 3}};
        for (const auto &size : sizes) {
            const Picture p = pattern(size.w, size.h);
            for (const std::vector<std::string> &o :
                 {std::vector<std::string>{}, {"-invert_colors"}, {"-rotate", "90"}}) {
                const Picture expected = o.empty() ? p : o[0] == "-invert_colors" ? inverted(p) : turned(p);
                const std::string where =
                    reader.name + " " + std::to_string(size.w) + " x " + std::to_string(size.h) + " " + join(o);
                TempDir dir;
                dir.write("x.bmp", bmp_bytes(picture_bmp(p)));
                std::vector<std::string> args = o;
                args.insert(args.end(), {"-to_xbm", "-outfile", "x.xbm", "x.bmp"});
                RunResult r = run_tool(dir, args);
                ASSERT_EQ(r.status, 0) << where << r.err;
                const std::string cmd = "cd '" + dir.path + "' && " + reader.command;
                ASSERT_EQ(std::system(cmd.c_str()), 0) << where << ": " << cmd;
                std::string why;
                const Picture back = read_pbm(dir.read("out.pbm"), why);
                EXPECT_EQ(why, "") << where;
                EXPECT_EQ(back, expected) << where;
            }
        }
    }
    if (ran == 0)
        GTEST_SKIP() << "neither ImageMagick nor xbmtopbm is installed (.ci/run installs them)";
}

// A picture that is read in several bands (its file is over the block the
// reader takes at once): the lines of twelve bytes run on across the bands'
// joins, and the reader above gets the whole picture back.  Its rows are of
// 501 bytes, so that the joins fall inside lines.
TEST(Xbm, BandsJoinUp)
{
    const Picture p = pattern(4001, 700);
    TempDir dir;
    dir.write("big.bmp", bmp_bytes(picture_bmp(p)));
    RunResult r = run_tool(dir, {"-to_xbm", "big.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    Xbm x = read_xbm(r.out);
    ASSERT_TRUE(x.ok) << x.why;
    EXPECT_EQ(x.pixels, p);
    // Every line of bytes but the last holds twelve.
    const std::size_t first = r.out.find("{\n") + 2;
    std::size_t lines = 0;
    for (std::size_t at = first, next; (next = r.out.find('\n', at)) != std::string::npos; at = next + 1) {
        const std::string line = r.out.substr(at, next - at);
        const bool last = next + 1 == r.out.size();
        EXPECT_EQ(line.size(), last ? 3 + 6 * ((x.bytes.size() - 1) % 12) + 4 + 2 : 3 + 12 * 6 - 1)
            << "line " << lines;
        lines++;
    }
    EXPECT_EQ(lines, (x.bytes.size() + 11) / 12);
}
