// The C source text as a whole, and that it compiles where users compile it.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// a.bmp: 8 x 1, 1 bit, bits 0xa5.  b.bmp: 3 x 2, 4 bits, levels 1 2 3 / 4 5 6.
void write_images(const TempDir &dir)
{
    // The file names matter as much as the pixels: the expected texts name everything after the
    // file, with the dot as an underscore, so a.bmp gives a_bmp_width, a_bmp_bits and so on.
    dir.write("a.bmp", bits_a5_bmp());
    dir.write("b.bmp", levels_bmp());
}

// Tabs and line ends count, because the tests compare the output exactly. These lines come before
// the bits array in the default form; the -image_struct form has none of them.
const char A_constants[] =
    "const int\ta_bmp_width = 8;\n"
    "#define\ta_bmp_WIDTH\t8\n"
    "const int\ta_bmp_height = 1;\n"
    "#define\ta_bmp_HEIGHT\t1\n"
    "const int\ta_bmp_bpp = 1;\n"
    "#define\ta_bmp_BPP\t1\n";
const char B_constants[] =
    "const int\tb_bmp_width = 3;\n"
    "#define\tb_bmp_WIDTH\t3\n"
    "const int\tb_bmp_height = 2;\n"
    "#define\tb_bmp_HEIGHT\t2\n"
    "const int\tb_bmp_bpp = 4;\n"
    "#define\tb_bmp_BPP\t4\n";
// These come after the bits array, since sizeof in the const int needs the array to be declared
// already.
const char A_counts[] =
    "const int\ta_bmp_bits_nbytes = sizeof(a_bmp_bits);\n"
    "#define\ta_bmp_BITS_NBYTES\tsizeof(a_bmp_bits)\n";
const char B_counts[] =
    "const int\tb_bmp_bits_nbytes = sizeof(b_bmp_bits);\n"
    "#define\tb_bmp_BITS_NBYTES\tsizeof(b_bmp_bits)\n";

// The caller gives the rows of bytes just as printed, each with its leading tab, a comma and space
// after every byte, and the newline. An empty string leaves only the two brace lines, which is
// what a picture without pixels gives.
std::string bits(const char *id, const char *lines)
{
    return std::string("const unsigned char ") + id + "_bits[] = {\n" + lines + "};\n";
}

