// The BMP forms beyond the plain 40-byte header: the core and short header
// layouts, top-down rows, bit-field and 16-bit pixels, alpha and the options
// that steer it.  Each is checked through the packed rows it gives, and
// against the 24-bit file of the same picture in every output form.
#include "support.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

namespace {

// Colours are 0x00RRGGBB words with a zero top byte. In a file whose mask or option makes that
// byte alpha, White therefore means fully transparent, so opaque pixels have to be written as
// 0xFF000000 | colour.
const std::uint32_t White = 0x00FFFFFF;
const std::uint32_t Black = 0x00000000;
const std::string Bad_header = "Error reading bmp header!\n";
// Built from Bad_header, so it has to stay below it: constants of one source file that need
// run-time construction are set up in order of declaration. A refused set of masks prints both
// lines, first the reason and then the general header error.
const std::string Bad_fields = "Invalid bit fields!\n" + Bad_header;

// 16- or 32-bit pixel words with the given masks (none: plain 16-bit 5-5-5),
// rows top row first, the sizes taken from them.
Bmp word_bmp(int bpp, std::vector<std::uint32_t> masks, const std::vector<std::vector<std::uint32_t>> &rows,
             std::uint32_t compression = 3, std::uint32_t hdr_size = 40)
{
    // The width comes from rows[0], so there must be at least one row. Bits per pixel, masks and
    // compression code are stored as given, with no check that they fit together, which lets the
    // refusal tests build impossible files.
    Bmp b;
    b.bpp = std::uint16_t(bpp);
    b.width = std::uint32_t(rows[0].size());
    b.height = std::uint32_t(rows.size());
    b.hdr_size = hdr_size;
    b.data = word_rows(bpp, rows);
    // Code 3 is the default argument, so with no masks it is turned into 0, plain pixels. Other
    // codes are kept even without masks, which is how the 16-bit refusals of codes 1, 4 and
    // 0xFFFFFFFF are written. The emptiness test has to come before the masks are moved away on
    // the next line.
    b.compression = masks.empty() && compression == 3 ? 0 : compression;
    b.masks = std::move(masks);
    return b;
}

// Takes the file by value and returns the changed copy, so a shared base such as `rle` or `file`
// stays as it was for the cases after it. The change is applied after the builder has filled in
// the fields, and so can contradict them, for instance a width that no longer fits the data.
template <typename F> Bmp with(Bmp b, F change)
{
    change(b);
    return b;
}

// Masks go in the order red, green, blue, alpha. Three entries declare no alpha at all, which is a
// different case from a fourth entry of 0.
const std::vector<std::uint32_t> Argb8888 = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
const std::vector<std::uint32_t> Rgb888 = {0x00FF0000, 0x0000FF00, 0x000000FF};

TEST(CoreHeader, SixteenBitSizesAndThreeByteTableEntries)
{
    // The table's fourth bytes would be read as the next entry's blue if the
    // entries were taken as four bytes.
    std::vector<std::uint32_t> p16 = level_palette(16);
    // Each case gives a name, the file, the exit status, the packed bytes, the error text and any
    // options. At four bits a level is 15 - (average >> 4), so gray 0x88 = 136 gives 7. The 1-bit
    // case has black at index 0, so the indices come out flipped: 0 0 1 1 0 1 0 1 is 11001010 =
    // 0xCA, and the ninth pixel starts a second byte, 0x80. A core header has no colour count, so
    // 16 entries in an 8-bit file are a table cut short.
    expect_bin_cases({
        {"1-bit: its own table, not the fixed white and black",
         palette_bmp(1, {{0, 0, 1, 1, 0, 1, 0, 1, 0}}, {Black, White}, 12), 0, {0xCA, 0x80}, ""},
        {"4-bit", palette_bmp(4, {{1, 2, 3}, {15, 14, 0}}, p16, 12), 0, {0x12, 0x30, 0xFE, 0x00}, ""},
        {"8-bit: a full table of 256 entries", palette_bmp(8, {{2, 1}}, level_palette(256), 12), 0, {0x21}, ""},
        {"8-bit pixels start at the data offset",
         with(palette_bmp(8, {{2, 1}}, level_palette(256), 12), [](Bmp &b) { b.gap = 5; }), 0, {0x21}, ""},
        {"24-bit: pixels right after the header", rgb_bmp(24, {{White, Black, gray(0x88)}}, 12), 0,
         {0x0F, 0x70}, ""},
        {"a table cut short", with(palette_bmp(8, {{2, 1}}, level_palette(16), 12), [](Bmp &b) { b.data = {}; }),
         1, {}, "EOF reading: x.bmp\n"},
        {"16-bit", with(rgb_bmp(24, {{0}}, 12), [](Bmp &b) { b.bpp = 16; }), 1, {},
         "Unsupported color depth: 16!\n" + Bad_header},
        {"32-bit", with(rgb_bmp(24, {{0}}, 12), [](Bmp &b) { b.bpp = 32; }), 1, {},
         "Unsupported color depth: 32!\n" + Bad_header},
        {"width 65535", with(rgb_bmp(24, {{0}}, 12), [](Bmp &b) { b.width = 0xFFFF; }), 1, {},
         "BMP image too wide, 8192 max\n"},
        {"height 65535 is unsigned: too tall, not top-down",
         with(rgb_bmp(24, {{0}}, 12), [](Bmp &b) { b.height = 0xFFFF; }), 1, {}, "BMP Image too tall, 10240 max\n"},
    });
}

TEST(ShortHeaders, FieldsPastTheHeaderCountAsZero)
{
    // The sizes are picked by where the fields end: 16 bytes stop after the bits per pixel, 20
    // take in the compression code, and 36 take in the colour count but not the important colours
    // after it. The 16-byte 1-bit case uses the file's own table, unlike a 40-byte header with a
    // count of 0, which gets the fixed white and black unless -file_colors is given.
    expect_bin_cases({
        {"16 bytes, 8-bit: no colour count, so a full table",
         palette_bmp(8, {{2, 1}}, level_palette(256), 16), 0, {0x21}, ""},
        {"16 bytes, 1-bit: its own two entries",
         palette_bmp(1, {{0, 1, 1, 0}}, {Black, White}, 16), 0, {0x90}, ""},
        {"36 bytes: the colour count is inside", palette_bmp(4, {{1, 2}}, level_palette(3), 36), 0, {0x12}, ""},
        {"36 bytes, colour count 0: a full table",
         with(palette_bmp(4, {{1, 15}}, level_palette(16), 36), [](Bmp &b) { b.ncolors = 0; }), 0, {0x1F}, ""},
        {"24 bytes, 24-bit", rgb_bmp(24, {{Black, White}}, 24), 0, {0xF0}, ""},
        {"20 bytes, run-length 8-bit after the table",
         with(palette_bmp(8, {{0}}, level_palette(256), 20),
              [](Bmp &b) {
                  // The builder made a one-pixel picture, so the width is widened to suit the
                  // run-length data: 3, 5 is a run of three pixels of index 5, and 0, 1 ends the
                  // bitmap. Three levels of 5 pack to 0x55, 0x50.
                  b.width = 3;
                  b.compression = 1;
                  b.data = {3, 5, 0, 1};
              }),
         0, {0x55, 0x50}, ""},
        {"OS/2 Huffman (1-bit, code 3) keeps its refusal",
         with(palette_bmp(1, {{0}}, {White, Black}, 20), [](Bmp &b) { b.compression = 3; }), 1, {},
         "1bpp does not support compression\n"},
        {"OS/2 RLE24 (24-bit, code 4) keeps its refusal",
         with(rgb_bmp(24, {{0}}, 20), [](Bmp &b) { b.compression = 4; }), 1, {},
         "24bpp does not support compression\n"},
        {"bit fields need a 40-byte header", with(word_bmp(32, Rgb888, {{0}}), [](Bmp &b) { b.hdr_size = 36; }),
         1, {}, Bad_fields},
        {"a size field of 0 is a header under 40 too",
         with(word_bmp(32, Rgb888, {{0}}), [](Bmp &b) { b.hdr_size = 0; }), 1, {}, Bad_fields},
    });
}

TEST(BitFields, ComponentsWidenedByRepeatingTheirBits)
{
    // Widening repeats a component's bits until eight are filled: three bits 101 become 10110110 =
    // 182. Pixel 0x00F5 then has red 182, green 0 and blue 255, average 145, level 6. In the
    // 10-bit case the first pixel is 255, 128 and 1, average 128, level 7; the second is black
    // with the two-bit alpha 01, widened to 85, which over white gives 170, level 5.
    expect_bin_cases({
        // 0x8410: red 16 -> 132, green 32 -> 130, blue 16 -> 132: average 131.
        {"5-6-5", word_bmp(16, {0xF800, 0x07E0, 0x001F}, {{0xFFFF, 0x0000, 0xF800, 0x8410}}), 0, {0x0F, 0xA7}, ""},
        // The top bit is not a component; 0x4210 is 16, 16, 16 -> 132.
        {"plain 16-bit is 5-5-5", word_bmp(16, {}, {{0x7FFF, 0x8000, 0x4210, 0x001F}}, 0), 0, {0x0F, 0x7A}, ""},
        {"plain 16-bit pixels start at the data offset",
         with(word_bmp(16, {}, {{0x7FFF, 0x0000}}, 0), [](Bmp &b) { b.gap = 2; }), 0, {0x0F}, ""},
        // Red 3 bits (5 -> 182, 7 -> 255), green 1 bit, blue 4 bits (x 17).
        {"3-, 1- and 4-bit components", word_bmp(16, {0x0007, 0x0008, 0x00F0}, {{0x00F5, 0x000F}}), 0, {0x65}, ""},
        // 10-10-10-2: wide components keep their top eight bits.
        {"10-bit components and a 2-bit alpha",
         word_bmp(32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                  {{0xC0000000u | 0x3FFu << 20 | 0x200u << 10 | 0x004u, 0x40000000}}, 6),
         0, {0x75}, ""},
        {"a zero colour mask gives 0", word_bmp(32, {0, 0, 0x000000FF}, {{0xFFFFFFFF, 0xFFFFFF00}}), 0, {0xAF},
         ""},
        {"32-bit, three masks: the fourth byte is not alpha",
         word_bmp(32, Rgb888, {{0x00FFFFFF, 0xFF000000, 0x7F888888}}), 0, {0x0F, 0x70}, ""},
        {"32-bit pixels start at the data offset, past what follows the masks",
         with(word_bmp(32, Rgb888, {{White, Black}}), [](Bmp &b) { b.gap = 12; }), 0, {0x0F}, ""},
        {"blue and red in other places", word_bmp(32, {0x000000FF, 0x0000FF00, 0x00FF0000}, {{0x000000FF}}), 0,
         {0xA0}, ""},
        {"a 52-byte header holds the colour masks",
         with(word_bmp(32, Rgb888, {{White, 0x80000000}}), [](Bmp &b) { b.hdr_size = 52; }), 0, {0x0F}, ""},
    });
}

TEST(BitFields, AlphaIsLaidOverTheBackground)
{
    // Alpha 128 over white: (0 x 128 + 255 x 127 + 127) / 255 = 127, level 8.
    const std::vector<std::vector<std::uint32_t>> pixels = {{0x00000000, 0xFF000000, 0x80000000, 0x80FFFFFF}};
    // The four pixels are transparent black, opaque black, half black and half white. Over white
    // they give levels 0, 15, 8 and 0, since white over white stays 255 at whatever alpha. Where
    // the alpha mask is declared as 0 the same words are read by colour alone, black three times
    // and then white, hence 0xFF, 0xF0.
    const Bytes over_white = {0x0F, 0x80};
    expect_bin_cases({
        {"code 6 after a 40-byte header", word_bmp(32, Argb8888, pixels, 6), 0, over_white, ""},
        {"code 3 with a 56-byte header", word_bmp(32, Argb8888, pixels, 3, 56), 0, over_white, ""},
        {"code 3 with a 124-byte header", word_bmp(32, Argb8888, pixels, 3, 124), 0, over_white, ""},
        {"a declared zero alpha mask: opaque", word_bmp(32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, pixels, 3, 124),
         0, {0xFF, 0xF0}, ""},
        {"-alpha does not override a declared mask",
         word_bmp(32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, pixels, 3, 124), 0, {0xFF, 0xF0}, "", {"-alpha"}},
        {"every pixel transparent is still transparent", word_bmp(32, Argb8888, {{0, 0x00123456}}, 6), 0, {0x00}, ""},
        // 4-4-4-4: alpha 8 -> 136; over white (255 x 119 + 127) / 255 = 119, level 8.
        {"4-4-4-4", word_bmp(16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {{0xF888, 0x0000, 0x8000, 0xF123}}, 6), 0,
         {0x70, 0x8D}, ""},
        {"1-5-5-5", word_bmp(16, {0x7C00, 0x03E0, 0x001F, 0x8000}, {{0x0000, 0x8000, 0xFFFF}}, 3, 56), 0,
         {0x0F, 0x00}, ""},
        // White at alpha 128 over black: (255 x 128 + 127) / 255 = 128, level 7.
        {"over black", word_bmp(32, Argb8888, pixels, 6), 0, {0xFF, 0xF7}, "", {"-background", "000000"}},
        // Red (255, 0, 0) averages 85, level 10; half over it (255, 127, 127) 169, level 5.
        {"over red, either case", word_bmp(32, Argb8888, {{0x00000000, 0x80000000}}, 6), 0, {0xAD}, "",
         {"-background", "fF0000"}},
    });
}

TEST(BitFields, RefusesMasksThatDescribeNoPixel)
{
    // Most bad masks break one rule at a time, so that no other check can refuse them. 0x00FF00FF
    // has a hole but overlaps nothing; alpha 0x000001FF is one run but shares bits with green and
    // blue; 0x0001F000 is one run, clear of the others, and merely reaches past bit 15. Bad masks
    // end with the general header error as well, while a bad compression code prints its own line
    // alone.
    expect_bin_cases({
        {"a mask that is not one run of bits", word_bmp(32, {0x00FF00FF, 0x0000FF00, 0}, {{0}}), 1, {}, Bad_fields},
        {"overlapping colour masks", word_bmp(32, {0x00FF0000, 0x00FFFF00, 0x000000FF}, {{0}}), 1, {}, Bad_fields},
        {"alpha overlapping a colour", word_bmp(32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x000001FF}, {{0}}, 6), 1,
         {}, Bad_fields},
        {"16-bit mask with bits above the pixel", word_bmp(16, {0x0001F000, 0x07E0, 0x001F}, {{0}}), 1, {},
         Bad_fields},
        {"16-bit alpha mask above the pixel", word_bmp(16, {0x0F00, 0x00F0, 0x000F, 0xF0000}, {{0}}, 6), 1, {},
         Bad_fields},
        {"all masks of 32 bits", word_bmp(32, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {{0}}), 1, {}, Bad_fields},
        {"masks cut short", with(word_bmp(32, Rgb888, {{0}}), [](Bmp &b) { b.masks = {0xFF}; b.data = {}; }), 1, {},
         "EOF reading: x.bmp\n"},
        {"16-bit, code 1", word_bmp(16, {}, {{0}}, 1), 1, {}, "16bpp - unsupported compression: 1\n"},
        {"16-bit, code 4", word_bmp(16, {}, {{0}}, 4), 1, {}, "16bpp - unsupported compression: 4\n"},
        {"16-bit, code 0xFFFFFFFF", word_bmp(16, {}, {{0}}, 0xFFFFFFFF), 1, {},
         "16bpp - unsupported compression: 4294967295\n"},
        {"32-bit, code 4", word_bmp(32, Rgb888, {{0}}, 4), 1, {}, "32bpp does not support compression\n"},
        {"24-bit, code 3", with(rgb_bmp(24, {{0}}), [](Bmp &b) { b.compression = 3; }), 1, {},
         "24bpp does not support compression\n"},
        {"8-bit, code 6", with(palette_bmp(8, {{0}}, level_palette(16)), [](Bmp &b) { b.compression = 6; }), 1, {},
         "8bpp - unsupported compression: 6\n"},
        {"a huge 16-bit image", with(word_bmp(16, {}, {{0}}, 0), [](Bmp &b) { b.width = 0x7FFFFFFF; }), 1, {},
         "BMP image too wide, 8192 max\n"},
    });
}

