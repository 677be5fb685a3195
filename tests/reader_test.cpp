// Reading BMP files: header, colour table and the uncompressed decoders,
// seen through the packed rows of the binary output.
#include "support.h"

#include <gtest/gtest.h>

namespace {

// Colour words are 0x00RRGGBB; written low byte first they give the blue, green, red order of a
// BMP file. In the packed output white is level 0 and black the highest level, so a black pixel
// has all its bits set.
const std::uint32_t White = 0x00FFFFFF;
const std::uint32_t Black = 0x00000000;

// Takes the picture by value and returns it changed, so a case can be built inside a table of
// cases. The change comes after the builder has derived width, height and pixel rows, so a field
// set here can contradict the data on purpose, such as a height of 3 over two bytes of pixels.
template <typename F> Bmp with(Bmp b, F change)
{
    change(b);
    return b;
}


// Pictures of 4 bits and more come out as two pixels per byte, the first in the high half, and
// each row starts a new byte. A gray g becomes level (255 - g) / 17: the row 170, 0, 255 gives
// levels 5, 15, 0 and so the bytes 5F 00. Pure red averages to 255 / 3 = 85, which is level 10,
// hence the A digits of the colour case.
TEST(Reader, DecodesEveryUncompressedDepth)
{
    // Index k of this table is the gray that packs to level k, so the expected bytes can be read
    // as the indices themselves: the row 1, 2, 3 becomes 12 30.
    const auto p16 = level_palette(16);
    expect_bin_cases({
        {"8-bit, rows stored bottom-up", palette_bmp(8, {{1, 2, 3}, {4, 5, 6}}, p16), 0,
         {0x12, 0x30, 0x45, 0x60}, ""},
        {"4-bit", palette_bmp(4, {{1, 2, 3}, {4, 5, 6}}, p16), 0, {0x12, 0x30, 0x45, 0x60}, ""},
        {"1-bit, width 10: stride 4, pixels past the width and padding ignored",
         with(palette_bmp(1, {{0}}, {White, Black}),
              [](Bmp &b) {
                  // Ten one-bit pixels take two bytes and a row is padded to four, so the eight
                  // bytes set below are two rows, the bottom one first.
                  b.width = 10;
                  b.height = 2;
                  // Only the top two bits of 7F and BF belong to pixels; the rest are ones, so a
                  // decoder that lets them through fails. The second stored row is the top one: 81
                  // BF holds the pixels 10000001 10, which pack to 81 80.
                  b.data = {0x40, 0x7F, 0xFF, 0xFF, 0x81, 0xBF, 0xFF, 0xFF};
              }),
         0, {0x81, 0x80, 0x40, 0x40}, ""},
        {"24-bit", rgb_bmp(24, {{gray(170), gray(0), gray(255)}}), 0, {0x5F, 0x00}, ""},
        {"24-bit, width 1: one padding byte per row", rgb_bmp(24, {{gray(255)}, {gray(0)}}), 0,
         {0x00, 0xF0}, ""},
        {"32-bit: the fourth byte carries no gray",
         rgb_bmp(32, {{0xFF000000 | White, Black, 0x7F000000 | gray(0x88), 0xFF000000 | Black}}), 0,
         {0x0F, 0x7F}, ""},
        {"colour words weigh the three components equally",
         rgb_bmp(24, {{0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00}}), 0, {0xAA, 0xA5}, ""},
        {"8-bit, width 0: one byte per row, nothing stored",
         with(palette_bmp(8, {{0}}, p16), [](Bmp &b) { b.width = 0; b.height = 3; b.data = {9, 9, 9}; }),
         0, {}, ""},
        {"8-bit, width 0: that byte must be there",
         with(palette_bmp(8, {{0}}, p16), [](Bmp &b) { b.width = 0; b.height = 3; b.data = {9, 9}; }),
         1, {}, "EOF reading: x.bmp\n"},
        {"24-bit, width 0 reads no pixel bytes",
         with(rgb_bmp(24, {{0}}), [](Bmp &b) { b.width = 0; b.height = 5; b.data = {}; }), 0, {}, ""},
        {"height 0", with(palette_bmp(8, {{0}}, p16), [](Bmp &b) { b.height = 0; b.data = {}; }), 0, {},
         ""},
    });
}

// How many table entries are loaded depends on the depth, the colour count and the important
// colours. For 4-bit input a zero count means a full table of 16, unless important colours are
// given, and then none is loaded. The 24-bit count of 0x40000000 entries at four bytes each is 2
// to the power 32, which would wrap to 0 in 32-bit arithmetic and make the file look readable.
TEST(Reader, ColourTable)
{
    const auto p16 = level_palette(16);
    // Entries that were never loaded are zero, which is black: with two entries loaded, indices 2
    // and 3 both give level 15 and the second byte is FF. Gray 0x80 gives 127 / 17, cut to level
    // 7.
    expect_bin_cases({
        {"1-bit without colour count: white and black whatever its table says",
         with(palette_bmp(1, {{1, 1, 1, 1, 0, 0, 0, 0}}, {Black, White}), [](Bmp &b) { b.ncolors = 0; }),
         0, {0xF0}, ""},
        {"1-bit with colour count 2 uses its own table",
         palette_bmp(1, {{1, 1, 1, 1, 0, 0, 0, 0}}, {Black, White}), 0, {0x0F}, ""},
        {"4-bit, colour count 2: two entries read, the others keep the (empty) table",
         palette_bmp(4, {{0, 1, 2, 3}}, {White, gray(0x80)}), 0, {0x07, 0xFF}, ""},
        {"8-bit with a 20-colour table", palette_bmp(8, {{19, 3}}, level_palette(20)), 0, {0xF3}, ""},
        {"8-bit, colour count over 256: the table holds 256",
         with(palette_bmp(8, {{1, 2}}, level_palette(256)), [](Bmp &b) { b.ncolors = 0xFFFFFFFF; }), 0, {0x12}, ""},
        {"4-bit without colour count but with important colours reads no table",
         with(palette_bmp(4, {{0, 1}}, {}), [](Bmp &b) { b.important = 1; }), 0, {0xFF}, ""},
        {"4-bit without counts reads a full table",
         with(palette_bmp(4, {{1, 15}}, p16), [](Bmp &b) { b.ncolors = 0; }), 0, {0x1F}, ""},
        {"8-bit pixels start at the data offset", with(palette_bmp(8, {{1, 2}}, p16), [](Bmp &b) { b.gap = 6; }),
         0, {0x12}, ""},
        {"24-bit pixels start after the header whatever the data offset says",
         with(rgb_bmp(24, {{gray(0), gray(255)}}), [](Bmp &b) { b.data_offset = 0x1000; }), 0, {0xF0}, ""},
        {"24-bit with a colour count: the table is stepped over",
         with(rgb_bmp(24, {{gray(0), gray(255)}}),
              [](Bmp &b) { b.palette = {0x11111111, 0x22222222, 0x33333333}; }),
         0, {0xF0}, ""},
        {"24-bit colour count past the end of the file",
         with(rgb_bmp(24, {{gray(0)}}), [](Bmp &b) { b.ncolors = 0x40000000; }), 1, {},
         "EOF reading: x.bmp\n"},
    });
}

// bmp_bytes fills a header beyond its 40 known bytes with 0xEE. A reader that took the table from
// offset 54 would load that filler, 84 bytes of it for a 124-byte header, and every one of the 16
// entries would be the same light gray, so index 15 could not come out as level 15.
TEST(Reader, LongerInformationHeaders)
{
    expect_bin_cases({
        {"124-byte header: the table follows the real header",
         with(palette_bmp(8, {{1, 15}}, level_palette(16)), [](Bmp &b) { b.hdr_size = 124; }), 0, {0x1F},
         ""},
        {"108-byte header: 24-bit pixels follow the real header",
         with(rgb_bmp(24, {{gray(255), gray(0), gray(0x88)}}), [](Bmp &b) { b.hdr_size = 108; }), 0,
         {0x0F, 0x70}, ""},
        {"header size past the end of the file",
         with(rgb_bmp(24, {{gray(0)}}), [](Bmp &b) { b.hdr_size = 0xFFFFFFFF; }), 1, {},
         "EOF reading: x.bmp\n"},
        {"a 12-byte header is the core layout",
         with(palette_bmp(8, {{2, 1}}, level_palette(256)), [](Bmp &b) { b.hdr_size = 12; }), 0, {0x21},
         ""},
    });
}

// Three limits hold together: 8192 columns, 10240 rows and 10485760 pixels. Cases sit on both
// sides of each: 1025 x 10230 is 10485750 pixels and passes, 1025 x 10231 is 10486775 and is
// refused.
TEST(Reader, SizeLimits)
{
    const auto p2 = std::vector<std::uint32_t>{White, Black};
    // Makes a 1-bit picture with every stored bit set, so all of its pixels are black. The caller
    // passes the byte count, which has to be the padded row size times the height for a file that
    // should convert: 1025 pixels take 33 words, 132 bytes a row.
    auto sized = [&](std::uint32_t w, std::uint32_t h, std::size_t data) {
        return with(palette_bmp(1, {{0}}, p2), [=](Bmp &b) {
            b.width = w;
            b.height = h;
            b.data = Bytes(data, 0xFF);
        });
    };
    // Black rows of whole bytes, and one more pixel in the top bit.
    auto black = [](std::size_t bytes, std::size_t rows, bool one_more) {
        Bytes row(bytes, 0xFF);
        // The file has ones in its row padding too, so the expected last byte of 80 also proves
        // that bits past the width are cleared.
        if (one_more)
            row.push_back(0x80);
        Bytes all;
        for (std::size_t r = 0; r < rows; r++)
            all.insert(all.end(), row.begin(), row.end());
        return all;
    };
    const std::string too_large = "BMP image too large, 10485760 pixels max\n";
    expect_bin_cases({
        {"width 1024", sized(1024, 1, 128), 0, Bytes(128, 0xFF), ""},
        {"height 10240", sized(1, 10240, 4 * 10240), 0, Bytes(10240, 0x80), ""},
        {"width 1025", sized(1025, 1, 132), 0, black(128, 1, true), ""},
        {"width 8192", sized(8192, 2, 2 * 1024), 0, black(1024, 2, false), ""},
        {"8192 x 1280: as many pixels as 1024 x 10240", sized(8192, 1280, 1024 * 1280), 0, black(1024, 1280, false),
         ""},
        {"1025 x 10230, within the count", sized(1025, 10230, 132 * 10230), 0, black(128, 10230, true), ""},
        {"width 8193", sized(8193, 1, 1028), 1, {}, "BMP image too wide, 8192 max\n"},
        {"height 10241", sized(1, 10241, 4 * 10241), 1, {}, "BMP Image too tall, 10240 max\n"},
        {"top-down, height -10241", sized(1, 0u - 10241, 4 * 10241), 1, {}, "BMP Image too tall, 10240 max\n"},
        {"8192 x 1281: one row of pixels too many", sized(8192, 1281, 1024 * 1281), 1, {}, too_large},
        {"1025 x 10231", sized(1025, 10231, 132 * 10231), 1, {}, too_large},
        {"top-down 8192 x 1281", sized(8192, 0u - 1281, 1024 * 1281), 1, {}, too_large},
        // Checked in this order: the width, the height, the count; all
        // before any pixel is read (the files hold none).
        {"too wide and too tall", sized(8193, 10241, 0), 1, {}, "BMP image too wide, 8192 max\n"},
        {"too tall and too many", sized(8192, 10241, 0), 1, {}, "BMP Image too tall, 10240 max\n"},
        {"too many, no pixel data", sized(4096, 2561, 0), 1, {}, too_large},
        {"width 0xFFFFFFFF", sized(0xFFFFFFFF, 1, 4), 1, {}, "BMP image too wide, 8192 max\n"},
        {"0xFFFFFFFF x 0xFFFFFFFF", sized(0xFFFFFFFF, 0xFFFFFFFF, 4), 1, {}, "BMP image too wide, 8192 max\n"},
    });
}

// Each case expects one exact message, so it also fixes which check speaks first. An unknown depth
// gives two lines, its own and the general header error, while an unsupported compression gives
// only its own.
TEST(Reader, RefusesWhatItCannotRead)
{
    const auto p16 = level_palette(16);
    auto depth = [](int bpp) { return with(Bmp{}, [=](Bmp &b) { b.bpp = std::uint16_t(bpp); b.data = {0, 0, 0, 0}; }); };
    // Builds a picture that differs from an ordinary one of that depth only in its compression
    // word, so the refusal can come from nothing else. An 8-bit picture gets 16 table entries
    // here, enough for its single index 0.
    auto comp = [&](int bpp, std::uint32_t code) {
        return with(bpp >= 24 ? rgb_bmp(bpp, {{0}}) : palette_bmp(bpp, {{0}}, level_palette(1 << (bpp < 8 ? bpp : 4))),
                    [=](Bmp &b) { b.compression = code; });
    };
    const std::string hdr = "Error reading bmp header!\n";
    expect_bin_cases({
        {"first byte not B", with(depth(8), [](Bmp &b) { b.magic[0] = 'X'; }), 1, {}, hdr},
        {"second byte not M", with(depth(8), [](Bmp &b) { b.magic[1] = 'A'; }), 1, {}, hdr},
        {"15-bit", depth(15), 1, {}, "Unsupported color depth: 15!\n" + hdr},
        {"2-bit", depth(2), 1, {}, "Unsupported color depth: 2!\n" + hdr},
        {"depth 0", depth(0), 1, {}, "Unsupported color depth: 0!\n" + hdr},
        {"depth 65535", depth(65535), 1, {}, "Unsupported color depth: 65535!\n" + hdr},
        {"1-bit compressed", comp(1, 1), 1, {}, "1bpp does not support compression\n"},
        {"4-bit, code 1", comp(4, 1), 1, {}, "4bpp - unsupported compression: 1\n"},
        {"4-bit, code 3", comp(4, 3), 1, {}, "4bpp - unsupported compression: 3\n"},
        {"8-bit, code 2", comp(8, 2), 1, {}, "8bpp - unsupported compression: 2\n"},
        {"8-bit, code 0xFFFFFFFF", comp(8, 0xFFFFFFFF), 1, {}, "8bpp - unsupported compression: 4294967295\n"},
        {"24-bit compressed", comp(24, 1), 1, {}, "24bpp does not support compression\n"},
        {"32-bit, code 4", comp(32, 4), 1, {}, "32bpp does not support compression\n"},
    });
}

TEST(Reader, AShortFileStopsWithEndOfFile)
{
    // The file is 126 bytes: 54 of headers, 64 of table up to offset 118, then two rows of four
    // bytes. The last cut, at 125, removes only a padding byte of the top row, so padding has to
    // be present as well.
    const Bytes whole = bmp_bytes(palette_bmp(8, {{1, 2}, {3, 4}}, level_palette(16)));
    // Cut inside the magic, a 16- and a 32-bit field, the table and the pixels.
    for (std::size_t len : {std::size_t(1), std::size_t(12), std::size_t(27), std::size_t(29),
                            std::size_t(52), std::size_t(60), std::size_t(54 + 64), whole.size() - 1}) {
        TempDir dir;
        dir.write("x.bmp", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(len)));
        RunResult r = run_tool(dir, {"x.bmp"});
        EXPECT_EQ(r.status, 1) << len;
        EXPECT_EQ(r.err, "EOF reading: x.bmp\n") << len;
        // Nothing may be written before the whole picture has been read.
        EXPECT_EQ(r.out, "") << len;
    }
}

