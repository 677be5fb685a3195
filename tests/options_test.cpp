// The output options: -depth, -threshold, identifiers (-basename, -prefix),
// the header of -header, --help and --version, and the order in which a run
// checks what it was given.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

// Runs the converter as a command on tiny pictures and compares its exit status, its messages, its
// output and the files it leaves with texts and bytes worked out beforehand. Most tests are a
// table of cases walked by one loop, and RunCase serves three of those tables. The pixel tests
// build Bmp values and pass them with their expected packed bytes to expect_bin_cases. The header
// tests compare text first, then compile, link and run what was generated. Tests share constants
// and builders but no files, since the ones that call run_tool themselves make their own temporary
// directory.
const std::uint32_t White = 0x00FFFFFF;
const std::uint32_t Black = 0x00000000;
const std::uint32_t Blue = 0x000000FF;  // average 85

// One run and its expected result. err is compared as a whole, so a further message would fail the
// case too; name only labels a failed expectation.
struct RunCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

// Each refusal in the order the run makes its checks: a case fails its
// check while passing every later one too, so that it shows which comes
// first.  Nothing is written and no output file is created.
TEST(Options, ValuesAndChecksInTheirOrder)
{
    // With a.bmp, which maps to the five characters a_bmp, this prefix gives an identifier of 100
    // characters, one more than the longest accepted. Cases that carry it and still expect another
    // message show that the other check ran before the length check.
    const std::string p95(95, 'p');
    const RunCase cases[] = {
        {"-depth last", {"-depth"}, 1, "-depth needs argument!\n"},
        {"-threshold last", {"-threshold"}, 1, "-threshold needs argument!\n"},
        {"-dither last", {"-dither"}, 1, "-dither needs argument!\n"},
        {"-prefix last", {"-prefix"}, 1, "-prefix needs argument!\n"},
        {"-header last", {"-header"}, 1, "-header needs argument!\n"},
        {"-attribute last", {"-attribute"}, 1, "-attribute needs argument!\n"},
        {"depth 3", {"-depth", "3", "a.bmp"}, 1, "Bad depth: 3\n"},
        {"depth 16", {"-depth", "16", "a.bmp"}, 1, "Bad depth: 16\n"},
        {"depth 02", {"-depth", "02", "a.bmp"}, 1, "Bad depth: 02\n"},
        {"depth empty", {"-depth", "", "a.bmp"}, 1, "Bad depth: \n"},
        {"threshold 256", {"-threshold", "256", "a.bmp"}, 1, "Bad threshold: 256\n"},
        {"threshold of four digits", {"-threshold", "0100", "a.bmp"}, 1, "Bad threshold: 0100\n"},
        {"threshold signed", {"-threshold", "+5", "a.bmp"}, 1, "Bad threshold: +5\n"},
        {"threshold negative", {"-threshold", "-1", "a.bmp"}, 1, "Bad threshold: -1\n"},
        {"threshold trailing", {"-threshold", "12x", "a.bmp"}, 1, "Bad threshold: 12x\n"},
        {"threshold empty", {"-threshold", "", "a.bmp"}, 1, "Bad threshold: \n"},
        {"dither unknown", {"-dither", "Floyd", "a.bmp"}, 1, "Bad dither: Floyd\n"},
        {"prefix with a digit first", {"-prefix", "9x", "a.bmp"}, 1, "Bad prefix: 9x\n"},
        {"prefix with a dash", {"-prefix", "a-b", "a.bmp"}, 1, "Bad prefix: a-b\n"},
        {"prefix empty", {"-prefix", "", "a.bmp"}, 1, "Bad prefix: \n"},
        {"the value is the next word", {"-prefix", "-lcdorder", "a.bmp"}, 1, "Bad prefix: -lcdorder\n"},
        {"a value before the usage check", {"-depth", "5"}, 1, "Bad depth: 5\n"},
        {"usage before the combinations", {"-to_bin", "-array", "-header", "h.h"}, 1,
         "Usage: graypack [-options] filename.bmp [...]\n"},
        {"combinations before -header", {"-to_bin", "-header", "h.h", "a.bmp", "a.bmp"}, 1,
         "multi-file/array output only works for 'C' output!\n"},
        {"-header in binary form", {"-to_bin", "-header", "h.h", "-attribute", "PROGMEM", "-prefix", p95, "a.bmp"}, 1,
         "-header needs C output\n"},
        {"-attribute in binary form", {"-to_bin", "-attribute", "PROGMEM", "-prefix", p95, "a.bmp"}, 1,
         "-attribute needs C output\n"},
        {"identifier length before duplicates", {"-prefix", p95, "d1/x.bmp", "d2/x.bmp", "a.bmp"}, 1,
         "Identifier too long: " + p95 + "d1_x_bmp\n"},
        {"duplicates before the output check", {"-basename", "-outfile", "a.bmp", "d1/x.bmp", "d2/x.bmp", "a.bmp"},
         1, "Duplicate identifier: x_bmp\n"},
        {"output is an input", {"-basename", "-outfile", "a.bmp", "-header", "h.h", "a.bmp"}, 1,
         "Output file 'a.bmp' is also an input!\n"},
        {"header is an input", {"-outfile", "o.c", "-header", "d1/../a.bmp", "a.bmp"}, 1,
         "Output file 'd1/../a.bmp' is also an input!\n"},
        {"header is the output", {"-outfile", "o.c", "-header", "o.c", "a.bmp"}, 1,
         "Output file 'o.c' is also an input!\n"},
        {"header is the output by another name", {"-outfile", "d1/o.c", "-header", "d2/../d1/o.c", "a.bmp"}, 1,
         "Output file 'd2/../d1/o.c' is also an input!\n"},
    };
    // A new directory for each case keeps a file made by one run from being blamed on the next.
    for (const RunCase &c : cases) {
        TempDir dir;
        dir.write("a.bmp", bits_a5_bmp());
        // Under -basename both of these become x_bmp, which the duplicate case needs. Their
        // directories also serve paths such as d2/../d1/o.c, which names the same file as d1/o.c
        // although the two strings differ.
        dir.write("d1/x.bmp", bits_a5_bmp());
        dir.write("d2/x.bmp", bits_a5_bmp());
        RunResult r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // These are the output and header names that the refused cases use and that are not
        // inputs; a.bmp, named as an output in some of them, has to be compared by content
        // instead.
        for (const char *f : {"o.c", "h.h", "d1/o.c"})
            EXPECT_FALSE(dir.exists(f)) << c.name << ": " << f;
        // A run that opened its output before comparing it with the inputs would already have
        // emptied a.bmp, even if it then printed the right message.
        const Bytes a = bits_a5_bmp();
        EXPECT_EQ(dir.read("a.bmp"), std::string(a.begin(), a.end())) << c.name;
    }
}

