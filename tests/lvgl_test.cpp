// -lvgl 8|9 and -lvgl_alpha: the exact text of a small image for each
// version, with and without -header; the option checks; and the compilers
// at hand, C99 and C++17 with every warning an error, building the output
// against stand-in LVGL headers written from LVGL's documented structures
// (tests/compile/lvgl8, lvgl9) into a program that reads each descriptor
// the way LVGL's documentation describes and prints its picture, compared
// with the picture the case wrote.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

const std::uint32_t White = 0x00FFFFFF;
const std::uint32_t Black = 0x00000000;

const std::string Include =
    "#if defined(LV_LVGL_H_INCLUDE_SIMPLE)\n#include \"lvgl.h\"\n#else\n#include \"lvgl/lvgl.h\"\n#endif\n\n";
// What the C source has after it: leave for the reserved fields of later
// releases.
const std::string Source_start = Include +
                                 "/* LVGL releases with reserved fields after data start them at 0. */\n"
                                 "#if defined(__GNUC__)\n"
                                 "#pragma GCC diagnostic ignored \"-Wmissing-field-initializers\"\n"
                                 "#endif\n\n";

TEST(Lvgl, NineWritesTheMapWithItsPaletteAndTheDescriptor)
{
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    dir.write("b.bmp", levels_bmp());
    RunResult r = run_tool(dir, {"-lvgl", "9", "-align", "2", "a.bmp", "b.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Source_start +
                         "const uint8_t a_bmp_map[] = {\n"
                         "\t0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff, \n"
                         "\t0xa5, 0x00, \n"
                         "};\n"
                         "const lv_image_dsc_t a_bmp = {\n"
                         "\t{ LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I1, 0, 8, 1, 2, 0 },"
                         "\t/* header: magic, cf, flags, w, h, stride, reserved_2 */\n"
                         "\t10,\t/* data_size */\n"
                         "\ta_bmp_map,\t/* data */\n"
                         "};\n"
                         "\n"
                         "const uint8_t b_bmp_map[] = {\n"
                         "\t0xff, 0xff, 0xff, 0xff, 0xee, 0xee, 0xee, 0xff, \n"
                         "\t0xdd, 0xdd, 0xdd, 0xff, 0xcc, 0xcc, 0xcc, 0xff, \n"
                         "\t0xbb, 0xbb, 0xbb, 0xff, 0xaa, 0xaa, 0xaa, 0xff, \n"
                         "\t0x99, 0x99, 0x99, 0xff, 0x88, 0x88, 0x88, 0xff, \n"
                         "\t0x77, 0x77, 0x77, 0xff, 0x66, 0x66, 0x66, 0xff, \n"
                         "\t0x55, 0x55, 0x55, 0xff, 0x44, 0x44, 0x44, 0xff, \n"
                         "\t0x33, 0x33, 0x33, 0xff, 0x22, 0x22, 0x22, 0xff, \n"
                         "\t0x11, 0x11, 0x11, 0xff, 0x00, 0x00, 0x00, 0xff, \n"
                         "\t0x12, 0x30, 0x45, 0x60, \n"
                         "};\n"
                         "const lv_image_dsc_t b_bmp = {\n"
                         "\t{ LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I4, 0, 3, 2, 2, 0 },"
                         "\t/* header: magic, cf, flags, w, h, stride, reserved_2 */\n"
                         "\t68,\t/* data_size */\n"
                         "\tb_bmp_map,\t/* data */\n"
                         "};\n"
                         "\n");
}

TEST(Lvgl, EightWithHeaderAndAttribute)
{
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    RunResult r = run_tool(dir, {"-lvgl", "8", "-lvgl_alpha", "-invert_colors", "-attribute", "PROGMEM", "-header",
                                 "img.h", "-outfile", "img.c", "a.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("img.c"), Source_start +
                                     "#include \"img.h\"\n"
                                     "\n"
                                     "const uint8_t a_bmp_map[] PROGMEM = {\n"
                                     "\t0x5a, \n"
                                     "};\n"
                                     "const lv_img_dsc_t a_bmp = {\n"
                                     "\t{ LV_IMG_CF_ALPHA_1BIT, 0, 0, 8, 1 },"
                                     "\t/* header: cf, always_zero, reserved, w, h */\n"
                                     "\t1,\t/* data_size */\n"
                                     "\ta_bmp_map,\t/* data */\n"
                                     "};\n"
                                     "\n");
    EXPECT_EQ(dir.read("img.h"), "/* Declarations of the images converted by graypack. */\n"
                                 "#ifndef GRAYPACK_IMG_H\n"
                                 "#define GRAYPACK_IMG_H\n"
                                 "\n" +
                                     Include +
                                     "#ifdef __cplusplus\n"
                                     "extern \"C\" {\n"
                                     "#endif\n"
                                     "\n"
                                     "extern const uint8_t a_bmp_map[1] PROGMEM;\n"
                                     "extern const lv_img_dsc_t a_bmp;\n"
                                     "\n"
                                     "#ifdef __cplusplus\n"
                                     "}\n"
                                     "#endif\n"
                                     "\n"
                                     "#endif\n");
}

// Depth 8: LVGL 9's L8 holds the gray each pixel shows (the level
// inverted), LVGL 8's indexed form a palette of 256 grays before the
// levels; the alpha forms hold the levels.
TEST(Lvgl, DepthEightGrayPaletteAndAlpha)
{
    TempDir dir;
    dir.write("g.bmp", bmp_bytes(rgb_bmp(24, {{gray(0), gray(1), gray(200), gray(255)}})));
    RunResult r = run_tool(dir, {"-lvgl", "9", "-depth", "8", "g.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("_map[] = {\n\t0x00, 0x01, 0xc8, 0xff, \n};\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LV_COLOR_FORMAT_L8, 0, 4, 1, 4, 0 }"), std::string::npos) << r.out;
    r = run_tool(dir, {"-lvgl", "9", "-depth", "8", "-lvgl_alpha", "g.bmp"});
    EXPECT_NE(r.out.find("_map[] = {\n\t0xff, 0xfe, 0x37, 0x00, \n};\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LV_COLOR_FORMAT_A8,"), std::string::npos) << r.out;
    r = run_tool(dir, {"-lvgl", "8", "-depth", "8", "g.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string palette;
    for (int level = 0; level < 256; level++) {
        char entry[32];
        const int g = 255 - level;
        std::snprintf(entry, sizeof entry, "0x%02x, 0x%02x, 0x%02x, 0xff, ", g, g, g);
        palette += (level % 2 == 0 ? "\t" : "") + std::string(entry) + (level % 2 ? "\n" : "");
    }
    EXPECT_NE(r.out.find("_map[] = {\n" + palette + "\t0xff, 0xfe, 0x37, 0x00, \n};\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{ LV_IMG_CF_INDEXED_8BIT, 0, 0, 4, 1 },"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t1028,\t/* data_size */"), std::string::npos) << r.out;
}

// Every refusal stops the run before any output exists.
TEST(Lvgl, RefusedCombinations)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-lvgl", "7", "a.bmp"}, "Bad LVGL version: 7\n"},
        {{"-lvgl", "9.0", "a.bmp"}, "Bad LVGL version: 9.0\n"},
        {{"-lvgl", "", "a.bmp"}, "Bad LVGL version: \n"},
        {{"-lvgl"}, "-lvgl needs argument!\n"},
        {{"-lvgl_alpha", "a.bmp"}, "-lvgl_alpha needs -lvgl\n"},
        {{"-lvgl_alpha", "-to_bin", "a.bmp"}, "-lvgl_alpha needs -lvgl\n"},
        {{"-lvgl", "9", "-to_bin", "a.bmp"}, "-lvgl needs C output\n"},
        {{"-lvgl", "8", "-array", "a.bmp"}, "-lvgl writes its own descriptors\n"},
        {{"-lvgl", "9", "-image_struct", "a.bmp"}, "-lvgl writes its own descriptors\n"},
        {{"-lvgl", "9", "-layout", "pages", "a.bmp"}, "-lvgl needs -layout rows\n"},
        {{"-lvgl", "9", "-bitorder", "lsb", "a.bmp"}, "-lvgl needs -bitorder msb\n"},
        {{"-lvgl", "9", "-lcdorder", "a.bmp"}, "-lvgl does not take -lcdorder\n"},
        {{"-lvgl", "8", "-align", "2", "a.bmp"}, "-lvgl 8 needs -align 1\n"},
        {{"-lvgl", "8", "-align", "8", "a.bmp"}, "-lvgl 8 needs -align 1\n"},
        // The checks before them come first.
        {{"-lvgl", "9", "-to_bin", "-header", "h.h", "a.bmp"}, "-header needs C output\n"},
        {{"-lvgl", "9", "-layout", "pages", "-lcdorder", "a.bmp"}, "-lcdorder needs -layout rows\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("a.bmp", bits_a5_bmp());
        std::vector<std::string> args = {"-outfile", "o.c"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_tool(dir, args);
        const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + ": " + c.err;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_FALSE(dir.exists("o.c")) << what;
        EXPECT_FALSE(dir.exists("h.h")) << what;
    }
    // -bitorder msb and -align 1 are what LVGL takes; -align over 1 is
    // LVGL 9's stride.
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    EXPECT_EQ(run_tool(dir, {"-lvgl", "8", "-bitorder", "msb", "-layout", "rows", "-align", "1", "a.bmp"}).status, 0);
    EXPECT_EQ(run_tool(dir, {"-lvgl", "9", "-align", "8", "a.bmp"}).status, 0);
}

// LVGL 8's header holds 11 bits of width and height: a picture wider or
// taller than 2047 (after -rotate) is refused; LVGL 9's holds 16 bits.
TEST(Lvgl, EightHoldsAtMost2047PixelsASide)
{
    TempDir dir;
    Bmp wide;
    wide.bpp = 1;
    wide.width = 2048;
    wide.palette = {White, Black};
    wide.data = Bytes(256, 0);
    dir.write("wide.bmp", bmp_bytes(wide));
    wide.width = 2047;
    dir.write("fits.bmp", bmp_bytes(wide));
    const std::string message = "Image too large for -lvgl 8, 2047 x 2047 max\n";
    RunResult r = run_tool(dir, {"-lvgl", "8", "-outfile", "o.c", "wide.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    r = run_tool(dir, {"-lvgl", "8", "-rotate", "90", "-outfile", "o.c", "wide.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    r = run_tool(dir, {"-lvgl", "8", "-named_errors", "-outfile", "o.c", "fits.bmp", "wide.bmp"});
    EXPECT_EQ(r.err, "wide.bmp: " + message);
    EXPECT_EQ(run_tool(dir, {"-lvgl", "8", "-rotate", "270", "fits.bmp"}).status, 0);
    r = run_tool(dir, {"-lvgl", "9", "wide.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LV_COLOR_FORMAT_I1, 0, 2048, 1, 256, 0 }"), std::string::npos);
}

// One run of the compile test: the options beside -lvgl, and the picture's
// depth.
struct Variant {
    int depth, alpha, invert, align, header;
};

// The picture of a depth, 11 x 3: grays that are levels of the depth
// exactly, in an order that reaches each level.
std::uint32_t picture_gray(int depth, int x, int y)
{
    if (depth == 8)
        return std::uint32_t((x * 37 + y * 101 + 7) % 256);
    const int n = 1 << depth;
    return std::uint32_t((x * 3 + y * 5) % n * (255 / (n - 1)));
}
constexpr int Pic_w = 11, Pic_h = 3;

// What the reader should print for a variant: the kind, the bits per value
// and the gray or opacity of each pixel.  The picture shows its own grays,
// inverted with -invert_colors; as opacity, ink (dark) is opaque.
std::string expected_picture(int version, const std::string &name, const Variant &v)
{
    const char kind = v.alpha ? 'A' : version == 9 && v.depth == 8 ? 'L' : 'I';
    std::ostringstream out;
    out << name << " " << kind << " " << v.depth << " " << Pic_w << "x" << Pic_h << "\n";
    for (int y = 0; y < Pic_h; y++) {
        for (int x = 0; x < Pic_w; x++) {
            std::uint32_t g = picture_gray(v.depth, x, y);
            if (v.invert != v.alpha)
                g = 255 - g;
            out << (x ? " " : "") << g;
        }
        out << "\n";
    }
    return out.str();
}

// Every depth and kind, inverted or not, padded rows (LVGL 9), with and
// without -header: each run a C source of its own, all compiled and linked
// with the reader.  As C++ a C source without its header gives its const
// definitions internal linkage, so those are compiled on their own.
void compile_and_read(int version)
{
    std::vector<Variant> variants;
    int k = 0;
    for (int depth : {1, 2, 4, 8})
        for (int alpha : {0, 1})
            for (int invert : {0, 1}) {
                const int align = version == 9 ? 1 << (k % 4) : 1;
                variants.push_back({depth, alpha, invert, align, k % 2});
                k++;
            }
    TempDir dir;
    for (int depth : {1, 2, 4, 8}) {
        std::vector<std::vector<std::uint32_t>> rows(Pic_h, std::vector<std::uint32_t>(Pic_w));
        for (int y = 0; y < Pic_h; y++)
            for (int x = 0; x < Pic_w; x++)
                rows[y][x] = gray(int(picture_gray(depth, x, y)));
        dir.write("pic" + std::to_string(depth) + ".bmp", bmp_bytes(rgb_bmp(24, rows)));
    }
    std::string expected, cxx_expected, c_names, c_images, cxx_names, cxx_images, c_includes, cxx_includes;
    std::string c_sources, cxx_sources, alone;
    int c_count = 0, cxx_count = 0;
    for (std::size_t i = 0; i < variants.size(); i++) {
        const Variant &v = variants[i];
        const std::string n = std::to_string(i);
        const std::string prefix = "v" + std::to_string(version) + "_" + n + "_";
        const std::string name = prefix + "pic" + std::to_string(v.depth) + "_bmp";
        std::vector<std::string> args = {"-lvgl", std::to_string(version), "-depth", std::to_string(v.depth),
                                         "-align", std::to_string(v.align), "-prefix", prefix,
                                         "-outfile", "gen" + n + ".c"};
        if (v.alpha)
            args.push_back("-lvgl_alpha");
        if (v.invert)
            args.push_back("-invert_colors");
        if (v.header)
            args.insert(args.end(), {"-header", "gen" + n + ".h"});
        args.push_back("pic" + std::to_string(v.depth) + ".bmp");
        RunResult r = run_tool(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string source = " " + dir.file("gen" + n + ".c");
        c_sources += source;
        expected += expected_picture(version, name, v);
        c_includes += v.header ? "#include \"gen" + n + ".h\"\n" : "extern const dsc_t " + name + ";\n";
        c_images += "&" + name + ", ";
        c_names += "\"" + name + "\", ";
        c_count++;
        if (v.header) {
            cxx_includes += "#include \"gen" + n + ".h\"\n";
            cxx_images += "&" + name + ", ";
            cxx_names += "\"" + name + "\", ";
            cxx_count++;
            cxx_sources += source;
            cxx_expected += expected_picture(version, name, v);
        } else {
            alone += source;
        }
    }
    dir.write_text("images_c.h", c_includes + "static const dsc_t *const images[] = {" + c_images +
                                     "};\nstatic const char *const names[] = {" + c_names + "};\n#define NIMAGES " +
                                     std::to_string(c_count) + "\n");
    dir.write_text("images_cxx.h", cxx_includes + "static const dsc_t *const images[] = {" + cxx_images +
                                       "};\nstatic const char *const names[] = {" + cxx_names +
                                       "};\n#define NIMAGES " + std::to_string(cxx_count) + "\n");
    const std::string tests = GRAYPACK_TEST_DIR;
    const std::string lvgl = tests + "/compile/lvgl" + std::to_string(version);
    const std::string check = tests + "/compile/lvgl_check.c";
    const std::string warnings = " -Wall -Wextra -Werror -pedantic";
    struct Compiler {
        std::string cmd;
        bool cxx, clang;
    };
    std::vector<Compiler> compilers = {{GRAYPACK_CC, false, false}, {GRAYPACK_CXX, true, GRAYPACK_CXX_IS_CLANG != 0}};
#ifdef GRAYPACK_CLANG
    compilers.push_back({GRAYPACK_CLANG, false, true});
#endif
#ifdef GRAYPACK_CLANGXX
    compilers.push_back({GRAYPACK_CLANGXX, true, true});
#endif
    // LVGL 9's descriptor as first released, and as later releases declare
    // it, with a reserved field after data.
    std::vector<std::string> releases = {""};
    if (version == 9)
        releases.push_back(" -DLV_STANDIN_RESERVED");
    for (const std::string &release : releases)
    for (const Compiler &c : compilers) {
        // C: LVGL found as lvgl/lvgl.h; C++: as lvgl.h.
        const std::string lang = (c.cxx ? " -x c++ -std=c++17 -DLV_LVGL_H_INCLUDE_SIMPLE -I" + lvgl + "/lvgl"
                                        : " -x c -std=c99 -I" + lvgl) + release;
        const std::string images = c.cxx ? "images_cxx.h" : "images_c.h";
        const std::string program = dir.file("check");
        std::remove(program.c_str());
        const std::string build = c.cmd + lang + warnings + " -DIMAGES='\"" + dir.file(images) + "\"' " + check +
                                  (c.cxx ? cxx_sources : c_sources) + " -o " + program;
        ASSERT_EQ(std::system(build.c_str()), 0) << build;
        int status = -1;
        const std::string out = command_output(program, &status);
        EXPECT_EQ(status, 0) << c.cmd << "\n" << out;
        EXPECT_EQ(out, c.cxx ? cxx_expected : expected) << c.cmd;
        if (c.cxx) {
            std::istringstream each_alone(alone);
            for (std::string src; each_alone >> src;) {
                // Clang's C++ warns about the unused internal const
                // definitions, which only -header gives external linkage.
                const std::string cmd = c.cmd + lang + warnings + (c.clang ? " -Wno-unused-const-variable" : "") +
                                        " -c " + src + " -o " + dir.file("alone.o");
                ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            }
        }
    }
}

TEST(Lvgl, NineCompilesAndReadsBackAsC99AndCxx17) { compile_and_read(9); }

TEST(Lvgl, EightCompilesAndReadsBackAsC99AndCxx17) { compile_and_read(8); }

}  // namespace