TEST(CSource, WholeTextOfEachForm)
{
    // The -array tables come once, after all the images, with entries in argument order. They are
    // initialised from the macros because in C99 a const int is not a constant expression and
    // cannot initialise an array at file scope.
    const std::string tables =
        "const int\tNum_bitmaps = 2;\n\n"
        "const int\tBmp_width_array[] = {\n\ta_bmp_WIDTH,\n\tb_bmp_WIDTH,\n};\n\n"
        "const int\tBmp_height_array[] = {\n\ta_bmp_HEIGHT,\n\tb_bmp_HEIGHT,\n};\n\n"
        "const int\tBmp_bpp_array[] = {\n\ta_bmp_BPP,\n\tb_bmp_BPP,\n};\n\n"
        "const unsigned char * const Bmp_bits_array[] = {\n\ta_bmp_bits,\n\tb_bmp_bits,\n};\n\n"
        "const int\tBmp_bits_nbytes_array[] = {\n\ta_bmp_BITS_NBYTES,\n\tb_bmp_BITS_NBYTES,\n};\n\n";
    // The bytes of b.bmp show the packing. Row 1 2 3 at four bits a pixel is 0x12, 0x30, the last
    // half byte being padding. LCD order starts with the bottom row and takes its full pairs from
    // the right: 4 5 6 gives 0x56, then the left-over 4 as 0x40. Inverting turns 0x30 into 0xc0:
    // level 3 becomes 12 while the padding stays 0.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"plain", {"a.bmp", "b.bmp"},
         A_constants + bits("a_bmp", "\t0xa5, \n") + A_counts + "\n" + B_constants +
             bits("b_bmp", "\t0x12, 0x30, 0x45, 0x60, \n") + B_counts + "\n"},
        {"LCD order", {"-lcdorder", "b.bmp"},
         B_constants + bits("b_bmp", "\t0x56, 0x40, 0x23, 0x10, \n") + B_counts + "\n"},
        {"inverted", {"-invert_colors", "a.bmp", "b.bmp"},
         A_constants + bits("a_bmp", "\t0x5a, \n") + A_counts + "\n" + B_constants +
             bits("b_bmp", "\t0xed, 0xc0, 0xba, 0x90, \n") + B_counts + "\n"},
        {"IMAGE definitions", {"-image_struct", "a.bmp", "b.bmp"},
         bits("a_bmp", "\t0xa5, \n") +
             "const IMAGE a_bmp = { 8, 1, 1, COLOR_MODE_MONO, 0, 0, (U8 *) a_bmp_bits };\n\n" +
             bits("b_bmp", "\t0x12, 0x30, 0x45, 0x60, \n") +
             "const IMAGE b_bmp = { 3, 2, 2, COLOR_MODE_GRAY16, 0, 0, (U8 *) b_bmp_bits };\n\n"},
        {"tables", {"-array", "a.bmp", "b.bmp"},
         A_constants + bits("a_bmp", "\t0xa5, \n") + A_counts + "\n" + B_constants +
             bits("b_bmp", "\t0x12, 0x30, 0x45, 0x60, \n") + B_counts + "\n" + tables},
        {"tables name macros that -image_struct leaves out", {"-image_struct", "-array", "a.bmp"},
         bits("a_bmp", "\t0xa5, \n") +
             "const IMAGE a_bmp = { 8, 1, 1, COLOR_MODE_MONO, 0, 0, (U8 *) a_bmp_bits };\n\n" +
             "const int\tNum_bitmaps = 1;\n\n"
             "const int\tBmp_width_array[] = {\n\ta_bmp_WIDTH,\n};\n\n"
             "const int\tBmp_height_array[] = {\n\ta_bmp_HEIGHT,\n};\n\n"
             "const int\tBmp_bpp_array[] = {\n\ta_bmp_BPP,\n};\n\n"
             "const unsigned char * const Bmp_bits_array[] = {\n\ta_bmp_bits,\n};\n\n"
             "const int\tBmp_bits_nbytes_array[] = {\n\ta_bmp_BITS_NBYTES,\n};\n\n"},
    };
    TempDir dir;
    write_images(dir);
    for (const Case &c : cases) {
        RunResult r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

// Rows do not start new lines in the array: two rows of three bytes share one line. Exactly eight
// bytes fill one line, with no empty line after it.
TEST(CSource, LinesBreakAfterEveryEighthByteAcrossRows)
{
    TempDir dir;
    Bmp b;
    b.bpp = 8;
    b.width = 5;
    b.height = 2;
    b.palette = level_palette(16);
    // Each index comes out as the level of the same number, so 1 2 3 4 5 packs to 0x12, 0x34,
    // 0x50. The odd width pads each row to a whole byte.
    b.data = indexed_rows(8, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
    dir.write("w5.bmp", bmp_bytes(b));
    RunResult r = run_tool(dir, {"-image_struct", "w5.bmp"});
    // The third IMAGE field is the bytes in a row: 5 pixels of 4 bits are 20 bits, which round up
    // to 3 bytes.
    EXPECT_EQ(r.out, bits("w5_bmp", "\t0x12, 0x34, 0x50, 0x67, 0x89, 0xa0, \n") +
                         "const IMAGE w5_bmp = { 5, 2, 3, COLOR_MODE_GRAY16, 0, 0, (U8 *) w5_bmp_bits };\n\n");
    // The depth and palette carry over from the first picture; width, height and data have to
    // change together to describe the second.
    b.width = 16;
    b.height = 1;
    b.data = indexed_rows(8, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}});
    dir.write("w16.bmp", bmp_bytes(b));
    r = run_tool(dir, {"-image_struct", "w16.bmp"});
    EXPECT_EQ(r.out, bits("w16_bmp", "\t0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, \n") +
                         "const IMAGE w16_bmp = { 16, 1, 8, COLOR_MODE_GRAY16, 0, 0, (U8 *) w16_bmp_bits };\n\n");
}