// The colour table outlives one input within a run. The first file loads all 256 entries, the
// second loads none because its count is zero and it names an important colour, and so its indices
// 2 and 3 still come out as levels 2 and 3.
TEST(Reader, TheColourTableCarriesOverToAnImageThatLoadsNone)
{
    TempDir dir;
    dir.write("a.bmp", bmp_bytes(palette_bmp(8, {{1}}, level_palette(256))));
    dir.write("b.bmp", bmp_bytes(with(palette_bmp(4, {{2, 3}}, {}), [](Bmp &b) { b.important = 1; })));
    RunResult r = run_tool(dir, {"a.bmp", "b.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("const unsigned char b_bmp_bits[] = {\n\t0x23, \n};\n"), std::string::npos)
        << r.out;
    // On its own the same file is black: the table starts empty.
    r = run_tool(dir, {"b.bmp"});
    EXPECT_NE(r.out.find("const unsigned char b_bmp_bits[] = {\n\t0xff, \n};\n"), std::string::npos)
        << r.out;
}

}  // namespace

namespace {

// An image editor's default BMPs carry a 124-byte header: they convert like
// the same pictures saved with the 40-byte header.
TEST(Reader, LongHeaderFilesWrittenByAnImageEditor)
{
    // The tool is started in the temporary directory, so fixtures are named by a full path and not
    // relative to the place where the tests run.
    const std::string fixtures = std::string(GRAYPACK_TEST_DIR) + "/fixtures/";
    TempDir dir;
    for (const char *kind : {"rgb24", "pal4"}) {
        // The first form merely repeats the -to_bin already given and so covers the default pixel
        // order.
        for (const char *form : {"-to_bin", "-lcdorder"}) {
            RunResult v5 = run_tool(dir, {"-to_bin", form, fixtures + "im_v5_" + kind + ".bmp"});
            RunResult v3 = run_tool(dir, {"-to_bin", form, fixtures + "im_v3_" + kind + ".bmp"});
            EXPECT_EQ(v5.status, 0) << kind << v5.err;
            EXPECT_EQ(v3.status, 0) << kind << v3.err;
            // 20 header bytes come before the pixels. Checking the size first keeps two equally
            // empty outputs from passing as equal.
            ASSERT_EQ(v5.out.size(), 20u + 9 * 12) << kind;
            EXPECT_EQ(v5.out, v3.out) << kind;
        }
    }
}

}  // namespace