TEST(Options, TheLastValueOfAnOptionWins)
{
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    // Each earlier value would show if it stuck: threshold 0 makes all pixels light and gives
    // 0x00, and depth 2 needs two bytes for the eight pixels.
    RunResult r = run_tool(dir, {"-depth", "2", "-depth", "1", "-threshold", "0", "-threshold", "128", "-to_bin", "a.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bin_pixels(r.out), Bytes({0xA5}));
}

// What each line of --help shows as the value of an option, and a value
// the option takes.
const std::pair<std::string, std::string> Sample_values[] = {
    {"FILE", "v.out"}, {"1|2|4|8", "8"}, {"rows|pages", "pages"}, {"msb|lsb", "lsb"},
    {"N", "100"}, {"METHOD", "floyd"}, {"P", "p_"}, {"RRGGBB", "000000"},
    {"average|luma", "luma"}, {"TEXT", "PROGMEM"},
    {"0|90|180|270", "90"}, {"h|v", "v"}, {"8|9", "9"},
};
// Options that work only beside another, and the other.
const std::pair<std::string, std::vector<std::string>> Companions[] = {
    {"-lvgl_alpha", {"-lvgl", "8"}},
};

// Takes the option names from the help text itself and runs each one. A new option therefore needs
// a line in the help, an entry in the documented set, and a Sample_values entry if its placeholder
// is new; without that entry the option would take a.bmp as its value.
TEST(Options, HelpListsEveryOptionTheParserTakes)
{
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    RunResult help = run_tool(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    std::istringstream lines(help.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Usage: graypack [-options] filename.bmp [...]");
    std::set<std::string> listed;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, value;
        words >> name;
        // Blank lines and lines whose first word is not an option are passed over.
        if (name.empty() || name[0] != '-')
            continue;
        listed.insert(name);
        EXPECT_NE(line.find_first_not_of(' ', line.find(name) + name.size()), std::string::npos)
            << name << " has no help text";
        std::vector<std::string> args = {name};
        // For an option without a value this word already belongs to the description, matches no
        // placeholder, and nothing is added.
        words >> value;
        for (const auto &[shown, sample] : Sample_values) {
            if (value == shown)
                args.push_back(sample);
        }
        // Added after the option's own value, so -lvgl_alpha is run as -lvgl_alpha -lvgl 8 a.bmp.
        for (const auto &[option, others] : Companions) {
            if (name == option)
                args.insert(args.end(), others.begin(), others.end());
        }
        args.push_back("a.bmp");
        RunResult r = run_tool(dir, args);
        EXPECT_EQ(r.err.find("Unknown option"), std::string::npos) << line;
        EXPECT_EQ(r.err.find("needs argument"), std::string::npos) << line;
        EXPECT_EQ(r.status, 0) << line << ": " << r.err;
    }
    // Compared as sets, so the order of the help lines is free, but a name missing on either side
    // fails.
    const std::set<std::string> documented = {
        "-to_c", "-to_bin", "-to_xbm", "-outfile", "-header", "-depth", "-threshold", "-dither", "-gray", "-rotate", "-flip", "-lcdorder",
        "-layout", "-bitorder", "-align", "-invert_colors", "-image_struct", "-array", "-lvgl", "-lvgl_alpha", "-basename", "-stem", "-prefix", "-table_prefix", "-attribute", "-alpha",
        "-background", "-file_colors", "-named_errors", "-art_palette", "--help", "-h", "--version"};
    EXPECT_EQ(listed, documented);

    RunResult version = run_tool(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // Only the first line is compared, since more may follow it. If there were no newline, npos +
    // 1 would wrap to 0 and the empty string would fail the comparison.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), std::string("graypack ") + GRAYPACK_VERSION + "\n");
    // Scanned like any option: values before it are checked, files after it
    // are not needed.
    EXPECT_EQ(run_tool(dir, {"-depth", "7", "--help"}).err, "Bad depth: 7\n");
    // The named file does not exist, so status 0 shows that it was not opened.
    EXPECT_EQ(run_tool(dir, {"--version", "missing.bmp"}).status, 0);
}

// The picture white, black, gray 128, gray 64, blue: averages 255, 0, 128,
// 64 and 85.  Depth 1: 0 1 0 1 1.  Depth 2, 3 - average / 64: 0 3 1 2 2.
// Depth 4, 15 - average / 16: 0 15 7 11 10.
const std::vector<std::uint32_t> Five = {White, Black, gray(128), gray(64), Blue};
// Indexed like the depths 1, 2 and 4. Pixels fill a byte from its high bits and the rest of the
// last byte is zero: at depth 2, 0 3 1 2 2 is 00 11 01 10, or 0x36, then 10 and six zero bits, or
// 0x80.
const Bytes Five_at[] = {{0x58}, {0x36, 0x80}, {0x0F, 0x7B, 0xA0}};

// Up to 8 bits the pixels are the indices 0 to 4 into Five; above that they are the colours
// themselves, so both kinds must give the same levels. A depth of 1 bit does not fit here, because
// five indices need at least 3 bits.
Bmp five_bmp(int bpp)
{
    Bmp b;
    b.bpp = std::uint16_t(bpp);
    b.width = 5;
    if (bpp <= 8) {
        b.palette = Five;
        b.data = indexed_rows(bpp, {{0, 1, 2, 3, 4}});
    } else {
        b.data = rgb_rows(bpp, {Five});
    }
    return b;
}

TEST(Depth, EverySourceAtEveryDepth)
{
    std::vector<BinCase> cases;
    const char *depths[] = {"1", "2", "4"};
    // The expected bytes depend on the output depth alone, so all four source formats share
    // Five_at.
    for (int bpp : {4, 8, 24, 32}) {
        for (int d = 0; d < 3; d++)
            cases.push_back({std::to_string(bpp) + "-bit at depth " + depths[d], five_bmp(bpp), 0, Five_at[d], "",
                             {"-depth", depths[d]}});
        // With a single row the storage order cannot change the bytes, which is why Five_at[1] is
        // expected again.
        cases.push_back({std::to_string(bpp) + "-bit top-down at depth 2", top_down(five_bmp(bpp)), 0, Five_at[1],
                         "", {"-depth", "2"}});
    }
    // The same picture as 5-6-5 pixels (grays 128 and 64 widen to averages
    // 131 and 65, which give the same levels) and run-length compressed.
    Bmp rgb565 = five_bmp(24);
    rgb565.bpp = 16;
    // Compression 3 means that the file gives its own channel masks, here five, six and five bits.
    rgb565.compression = 3;
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    // 0x8410 splits into 16, 32 and 16, about half of 31, 63 and 31; 0x4208 is 8, 16 and 8, about
    // a quarter.
    rgb565.data = word_rows(16, {{0xFFFF, 0x0000, 0x8410, 0x4208, 0x001F}});
    Bmp rle8 = five_bmp(8);
    rle8.compression = 1;
    // A zero followed by 5 starts five literal indices. Literal runs are padded to an even number
    // of bytes, hence the extra zero before the end marker 0, 1.
    rle8.data = {0x00, 0x05, 0, 1, 2, 3, 4, 0x00, 0x00, 0x01};
    Bmp rle4 = five_bmp(4);
    rle4.compression = 2;
    // The same literal run with two indices to a byte: five indices take three bytes, the last
    // half used, and a fourth pads them to an even number.
    rle4.data = {0x00, 0x05, 0x01, 0x23, 0x40, 0x00, 0x00, 0x01};
    for (const auto &[name, file] : {std::pair<const char *, Bmp>{"5-6-5", rgb565}, {"RLE8", rle8}, {"RLE4", rle4}}) {
        for (int d = 0; d < 3; d++)
            cases.push_back({std::string(name) + " at depth " + depths[d], file, 0, Five_at[d], "", {"-depth", depths[d]}});
    }
    // A 1-bit file's two colours are averaged like any others: white and
    // blue give 0 and 1, 0 and 2, 0 and 10.
    Bmp mono;
    mono.bpp = 1;
    mono.width = 5;
    mono.palette = {White, Blue};
    mono.data = indexed_rows(1, {{0, 1, 1, 0, 1}});
    cases.push_back({"1-bit at depth 1", mono, 0, {0x68}, "", {"-depth", "1"}});
    // Blue averages 85, and 3 - 85 / 64 is 2, so the row 0 2 2 0 2 packs to 00 10 10 00, or 0x28,
    // and 10 with padding, or 0x80.
    cases.push_back({"1-bit at depth 2", mono, 0, {0x28, 0x80}, "", {"-depth", "2"}});
    cases.push_back({"1-bit at depth 4", mono, 0, {0x0A, 0xA0, 0xA0}, "", {"-depth", "4"}});
    // Inversion turns 0 3 1 2 2 into 3 0 2 1 1. The padding bits stay zero: the last byte is 0x40,
    // not 0x7F.
    cases.push_back({"inverted at depth 2", five_bmp(8), 0, {0xC9, 0x40}, "", {"-invert_colors", "-depth", "2"}});
    // Columns 1-4 (3 1 2 2) first, then column 0 alone.
    cases.push_back({"LCD order at depth 2", five_bmp(8), 0, {0xDA, 0x00}, "", {"-lcdorder", "-depth", "2"}});
    expect_bin_cases(cases);
}

TEST(Depth, TwoBitsInEachOutputForm)
{
    TempDir dir;
    dir.write("f.bmp", bmp_bytes(five_bmp(24)));
    RunResult bin = run_tool(dir, {"-depth", "2", "-to_bin", "f.bmp"});
    // The length 11 is given because the literal holds zero bytes, at which a plain conversion
    // would stop. After the four letters come width 5, height 1 and 2 bytes a row, low byte first;
    // five pixels of 2 bits are 10 bits, so a row takes two bytes.
    EXPECT_EQ(bin.out.substr(0, 20), std::string("PXL1\x05\x00\x01\x00\x02\x00\x01", 11) + std::string(9, '\0'));
    RunResult c = run_tool(dir, {"-depth", "2", "f.bmp"});
    // The whole text is compared, including tabs, the space after the last comma and the closing
    // blank line, so any change of layout has to be made here as well.
    EXPECT_EQ(c.out, "const int\tf_bmp_width = 5;\n#define\tf_bmp_WIDTH\t5\n"
                     "const int\tf_bmp_height = 1;\n#define\tf_bmp_HEIGHT\t1\n"
                     "const int\tf_bmp_bpp = 2;\n#define\tf_bmp_BPP\t2\n"
                     "const unsigned char f_bmp_bits[] = {\n\t0x36, 0x80, \n};\n"
                     "const int\tf_bmp_bits_nbytes = sizeof(f_bmp_bits);\n"
                     "#define\tf_bmp_BITS_NBYTES\tsizeof(f_bmp_bits)\n\n");
    RunResult image = run_tool(dir, {"-depth", "2", "-image_struct", "f.bmp"});
    EXPECT_NE(image.out.find("const IMAGE f_bmp = { 5, 1, 2, COLOR_MODE_GRAY4, 0, 0, (U8 *) f_bmp_bits };\n"),
              std::string::npos)
        << image.out;
    // Every image of the run, whatever its source.
    dir.write("m.bmp", bits_a5_bmp());
    // m.bmp is a 1-bit file, so its 4 shows that the option overrides the depth of the source.
    RunResult both = run_tool(dir, {"-depth", "4", "-array", "m.bmp", "f.bmp"});
    EXPECT_NE(both.out.find("const int\tm_bmp_bpp = 4;\n"), std::string::npos);
    EXPECT_NE(both.out.find("const int\tf_bmp_bpp = 4;\n"), std::string::npos);
}

// Averages 0, 99, 100, 101, 255 (an 8-bit file of grays) at depth 1.
TEST(Threshold, DecidesDepthOneOnly)
{
    Bmp b;
    b.bpp = 8;
    b.width = 5;
    // Three neighbouring grays around 100 show on which side of the threshold an equal average
    // falls.
    b.palette = {gray(0), gray(99), gray(100), gray(101), gray(255)};
    b.data = indexed_rows(8, {{0, 1, 2, 3, 4}});
    Bmp mono;
    mono.bpp = 1;
    mono.width = 2;
    mono.palette = {gray(100), White};
    mono.data = indexed_rows(1, {{0, 1}});
    // At depth 1 an average equal to the threshold or above it is light and packs as 0. With 100,
    // the averages 0 and 99 are dark, giving 11000 and so 0xC0; with 101, the gray 100 turns dark
    // too, giving 0xE0. At depth 4 the levels are 15 9 9 9 0 whatever the threshold, or 0xF9,
    // 0x99, 0x00.
    const std::vector<BinCase> cases = {
        {"default 128", b, 0, {0xF0}, "", {"-depth", "1"}},
        {"100: from 100 up is light", b, 0, {0xC0}, "", {"-depth", "1", "-threshold", "100"}},
        {"101", b, 0, {0xE0}, "", {"-depth", "1", "-threshold", "101"}},
        {"0: all light", b, 0, {0x00}, "", {"-depth", "1", "-threshold", "0"}},
        {"255: only white is light", b, 0, {0xF0}, "", {"-depth", "1", "-threshold", "255"}},
        {"leading zeros: 10", b, 0, {0x80}, "", {"-depth", "1", "-threshold", "010"}},
        {"ignored at depth 4", b, 0, {0xF9, 0x99, 0x00}, "", {"-threshold", "0"}},
        {"ignored at depth 2", b, 0, {0xEA, 0x00}, "", {"-depth", "2", "-threshold", "255"}},
        {"a 1-bit file's colours", mono, 0, {0x80}, "", {"-threshold", "101"}},
        {"a 1-bit file's colours, light", mono, 0, {0x00}, "", {"-threshold", "100"}},
    };
    expect_bin_cases(cases);
}

TEST(Identifiers, BasenameAndPrefixInEveryPlaceTheyAppear)
{
    TempDir dir;
    dir.write("pics/sub/a-1.bmp", bits_a5_bmp());
    dir.write("win\\9x.bmp", bits_a5_bmp());  // a backslash is a directory separator too
    // Characters that C does not allow in a name become underscores, so a-1.bmp gives a_1_bmp. The
    // name 9x_bmp starts with a digit and becomes a valid identifier only through the prefix.
    RunResult r = run_tool(dir, {"-basename", "-prefix", "img_", "-array", "pics/sub/a-1.bmp", "win\\9x.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *text : {"const int\timg_a_1_bmp_width = 8;\n", "const unsigned char img_9x_bmp_bits[] = {\n",
                             "#define\timg_9x_bmp_BITS_NBYTES\tsizeof(img_9x_bmp_bits)\n",
                             "const int\tBmp_width_array[] = {\n\timg_a_1_bmp_WIDTH,\n\timg_9x_bmp_WIDTH,\n};\n",
                             "const unsigned char * const Bmp_bits_array[] = {\n\timg_a_1_bmp_bits,\n\timg_9x_bmp_bits,\n};\n"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // The directory must not appear anywhere in the output, not only in the identifiers.
    EXPECT_EQ(r.out.find("pics"), std::string::npos);

    // Without -basename the directories stay in the identifier and their separators become
    // underscores. The two options give the same result in either order.
    struct Case {
        std::vector<std::string> args;
        const char *id;
    } cases[] = {
        {{"pics/sub/a-1.bmp"}, "pics_sub_a_1_bmp"},
        {{"-basename", "pics/sub/a-1.bmp"}, "a_1_bmp"},
        {{"-prefix", "_", "pics/sub/a-1.bmp"}, "_pics_sub_a_1_bmp"},
        {{"-prefix", "Z9_", "-basename", "win\\9x.bmp"}, "Z9_9x_bmp"},
        {{"win\\9x.bmp"}, "win_9x_bmp"},
    };
    for (const Case &c : cases) {
        RunResult one = run_tool(dir, c.args);
        EXPECT_NE(one.out.find(std::string("const unsigned char ") + c.id + "_bits[] = {\n"), std::string::npos)
            << c.id << "\n" << one.out;
    }
}

TEST(Identifiers, LengthAndDuplicatesAreCheckedBeforeAnyOutput)
{
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    dir.write("x.bmp", bits_a5_bmp());
    dir.write("x_bmp", bits_a5_bmp());
    dir.write("d1/x.bmp", bits_a5_bmp());
    // The full path maps to 206 characters, far over the limit, while -basename cuts it to a_bmp;
    // the pair of cases shows that the length is measured on the final identifier.
    const std::string long_dir(200, 'd');
    dir.write(long_dir + "/a.bmp", bits_a5_bmp());
    // a_bmp has five characters, so 94 of prefix make 99 and pass, and 95 make 100 and fail. The
    // last case repeats a file without -basename or -prefix and is accepted: there the duplicate
    // is let through.
    const RunCase cases[] = {
        {"99 characters", {"-prefix", std::string(94, 'p'), "a.bmp"}, 0, ""},
        {"100 characters", {"-prefix", std::string(95, 'p'), "-outfile", "o.c", "x.bmp", "a.bmp"}, 1,
         "Identifier too long: " + std::string(95, 'p') + "x_bmp\n"},
        {"a long path with -basename", {"-basename", long_dir + "/a.bmp"}, 0, ""},
        {"a long path without it", {"-prefix", "p", long_dir + "/a.bmp"}, 1,
         "Identifier too long: p" + long_dir + "_a_bmp\n"},
        {"the same name in two directories", {"-basename", "-outfile", "o.c", "x.bmp", "a.bmp", "d1/x.bmp"}, 1,
         "Duplicate identifier: x_bmp\n"},
        {"names that map alike", {"-prefix", "p_", "-outfile", "o.c", "x.bmp", "x_bmp"}, 1,
         "Duplicate identifier: p_x_bmp\n"},
        {"one file twice", {"-prefix", "p_", "-outfile", "o.c", "a.bmp", "a.bmp"}, 1, "Duplicate identifier: p_a_bmp\n"},
        {"without the options, as before", {"-outfile", "o.c", "a.bmp", "a.bmp"}, 0, ""},
    };
    for (const RunCase &c : cases) {
        RunResult r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // A successful case may print its C text or create o.c, so these two checks hold only for
        // refused runs.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "") << c.name;
            EXPECT_FALSE(dir.exists("o.c")) << c.name;
        }
        // The cases share one directory, so an o.c left by a successful run would make a later
        // refused one look as if it had written output. After a refused run there is nothing to
        // remove and the result is ignored.
        std::remove(dir.file("o.c").c_str());
    }
    // Many images: the check does not mistake different names for one.
    std::vector<std::string> many = {"-basename", "-outfile", "o.c"};
    for (int k = 0; k < 300; k++) {
        std::string name = "i" + std::to_string(k) + ".bmp";
        dir.write(name, bits_a5_bmp());
        many.push_back(name);
    }
    EXPECT_EQ(run_tool(dir, many).status, 0);
    // The new last name collides with one from the middle of the list, so comparing neighbours
    // alone would not find it.
    many.push_back("d1/i150.bmp");
    dir.write("d1/i150.bmp", bits_a5_bmp());
    EXPECT_EQ(run_tool(dir, many).err, "Duplicate identifier: i150_bmp\n");
}

// These macros must agree with bits_a5_bmp: 8 x 1 pixels at 1 bit, one byte of data, hence
// a_bmp_bits[1] in the expected header.
const char A_decls[] =
    "\n#define\ta_bmp_WIDTH\t8\n#define\ta_bmp_HEIGHT\t1\n#define\ta_bmp_BPP\t1\n"
    "#define\ta_bmp_BITS_NBYTES\tsizeof(a_bmp_bits)\n";
// These must agree with levels_bmp: three 4-bit pixels take 12 bits, rounded up to two bytes, and
// two rows make the 4 of b_bmp_bits[4].
const char B_decls[] =
    "\n#define\tb_bmp_WIDTH\t3\n#define\tb_bmp_HEIGHT\t2\n#define\tb_bmp_BPP\t4\n"
    "#define\tb_bmp_BITS_NBYTES\tsizeof(b_bmp_bits)\n";

// The order width, height, bpp matters, because the header is compared as one text.
std::string constants(const char *id)
{
    std::string s;
    for (const char *f : {"width", "height", "bpp"})
        s += std::string("extern const int ") + id + "_" + f + ";\n";
    return s;
}

// The body stands inside the extern "C" block, so that a C++ program looks for the names as a C
// compiler emits them. It has to begin with a blank line and end with a newline, as the
// surrounding text adds neither.
std::string header_text(const std::string &guard, const std::string &body)
{
    return "/* Declarations of the images converted by graypack. */\n#ifndef " + guard + "\n#define " + guard +
           "\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n" + body + "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
}

TEST(Header, TextOfEachForm)
{
    // The array sizes are the number of converted files, two here, and the tables come once, after
    // the declarations of all images.
    const std::string tables =
        "\nextern const int Num_bitmaps;\n"
        "extern const int Bmp_width_array[2];\nextern const int Bmp_height_array[2];\n"
        "extern const int Bmp_bpp_array[2];\nextern const unsigned char * const Bmp_bits_array[2];\n"
        "extern const int Bmp_bits_nbytes_array[2];\n";
    const std::string a_plain = A_decls + constants("a_bmp") +
                                "extern const unsigned char a_bmp_bits[1];\nextern const int a_bmp_bits_nbytes;\n";
    const std::string b_plain = B_decls + constants("b_bmp") +
                                "extern const unsigned char b_bmp_bits[4];\nextern const int b_bmp_bits_nbytes;\n";
    // The guard is built from the file name alone, in capitals and with other characters as
    // underscores: inc/My-Images.h gives GRAYPACK_MY_IMAGES_H. With -image_struct the IMAGE
    // declaration takes the place of the integer constants, while the macros stay. At depth 2 both
    // arrays have 2 bytes: one row of 16 bits, and two rows of 6 bits rounded up.
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::string header_path, guard, body;
    } cases[] = {
        {"plain", {}, "h.h", "GRAYPACK_H_H", a_plain + b_plain},
        {"tables", {"-array"}, "h.h", "GRAYPACK_H_H", a_plain + b_plain + tables},
        {"IMAGE definitions", {"-image_struct"}, "inc/My-Images.h", "GRAYPACK_MY_IMAGES_H",
         std::string(A_decls) + "extern const unsigned char a_bmp_bits[1];\nextern const IMAGE a_bmp;\n" + B_decls +
             "extern const unsigned char b_bmp_bits[4];\nextern const IMAGE b_bmp;\n"},
        {"depth 2", {"-depth", "2", "-prefix", "g"}, "h.h", "GRAYPACK_H_H",
         "\n#define\tga_bmp_WIDTH\t8\n#define\tga_bmp_HEIGHT\t1\n#define\tga_bmp_BPP\t2\n"
         "#define\tga_bmp_BITS_NBYTES\tsizeof(ga_bmp_bits)\n" +
             constants("ga_bmp") + "extern const unsigned char ga_bmp_bits[2];\nextern const int ga_bmp_bits_nbytes;\n" +
             "\n#define\tgb_bmp_WIDTH\t3\n#define\tgb_bmp_HEIGHT\t2\n#define\tgb_bmp_BPP\t2\n"
             "#define\tgb_bmp_BITS_NBYTES\tsizeof(gb_bmp_bits)\n" +
             constants("gb_bmp") + "extern const unsigned char gb_bmp_bits[2];\nextern const int gb_bmp_bits_nbytes;\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("a.bmp", bits_a5_bmp());
        dir.write("b.bmp", levels_bmp());
        // An empty file is enough to make the directory inc exist, since the converter is not
        // expected to create one for its header.
        dir.write("inc/.keep", {});
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"a.bmp", "b.bmp"});
        // The run without -header comes first and serves as the reference for the C text below.
        RunResult without = run_tool(dir, args);
        args.insert(args.begin(), {"-header", c.header_path});
        RunResult with = run_tool(dir, args);
        EXPECT_EQ(with.status, 0) << c.name << with.err;
        EXPECT_EQ(dir.read(c.header_path), header_text(c.guard, c.body)) << c.name;
        // The C source is the same text after its include line.
        std::string file = c.header_path.substr(c.header_path.find_last_of('/') + 1);
        // The include line names the header without its directory. For a path with no slash,
        // find_last_of gives npos, npos + 1 wraps to 0, and the whole path is kept.
        EXPECT_EQ(with.out, "#include \"" + file + "\"\n\n" + without.out) << c.name;
    }
}

// A failed run with -header leaves the header and the C source file as they
// were before it: absent, or an older file untouched, and no temporary file.
TEST(Header, AFailedRunLeavesBothPathsAsTheyWere)
{
    Bytes cut = levels_bmp();
    // One byte short, so the header and nearly all pixels are there and the failure comes late,
    // after a.bmp has been converted.
    cut.resize(cut.size() - 1);
    // In the cases with two files a.bmp comes first and is good, so the run already has output
    // under way when it fails. /dev/full accepts being opened but refuses the data, which tests a
    // failure in writing rather than in opening.
    const RunCase cases[] = {
        {"a later file missing", {"-header", "h.h", "-outfile", "o.c", "a.bmp", "missing.bmp"}, 1,
         "Cant open 'missing.bmp'!\n"},
        {"a later file cut short", {"-header", "h.h", "-outfile", "o.c", "a.bmp", "cut.bmp"}, 1,
         "EOF reading: cut.bmp\n"},
        {"a later name too long", {"-header", "h.h", "-outfile", "o.c", "a.bmp", std::string(100, 'n')}, 1,
         "File name too long: " + std::string(100, 'n') + "\n"},
        {"the output cannot be written", {"-header", "h.h", "-outfile", "/dev/full", "a.bmp"}, 1,
         "Error writing output!\n"},
        {"standard output", {"-header", "h.h", "a.bmp", "missing.bmp"}, 1, "Cant open 'missing.bmp'!\n"},
    };
    for (const RunCase &c : cases) {
        // Both starting states are needed: a run that deletes its partial output passes when
        // nothing was there before, but loses the older files when they were.
        for (bool existed : {false, true}) {
            TempDir dir;
            dir.write("a.bmp", bits_a5_bmp());
            dir.write("cut.bmp", cut);
            if (existed) {
                dir.write_text("h.h", "an older header\n");
                dir.write_text("o.c", "an older source\n");
            }
            RunResult r = run_tool(dir, c.args);
            const std::string what = std::string(c.name) + (existed ? ", over older files" : "");
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_EQ(dir.exists("h.h"), existed) << what;
            EXPECT_EQ(dir.exists("o.c"), existed) << what;
            if (existed) {
                EXPECT_EQ(dir.read("h.h"), "an older header\n") << what;
                EXPECT_EQ(dir.read("o.c"), "an older source\n") << what;
            }
            // A temporary file left under another name would show here, where the checks of h.h
            // and o.c cannot see it; names starting with a dot are not judged.
            for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
                std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "a.bmp" || name == "cut.bmp" || name == "h.h" || name == "o.c" || name[0] == '.')
                    << what << ": " << name << " left behind";
            }
        }
    }
    // A header that is not a regular file is written to, never removed.
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    // The run fails after the header path is taken, so its cleanup is put to the test; the shell's
    // test -c then confirms that the device is still a character device.
    RunResult r = run_tool(dir, {"-header", "/dev/null", "a.bmp", "missing.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::system("test -c /dev/null"), 0);
    RunResult full = run_tool(dir, {"-header", "/dev/full", "a.bmp"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Error writing output!\n");
    // A header that cannot be created stops the run before the output is.
    EXPECT_EQ(run_tool(dir, {"-header", "no/such/h.h", "-outfile", "o.c", "a.bmp"}).err,
              "Cannot create 'no/such/h.h'!\n");
    // The absence of o.c shows that the header is created before the output file.
    EXPECT_FALSE(dir.exists("o.c"));
}

// The C source and a file that includes the header (check.c, which tests
// sizes and pixels) compile with every warning an error, link and run: both
// as C99, both as C++17, and the C source as C99 under a C++17 program.
TEST(Header, SourceAndUserFileCompileLinkAndRun)
{
    // define selects the checks that check.c compiles in. The last variant uses those of -array
    // again, so the tables must look the same to a user whether or not the images are also IMAGE
    // values.
    struct Variant {
        const char *name, *define;
        std::vector<std::string> args;
    } variants[] = {
        {"plain", "CHECK_PLAIN", {"a.bmp", "b.bmp"}},
        {"array", "CHECK_ARRAY", {"-array", "a.bmp", "b.bmp"}},
        {"struct", "CHECK_STRUCT", {"-image_struct", "a.bmp", "b.bmp"}},
        {"struct and tables", "CHECK_ARRAY", {"-image_struct", "-array", "a.bmp", "b.bmp"}},
    };
    const std::string tests = GRAYPACK_TEST_DIR;
    const std::string warnings = " -Wall -Wextra -pedantic -Werror -I" + tests + "/compile";
    const std::string c99 = std::string(GRAYPACK_CC) + " -std=c99" + warnings;
    // The option -x c++ sets the language, so that the .c suffix of both sources has no say in it.
    const std::string cxx17 = std::string(GRAYPACK_CXX) + " -x c++ -std=c++17" + warnings;
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    dir.write("b.bmp", levels_bmp());
    for (const Variant &v : variants) {
        std::vector<std::string> args = {"-outfile", "gen.c", "-header", "gen.h"};
        args.insert(args.end(), v.args.begin(), v.args.end());
        // Without gen.c and gen.h the commands below could only fail, so the test stops here.
        ASSERT_EQ(run_tool(dir, args).status, 0) << v.name;
        // The IMAGE type comes from the display header, before the source.
        const std::string gen = " -include display.h -c " + dir.file("gen.c") + " -o " + dir.file("gen.o");
        // The single quotes bring the double quotes through the shell, so that GENERATED becomes a
        // quoted path that an include line can use.
        const std::string user = " -DGENERATED='\"" + dir.file("gen.h") + "\"' -D" + v.define + " -c " + tests +
                                 "/compile/check.c -o " + dir.file("user.o");
        const std::string link = " " + dir.file("gen.o") + " " + dir.file("user.o") + " -o " + dir.file("check");
        // Linking uses the bare compiler name, because -x c++ would make it read the object files
        // as source text. The third pair links only if the header gives the names C linkage, and
        // needs the C++ compiler for the C++ half.
        struct Pair {
            std::string gen, user, link;
        } pairs[] = {{c99, c99, GRAYPACK_CC}, {cxx17, cxx17, GRAYPACK_CXX}, {c99, cxx17, GRAYPACK_CXX}};
        for (const Pair &p : pairs) {
            // The order is fixed, as each command uses what the ones before it made; the last one
            // runs the program, whose exit status must be 0.
            for (const std::string &cmd : {p.gen + gen, p.user + user, p.link + link, dir.file("check")})
                EXPECT_EQ(std::system(cmd.c_str()), 0) << v.name << ": " << cmd;
            // If the next link failed, a program left from this pair would still run and hide that
            // nothing new was built.
            std::remove(dir.file("check").c_str());
        }
    }
}

}  // namespace