// A width of zero is accepted, not refused: the tool succeeds, the height of 3 is kept and the
// bytes in a row are 0.
TEST(CSource, AnEmptyImageHasAnEmptyArray)
{
    TempDir dir;
    Bmp b;
    b.bpp = 24;
    b.width = 0;
    b.height = 3;
    dir.write("e.bmp", bmp_bytes(b));
    RunResult r = run_tool(dir, {"-image_struct", "e.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bits("e_bmp", "") +
                         "const IMAGE e_bmp = { 0, 3, 0, COLOR_MODE_GRAY16, 0, 0, (U8 *) e_bmp_bits };\n\n");
}

// Compiles each form of the output, alone and linked into a program that
// checks sizes and pixels, as C99 and as C++.
TEST(CSource, CompilesAsC99AndCxx)
{
    // The name also becomes the generated file's name, and define is the macro passed when check.c
    // is compiled for this form.
    struct Variant {
        const char *name, *define;
        std::vector<std::string> args;
    } variants[] = {
        {"plain", "CHECK_PLAIN", {"a.bmp", "b.bmp"}},
        {"lcd", "CHECK_LCD", {"-lcdorder", "a.bmp", "b.bmp"}},
        {"array", "CHECK_ARRAY", {"-array", "a.bmp", "b.bmp"}},
        {"struct", "CHECK_STRUCT", {"-image_struct", "a.bmp", "b.bmp"}},
    };
    const std::string tests = GRAYPACK_TEST_DIR;
    const std::string include = " -I" + tests + "/compile";
    // The generated text has no include lines of its own, so display.h is forced in from the
    // command line for names such as IMAGE and U8. With -Werror a mere warning in the output fails
    // the test.
    const std::string c_flags = " -std=c99 -Wall -Wextra -pedantic -Werror -include display.h" + include;
    // In C++ a namespace-scope const has internal linkage, so Clang warns
    // about every size constant a unit does not use, and about bits arrays
    // used only in sizeof: the fixed text cannot avoid either, so exactly
    // those two warnings are off for Clang's C++.
    const std::string cxx_quiet =
        GRAYPACK_CXX_IS_CLANG ? " -Wno-unused-const-variable -Wno-unneeded-internal-declaration" : "";
    // The generated files end in .c, so -x c++ sets the language explicitly; it acts only on files
    // named after it, so these flags must precede the sources.
    const std::string cxx_flags =
        " -x c++ -std=c++17 -Wall -Wextra -pedantic -Werror" + cxx_quiet + " -include display.h" + include;
    TempDir dir;
    write_images(dir);
    for (const Variant &v : variants) {
        std::string src = std::string(v.name) + ".c";
        std::vector<std::string> args = {"-outfile", src};
        args.insert(args.end(), v.args.begin(), v.args.end());
        // Without the generated file the compile commands have nothing to work on, so a failure
        // here ends the test.
        ASSERT_EQ(run_tool(dir, args).status, 0) << v.name;
        // The shell removes the single quotes and leaves the double ones, so GENERATED expands to
        // the file's path as a quoted string.
        std::string gen = " -DGENERATED='\"" + dir.file(src) + "\"' -D" + v.define;
        // Order matters: each check program is built just before it is run. The generated file is
        // also compiled by itself, which shows that it needs nothing from check.c.
        std::string cmds[] = {
            std::string(GRAYPACK_CC) + c_flags + " -c " + dir.file(src) + " -o " + dir.file("alone.o"),
            std::string(GRAYPACK_CXX) + cxx_flags + " -c " + dir.file(src) + " -o " + dir.file("alone.o"),
            std::string(GRAYPACK_CC) + c_flags + gen + " " + tests + "/compile/check.c -o " + dir.file("check_c"),
            dir.file("check_c"),
            std::string(GRAYPACK_CXX) + cxx_flags + gen + " " + tests + "/compile/check.c -o " + dir.file("check_cxx"),
            dir.file("check_cxx"),
        };
        // An expectation, not an assertion, so one failing command does not hide the results of
        // the rest. The message holds the whole command, ready to be repeated by hand.
        for (const std::string &cmd : cmds)
            EXPECT_EQ(std::system(cmd.c_str()), 0) << v.name << ": " << cmd;
    }
}

}  // namespace