TEST(TopDown, RowsStoredTopFirstAndTheLimits)
{
    const Bmp rle = with(palette_bmp(8, {{0}}, level_palette(16)), [](Bmp &b) {
        // A valid run-length picture when stored bottom-up: one pixel of index 1, then the
        // end-of-bitmap code. Code 1 is the 8-bit form and code 2, used for the 4-bit variant
        // below, the 4-bit one. The refusals are thus due to the height and the code, not to the
        // data.
        b.compression = 1;
        b.data = {1, 1, 0, 1};
    });
    const Bmp rle4 = with(rle, [](Bmp &b) { b.bpp = 4; b.compression = 2; });
    auto tall = [](Bmp b, std::uint32_t height) {
        // Sets the raw 32-bit field without adding rows; negative heights are passed in two's
        // complement, so 0u - 10240 is stored as 0xFFFFD800.
        b.height = height;
        return b;
    };
    // Height -10240 is at the limit and passes it, which shows in the end-of-file error: the file
    // holds a single row. The magnitude of -2^31 does not fit a signed 32-bit number, so a plain
    // negation cannot be trusted to catch it. The last cases fix the order of the checks: height
    // before the top-down refusal, and an unknown compression code before it too.
    expect_bin_cases({
        {"8-bit", top_down(palette_bmp(8, {{1, 2}, {3, 4}}, level_palette(16))), 0, {0x12, 0x34}, ""},
        {"height -10240", tall(palette_bmp(1, {{0}}, {White, Black}), 0u - 10240), 1, {}, "EOF reading: x.bmp\n"},
        {"height -10241", tall(palette_bmp(1, {{0}}, {White, Black}), 0u - 10241), 1, {},
         "BMP Image too tall, 10240 max\n"},
        {"height -2^31", tall(palette_bmp(1, {{0}}, {White, Black}), 0x80000000), 1, {},
         "BMP Image too tall, 10240 max\n"},
        {"run-length 8-bit", tall(rle, 0xFFFFFFFF), 1, {}, "Top-down BMP cannot be compressed\n"},
        {"run-length 4-bit", tall(rle4, 0xFFFFFFFF), 1, {}, "Top-down BMP cannot be compressed\n"},
        {"run-length, too tall first", tall(rle, 0u - 10241), 1, {}, "BMP Image too tall, 10240 max\n"},
        {"top-down 4-bit with an unknown code keeps its message",
         with(tall(rle4, 0xFFFFFFFF), [](Bmp &b) { b.compression = 5; }), 1, {}, "4bpp - unsupported compression: 5\n"},
    });
}

