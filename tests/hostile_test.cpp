// Hostile input: every cut of valid files, converted in this process; then,
// through the built executable, header fields at and past every limit,
// unsupported kinds, and runs over many files.  Each case states the exact
// outcome.
#include "support.h"

#include <gtest/gtest.h>

namespace {

// Small bitmaps are described as Bmp values by make(), altered one field at a time, and turned
// into file bytes by bmp_bytes(). The values from valid_files() feed the parameterized cut test,
// while the header tests collect rows of bitmap, exit status, packed bytes and error text for
// expect_bin_cases(). Two cases do not fit that table, the mismatched header size and the
// 5000-file run, so they write their input into a TempDir and start the tool themselves. The
// expected bytes are literals worked out by hand from the pixel indices, so a change to a palette
// or a pixel row here must be carried through to them.
const std::uint32_t White = 0x00FFFFFF;
const std::uint32_t Black = 0x00000000;

// The data is stored as given, already in file form: indexed_rows() or rgb_rows() supply it for
// plain pixels, and run-length cases pass their raw codes. The depth is narrowed to 16 bits, so
// 65535 is the largest that survives.
Bmp make(int bpp, std::uint32_t width, std::uint32_t height, Bytes data,
         std::vector<std::uint32_t> palette = {}, std::uint32_t compression = 0)
{
    Bmp b;
    b.bpp = std::uint16_t(bpp);
    b.width = width;
    b.height = height;
    b.data = std::move(data);
    b.palette = std::move(palette);
    b.compression = compression;
    return b;
}

struct Valid {
    const char *name;
    Bmp bmp;
};

// In the rle4 entry, 5, 0x12 is a run 1 2 1 2 1, and 0, 0 ends that row two pixels short of its
// width of 7. Then 0, 5 announces five literal pixels, 1 to 5, held in three bytes plus one of
// padding, and 2, 0x77 completes the row before the 0, 1 end marker.
std::vector<Valid> valid_files()
{
    Bmp v5 = make(8, 3, 2, indexed_rows(8, {{1, 2, 3}, {4, 5, 6}}), level_palette(8));
    v5.hdr_size = 124;
    return {
        {"1bit", make(1, 10, 2, indexed_rows(1, {{1, 0, 1, 0, 1, 0, 1, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 0}}),
                      {White, Black})},
        {"4bit", make(4, 5, 2, indexed_rows(4, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}), level_palette(11))},
        {"8bit", make(8, 3, 2, indexed_rows(8, {{1, 2, 3}, {4, 5, 6}}), level_palette(7))},
        {"24bit", make(24, 3, 2, rgb_rows(24, {{White, Black, gray(0x80)}, {Black, White, Black}}))},
        {"32bit", make(32, 2, 2, rgb_rows(32, {{White, Black}, {0xFF808080, Black}}))},
        {"rle4", make(4, 7, 2, {5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 2, 0x77, 0, 1}, level_palette(16), 2)},
        {"rle8", make(8, 6, 3, {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 7, 0, 0, 6, 9, 0, 1}, level_palette(10), 1)},
        {"header124", v5},
    };
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Valid. Without it a failure would print the raw bytes of the parameter.
void PrintTo(const Valid &v, std::ostream *os)
{
    *os << v.name;
}

class Prefixes : public testing::TestWithParam<Valid> {};

// The same message is expected wherever the cut falls, in the header, the palette or the pixels. A
// new entry in valid_files() must therefore need its last byte: with a spare one at the end, the
// longest cut would still convert.
TEST_P(Prefixes, EveryCutStopsWithEndOfFile)
{
    expect_every_cut_stops(bmp_bytes(GetParam().bmp), "EOF reading: x.bmp\n");
}

// The names become part of the test names, so they must be unique and free of spaces and hyphens:
// "1bit", not "1-bit".
INSTANTIATE_TEST_SUITE_P(ValidFiles, Prefixes, testing::ValuesIn(valid_files()),
                         [](const testing::TestParamInfo<Valid> &p) { return std::string(p.param.name); });

// Changes only the count and leaves the palette as it is, so the two can disagree. The bitmap is
// taken by value, which keeps the shared fixtures intact.
Bmp with_ncolors(Bmp b, std::uint32_t n)
{
    b.ncolors = n;
    return b;
}

TEST(HostileHeaders, ColourCounts)
{
    // A full table whose entries are not the fixed white and black, and pixels
    // that use indices 0 to 3 (0 and 1 at one bit).
    const Bmp one = make(1, 2, 1, indexed_rows(1, {{0, 1}}), {Black, White});
    const Bmp four = make(4, 4, 1, indexed_rows(4, {{0, 1, 2, 3}}), level_palette(16));
    const Bmp eight = make(8, 4, 1, indexed_rows(8, {{0, 1, 2, 3}}), level_palette(256));
    // Two 4-bit levels share a byte, so indices 0 to 3 give 0x01, 0x23. With one entry read, index
    // 0 stays level 0 and the other three fall on black, level 15: 0, F, F, F.
    const Bytes all = {0x01, 0x23}, first_only = {0x0F, 0xFF};
    const std::string eof = "EOF reading: x.bmp\n";
    Bmp rgb = make(24, 2, 1, rgb_rows(24, {{Black, White}}));
    // Here the table really is in the file, n entries long, unlike with_ncolors(). The filler is
    // neither black nor white, so pixels taken from the table by mistake would not give 0xF0.
    auto rgb_table = [&](std::uint32_t n) {
        Bmp b = rgb;
        b.palette.assign(n, 0x12345678);
        return b;
    };
    // For the one-bit rows a set bit is black. Pixels 0, 1 through the file's black, white table
    // give 10, or 0x80; the fixed white, black table gives 01, or 0x40; two blacks give 11, or
    // 0xC0.
    expect_bin_cases({
        {"1-bit, 0: the fixed white and black", with_ncolors(one, 0), 0, {0x40}, ""},
        {"1-bit, 1: entry 1 keeps the empty table's black", with_ncolors(one, 1), 0, {0xC0}, ""},
        {"1-bit, 2", with_ncolors(one, 2), 0, {0x80}, ""},
        {"1-bit, 3", with_ncolors(one, 3), 0, {0x80}, ""},
        {"1-bit, 0xFFFFFFFF", with_ncolors(one, 0xFFFFFFFF), 0, {0x80}, ""},
        {"4-bit, 0: a full table", with_ncolors(four, 0), 0, all, ""},
        {"4-bit, 1", with_ncolors(four, 1), 0, first_only, ""},
        {"4-bit, 16", with_ncolors(four, 16), 0, all, ""},
        {"4-bit, 17", with_ncolors(four, 17), 0, all, ""},
        {"4-bit, 0xFFFFFFFF", with_ncolors(four, 0xFFFFFFFF), 0, all, ""},
        {"8-bit, 0: a full table", with_ncolors(eight, 0), 0, all, ""},
        {"8-bit, 1", with_ncolors(eight, 1), 0, first_only, ""},
        {"8-bit, 256", with_ncolors(eight, 256), 0, all, ""},
        {"8-bit, 257", with_ncolors(eight, 257), 0, all, ""},
        {"8-bit, 0xFFFFFFFF", with_ncolors(eight, 0xFFFFFFFF), 0, all, ""},
        {"24-bit, 0", rgb_table(0), 0, {0xF0}, ""},
        {"24-bit, 1: stepped over", rgb_table(1), 0, {0xF0}, ""},
        {"24-bit, 257: stepped over", rgb_table(257), 0, {0xF0}, ""},
        {"24-bit, 0xFFFFFFFF: past the end", with_ncolors(rgb, 0xFFFFFFFF), 1, {}, eof},
    });
}

TEST(HostileHeaders, HeaderSizesAndDataOffsets)
{
    const std::string eof = "EOF reading: x.bmp\n";
    const Bmp eight = make(8, 4, 1, indexed_rows(8, {{0, 1, 2, 3}}), level_palette(256));
    const Bmp rgb = make(24, 2, 1, rgb_rows(24, {{Black, White}}));
    auto hdr = [](Bmp b, std::uint32_t size) {
        Bmp c = b;
        c.hdr_size = size;
        return c;
    };
    auto offset = [](Bmp b, std::uint32_t at) {
        Bmp c = b;
        c.data_offset = at;
        return c;
    };
    // One past the last byte, so a data offset equal to it leaves no pixels to read.
    const std::uint32_t file_size = std::uint32_t(bmp_bytes(eight).size());
    expect_bin_cases({
        {"8-bit, size 0", hdr(eight, 0), 0, {0x01, 0x23}, ""},
        {"8-bit, size 12", hdr(eight, 12), 0, {0x01, 0x23}, ""},
        {"8-bit, size 40", hdr(eight, 40), 0, {0x01, 0x23}, ""},
        {"8-bit, size 124", hdr(eight, 124), 0, {0x01, 0x23}, ""},
        {"8-bit, size 0xFFFFFFFF", hdr(eight, 0xFFFFFFFF), 1, {}, eof},
        {"24-bit, size 0", hdr(rgb, 0), 0, {0xF0}, ""},
        {"24-bit, size 124", hdr(rgb, 124), 0, {0xF0}, ""},
        {"24-bit, size 0xFFFFFFFF", hdr(rgb, 0xFFFFFFFF), 1, {}, eof},
        // Offset 0: the pixels are 'B', 'M' and the file size, 1082 = 0x043a:
        // indices 0x42, 0x4d and 0x3a are black, index 4 is level 4.
        {"8-bit, data offset 0", offset(eight, 0), 0, {0xFF, 0xF4}, ""},
        // Offset 18: the pixels are the width field, 04 00 00 00.
        {"8-bit, data offset inside the header", offset(eight, 18), 0, {0x40, 0x00}, ""},
        {"8-bit, data offset at the end", offset(eight, file_size), 1, {}, eof},
        {"8-bit, data offset 0xFFFFFFFF", offset(eight, 0xFFFFFFFF), 1, {}, eof},
        {"24-bit ignores its data offset", offset(rgb, 0xFFFFFFFF), 0, {0xF0}, ""},
    });
    // A 124-byte size on a 40-byte header: the 256 entries would be read
    // from offset 138, past what the file holds.
    Bmp longer = eight;
    // The table would end at 138 + 4 * 256 = 1162, beyond the file's 1082 bytes.
    longer.size_field = 124;
    TempDir dir;
    dir.write("x.bmp", bmp_bytes(longer));
    RunResult r = run_tool(dir, {"x.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, eof);
}

TEST(HostileHeaders, UnsupportedDepthsAndCompressions)
{
    std::vector<BinCase> cases;
    for (int bpp : {0, 2, 3, 5, 15, 17, 31, 48, 64, 65535}) {
        Bmp b = make(bpp, 1, 1, {0, 0, 0, 0});
        cases.push_back({"depth " + std::to_string(bpp), b, 1, {},
                         "Unsupported color depth: " + std::to_string(bpp) + "!\nError reading bmp header!\n"});
    }
    // Depth 4 with code 2 and depth 8 with code 1 are absent because they are the run-length kinds
    // that valid_files() converts. A refused compression gives one line of error text, where a
    // refused depth gives two.
    struct Comp {
        int bpp;
        std::uint32_t code;
        std::string err;
    } comps[] = {
        {1, 1, "1bpp does not support compression\n"},         {1, 2, "1bpp does not support compression\n"},
        {1, 3, "1bpp does not support compression\n"},         {4, 1, "4bpp - unsupported compression: 1\n"},
        {4, 3, "4bpp - unsupported compression: 3\n"},         {4, 4, "4bpp - unsupported compression: 4\n"},
        {4, 5, "4bpp - unsupported compression: 5\n"},         {8, 2, "8bpp - unsupported compression: 2\n"},
        {8, 3, "8bpp - unsupported compression: 3\n"},         {8, 4, "8bpp - unsupported compression: 4\n"},
        {8, 5, "8bpp - unsupported compression: 5\n"},         {24, 1, "24bpp does not support compression\n"},
        {24, 3, "24bpp does not support compression\n"},       {24, 4, "24bpp does not support compression\n"},
        {32, 1, "32bpp does not support compression\n"},       {32, 4, "32bpp does not support compression\n"},
        {32, 5, "32bpp does not support compression\n"},
    };
    for (const Comp &c : comps)
        cases.push_back({std::to_string(c.bpp) + "-bit, compression " + std::to_string(c.code), make(c.bpp, 1, 1, {0, 0, 0, 0}, level_palette(c.bpp == 1 ? 2 : 16), c.code),
                         1, {}, c.err});
    expect_bin_cases(cases);
}

TEST(ManyFiles, EachInputIsClosedAfterItsImage)
{
    TempDir dir;
    dir.write("i.bmp", bmp_bytes(make(4, 2, 1, indexed_rows(4, {{1, 2}}), level_palette(16))));
    std::string names;
    // Six characters a name make about 30000 in all, which has to fit in the single command string
    // handed to the shell.
    for (int i = 0; i < 5000; i++)
        names += " i.bmp";
    // With 16 descriptors, an input left open would soon make opening fail.
    std::string cmd = "cd " + dir.path + " && ulimit -n 16 && " + GRAYPACK_EXE + " -array" + names +
                      " > out.c 2> err.txt";
    // The steps are joined by &&, so a failed cd or ulimit also ends up here as a nonzero status.
    // The descriptor limit binds only the shell started for this command, not the test process.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.read("err.txt");
    std::string out = dir.read("out.c");
    EXPECT_NE(out.find("const int\tNum_bitmaps = 5000;\n"), std::string::npos);
    std::size_t arrays = 0;
    // Indices 1 and 2 pack into the one byte 0x12. Matching through the closing brace counts only
    // complete arrays, and at++ moves past the start of a match so that it is not found again.
    for (std::size_t at = 0; (at = out.find("const unsigned char i_bmp_bits[] = {\n\t0x12, \n};\n", at)) != std::string::npos; at++)
        arrays++;
    EXPECT_EQ(arrays, 5000u);
}

}  // namespace