TEST(AlphaOption, TheFourthByteOfPlainThirtyTwoBitPixels)
{
    const Bmp file = rgb_bmp(32, {{0x00000000, 0xFF000000, 0x80000000, 0x00FFFFFF}});
    // The fourth pixel is white with alpha 0. Over white it looks the same with or without alpha,
    // so the blue background is what shows it as transparent: it takes level 10 there, like the
    // first pixel.
    expect_bin_cases({
        {"without -alpha the fourth byte has no influence", file, 0, {0xFF, 0xF0}, ""},
        {"with -alpha it is alpha", file, 0, {0x0F, 0x80}, "", {"-alpha"}},
        // Blue averages 85 (level 10); black at alpha 128 over it 42 (level 13).
        {"over another background", file, 0, {0xAF, 0xDA}, "", {"-alpha", "-background", "0000FF"}},
        {"-alpha leaves 24-bit pixels alone", rgb_bmp(24, {{Black, White}}), 0, {0xF0}, "", {"-alpha"}},
        {"-background alone changes no opaque file", file, 0, {0xFF, 0xF0}, "", {"-background", "123456"}},
    });
}

TEST(FileColorsOption, OneBitFilesWithoutAColourCount)
{
    // Black first, as some writers store it: index 0 is black in the file.
    const Bmp file = with(palette_bmp(1, {{0, 0, 1, 1}}, {Black, White}), [](Bmp &b) { b.ncolors = 0; });
    // The indices are 0 0 1 1. With white fixed at index 0 they pack to 0011 = 0x30; with the
    // file's own black at index 0 they flip to 1100 = 0xC0. A colour count of 2 gives the second
    // result without the option.
    expect_bin_cases({
        {"without it: the fixed white and black", file, 0, {0x30}, ""},
        {"with it: the file's own two entries", file, 0, {0xC0}, "", {"-file_colors"}},
        {"a colour count: its own table either way", with(file, [](Bmp &b) { b.ncolors = 2; }), 0, {0xC0}, ""},
        {"4-bit files are not affected", palette_bmp(4, {{1, 2}}, level_palette(16)), 0, {0x12}, "",
         {"-file_colors"}},
        {"the two entries must be there", with(file, [](Bmp &b) { b.palette = {}; b.data = {}; }), 1, {},
         "EOF reading: x.bmp\n", {"-file_colors"}},
    });
}

// Bit-field files read no table: the one carried from the previous image
// stays for the next image that loads none.
TEST(BitFields, LeaveTheCarriedColourTable)
{
    TempDir dir;
    dir.write("a.bmp", bmp_bytes(palette_bmp(8, {{1}}, level_palette(256))));
    // The sixteen black entries sit in the file as bait. If they replaced the table loaded from
    // a.bmp, both pixels of c.bmp would come out at level 15 and its byte would be 0xFF instead of
    // 0x23.
    dir.write("b.bmp", bmp_bytes(with(word_bmp(32, Rgb888, {{White}}), [](Bmp &b) { b.palette.assign(16, 0); })));
    dir.write("c.bmp", bmp_bytes(with(palette_bmp(4, {{2, 3}}, {}), [](Bmp &b) { b.important = 1; })));
    // The order of the files matters: a.bmp loads the table, b.bmp has to leave it alone, and
    // c.bmp brings no entries of its own.
    RunResult r = run_tool(dir, {"a.bmp", "b.bmp", "c.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("const unsigned char c_bmp_bits[] = {\n\t0x23, \n};\n"), std::string::npos) << r.out;
}

TEST(ReaderOptions, ValuesAreCheckedWhenScanned)
{
    TempDir dir;
    dir.write("a.bmp", bmp_bytes(rgb_bmp(24, {{White}})));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-background"}, "-background needs argument!\n"},
        {{"-background", "12345", "a.bmp"}, "Bad colour: 12345\n"},
        {{"-background", "1234567", "a.bmp"}, "Bad colour: 1234567\n"},
        {{"-background", "12345G", "a.bmp"}, "Bad colour: 12345G\n"},
        {{"-background", "0x1234", "a.bmp"}, "Bad colour: 0x1234\n"},
        {{"-background", "", "a.bmp"}, "Bad colour: \n"},
        {{"-background", " 12345", "a.bmp"}, "Bad colour:  12345\n"},
        // The value is the next word whatever it looks like; checked before
        // the usage check, the combination checks and opening the output.
        {{"-background", "-to_bin", "a.bmp"}, "Bad colour: -to_bin\n"},
        {{"-background", "xyz"}, "Bad colour: xyz\n"},
        {{"-to_bin", "-background", "xyz", "a.bmp", "a.bmp"}, "Bad colour: xyz\n"},
        {{"-outfile", "a.bmp", "-background", "xyz", "a.bmp"}, "Bad colour: xyz\n"},
        {{"-outfile", "new.c", "-background", "xyz", "a.bmp"}, "Bad colour: xyz\n"},
        {{"-background", "ABCDEF", "-background", "abcdef", "-alpha", "-file_colors", "a.bmp"}, ""},
    };
    // A case with an empty error text is expected to succeed. The others must also leave standard
    // output empty, so a bad value is caught before any C source is printed.
    for (const Case &c : cases) {
        RunResult r = run_tool(dir, c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << testing::PrintToString(c.args);
        if (!c.err.empty()) {
            EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        }
    }
    // Both -outfile cases carry a bad colour. The output name new.c must not have been created,
    // and a.bmp, named as both output and input, must keep its size: opening it for writing would
    // have cut it to nothing.
    EXPECT_FALSE(dir.exists("new.c"));
    EXPECT_EQ(dir.read("a.bmp").size(), bmp_bytes(rgb_bmp(24, {{White}})).size());
}

// Every cut of a file of each new kind is a short file.
TEST(NewKinds, EveryCutStopsWithEndOfFile)
{
    const Bmp files[] = {
        palette_bmp(4, {{1, 2, 3}}, level_palette(16), 12),
        rgb_bmp(24, {{White, Black}}, 12),
        palette_bmp(8, {{1, 2}}, level_palette(256), 20),
        top_down(rgb_bmp(24, {{White}, {Black}})),
        word_bmp(16, {}, {{0x7FFF, 0}, {0, 0x7FFF}}, 0),
        word_bmp(16, {0xF800, 0x07E0, 0x001F}, {{0xFFFF, 0}}),
        word_bmp(32, Argb8888, {{0x80FFFFFF}, {0}}, 6),
        with(word_bmp(32, Argb8888, {{0x80FFFFFF, 0}}, 3, 124), [](Bmp &b) { b.gap = 3; }),
    };
    for (std::size_t k = 0; k < std::size(files); k++) {
        // The error text names x.bmp for each kind, so the index into `files` is what tells which
        // one failed.
        SCOPED_TRACE("file " + std::to_string(k));
        expect_every_cut_stops(bmp_bytes(files[k]), "EOF reading: x.bmp\n");
    }
}

// A picture, and the files of every new kind that hold it.
struct Same {
    // The name also becomes part of the test's name, with other characters than letters and digits
    // turned into underscores. Two entries must still differ after that, because GoogleTest
    // refuses duplicate names. The options are those the file needs to be read as the same
    // picture, such as -alpha.
    const char *name;
    Bmp file;
    std::vector<std::string> options;
};

// Every component is 0x00, 0x10 or 0xFF, which 5- and 6-bit components give
// back exactly (2 -> 0x10 in five bits, 4 -> 0x10 in six).
const std::vector<std::vector<std::uint32_t>> Picture = {
    {White, Black, gray(0x10), 0x00FF0000, 0x000000FF},
    {0x0000FF00, 0x0010FF10, 0x00FFFF00, White, Black},
    {Black, 0x001010FF, White, gray(0x10), 0x00FFFF10},
};

// The top bits of each component of 0x00RRGGBB, as a pixel word.
std::uint32_t to_word(std::uint32_t c, int r_bits, int g_bits, int b_bits)
{
    // Red ends up in the highest bits and blue in the lowest, matching the masks used with it. For
    // 0x0010FF10 at 5-6-5 the components are 2, 63 and 2, and the word is 2 << 11 | 63 << 5 | 2 =
    // 0x17E2.
    std::uint32_t r = (c >> 16 & 0xFF) >> (8 - r_bits), g = (c >> 8 & 0xFF) >> (8 - g_bits),
                  b = (c & 0xFF) >> (8 - b_bits);
    return r << (g_bits + b_bits) | g << b_bits | b;
}

// The parameter is a plain function pointer, to which the lambdas in same_picture() convert
// because they capture nothing. One with a capture would not compile here.
std::vector<std::vector<std::uint32_t>> map_picture(std::uint32_t (*f)(std::uint32_t))
{
    std::vector<std::vector<std::uint32_t>> rows;
    for (const auto &row : Picture) {
        rows.emplace_back();
        for (std::uint32_t c : row)
            rows.back().push_back(f(c));
    }
    return rows;
}

std::vector<Same> same_picture()
{
    // Sets the top byte, without which the files with alpha would be wholly transparent. The file
    // with three masks gets the same words and must ignore that byte.
    auto opaque = [](std::uint32_t c) { return 0xFF000000 | c; };
    auto rgb565 = [](std::uint32_t c) { return to_word(c, 5, 6, 5); };
    // The extra top bit belongs to no component of plain 5-5-5, so setting it on each pixel must
    // change nothing.
    auto rgb555 = [](std::uint32_t c) { return to_word(c, 5, 5, 5) | 0x8000; };
    return {
        {"core header, 24-bit", rgb_bmp(24, Picture, 12), {}},
        {"24-bit, top-down", top_down(rgb_bmp(24, Picture)), {}},
        {"short header, 24-bit", rgb_bmp(24, Picture, 16), {}},
        {"32-bit bit fields", word_bmp(32, Rgb888, map_picture(opaque)), {}},
        {"32-bit, alpha 255, top-down", top_down(word_bmp(32, Argb8888, map_picture(opaque), 6)), {}},
        {"32-bit with -alpha, all opaque", rgb_bmp(32, map_picture(opaque)), {"-alpha"}},
        {"16-bit 5-6-5", word_bmp(16, {0xF800, 0x07E0, 0x001F}, map_picture(rgb565)), {}},
        {"16-bit 5-5-5, top bit set, top-down", top_down(word_bmp(16, {}, map_picture(rgb555), 0)), {}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Same.
// A failing case is then shown by its name and not as a dump of the object's bytes.
void PrintTo(const Same &s, std::ostream *os)
{
    *os << s.name;
}

class SameAsTwentyFourBit : public testing::TestWithParam<Same> {};

// Every output form, and the diagnostic dump, as for the 24-bit file.
TEST_P(SameAsTwentyFourBit, InEveryOutputForm)
{
    // Two directories let both files be called pic.bmp. The C identifiers are made from the file
    // name (c.bmp gives c_bmp_bits), so different names would make the outputs differ even for
    // equal pixels.
    const Same &s = GetParam();
    TempDir want_dir, got_dir;
    want_dir.write("pic.bmp", bmp_bytes(rgb_bmp(24, Picture)));
    got_dir.write("pic.bmp", bmp_bytes(s.file));
    // No form sets -depth, so equal output also means that the new kinds get the same default
    // depth as the 24-bit file.
    const std::vector<std::vector<std::string>> forms = {
        {}, {"-image_struct"}, {"-array"}, {"-invert_colors", "-lcdorder"}, {"-to_bin"}, {"-to_bin", "-lcdorder"},
    };
    for (const auto &form : forms) {
        // The entry's own options go to the tested file alone; the reference run gets just the
        // form.
        std::vector<std::string> args = s.options;
        args.insert(args.end(), form.begin(), form.end());
        args.push_back("pic.bmp");
        std::vector<std::string> plain = form;
        plain.push_back("pic.bmp");
        RunResult want = run_tool(want_dir, plain), got = run_tool(got_dir, args);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, want.out) << testing::PrintToString(form);
    }
    std::vector<std::string> args = s.options;
    args.push_back("pic.bmp");
    RunResult want = run_tool(want_dir, {"pic.bmp"}, GRAYPACK_DUMP_EXE);
    RunResult got = run_tool(got_dir, args, GRAYPACK_DUMP_EXE);
    // Status 1 is the normal end of the dump program, which stops once it has written its dump to
    // the error stream. The comparison of that stream is the real check.
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, want.err);
    // The conversion trace shows the same colour words and levels.
    auto conversions = [](const std::string &trace) {
        // Keeps just the lines that begin with "dither: " (rfind at position 0 is a prefix test).
        // The rest of the trace shows header fields such as the header size and the masks, which
        // rightly differ between the kinds.
        std::istringstream in(trace);
        std::string line, kept;
        while (std::getline(in, line))
            if (line.rfind("dither: ", 0) == 0)
                kept += line + "\n";
        return kept;
    };
    want = run_tool(want_dir, {"pic.bmp"}, GRAYPACK_TRACE_EXE);
    got = run_tool(got_dir, args, GRAYPACK_TRACE_EXE);
    EXPECT_EQ(got.status, 0);
    // Guards the next comparison: if the prefix stopped matching, two empty strings would compare
    // equal and the test would check nothing.
    EXPECT_NE(conversions(want.err), "");
    EXPECT_EQ(conversions(got.err), conversions(want.err));
}

INSTANTIATE_TEST_SUITE_P(NewKinds, SameAsTwentyFourBit, testing::ValuesIn(same_picture()),
                         [](const testing::TestParamInfo<Same> &p) {
                             // Test names may hold letters, digits and underscores, so "core
                             // header, 24-bit" becomes core_header__24_bit. The cast is needed
                             // because isalnum is undefined for negative char values.
                             std::string n;
                             for (const char *c = p.param.name; *c; c++)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

}  // namespace

namespace {

// The header trace shows the height as stored, the masks of a bit-field
// file and the table of a core file.
TEST(NewKinds, HeaderTrace)
{
    TempDir dir;
    dir.write("t.bmp", bmp_bytes(top_down(word_bmp(32, Argb8888, {{0}, {0}}, 6))));
    dir.write("c.bmp", bmp_bytes(palette_bmp(1, {{0, 1}}, {0x00123456, White}, 12)));
    RunResult r = run_tool(dir, {"t.bmp", "c.bmp"}, GRAYPACK_TRACE_EXE);
    EXPECT_EQ(r.status, 0);
    // The lines are looked for anywhere in the joint trace of both files, without regard to order.
    // Two top-down rows are stored as -2, hence $fffffffe. The first file is one pixel wide, so
    // width 2 has to come from the core header. Entry 0x00123456 has three different bytes, so a
    // swapped or shifted three-byte table entry would show.
    for (const char *line : {"Bmp_height = $fffffffe\n", "Bmp_compression = $00000006\n",
                             "Bmp_red_mask = $00ff0000\n", "Bmp_green_mask = $0000ff00\n",
                             "Bmp_blue_mask = $000000ff\n", "Bmp_alpha_mask = $ff000000\n",
                             "Bmp_hdr_size = $0000000c\n", "Bmp_width = $00000002\n",
                             "Bmp_palette[0] = $00123456\n", "Bmp_palette[1] = $00ffffff\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
}

}  // namespace
