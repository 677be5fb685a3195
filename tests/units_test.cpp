// Pure pieces of the converter: identifiers, gray levels, the byte-array
// writer and the packers on a prepared band of the raster.
#include "graypack.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Output of a writer into a string.
struct Capture {
    // Declared before fh because members are initialised in order: open_memstream keeps the
    // addresses of buf and len, and initialising them after the call would overwrite what it
    // stored.
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *fh = open_memstream(&buf, &len);
    std::string text()
    {
        // Closing the stream brings buf and len up to date before the copy. It also means text()
        // can be called once per Capture. Clearing fh keeps the destructor from closing it again.
        std::fclose(fh);
        fh = nullptr;
        return std::string(buf, len);
    }
    ~Capture()
    {
        if (fh)
            std::fclose(fh);
        // Freed only after the stream is closed, since the stream owns and may move the buffer
        // until then.
        std::free(buf);
    }
};

// Sets the converter's global options for one scope. The destructor puts back fixed defaults, not
// the values found on entry, so an inner Settings would also undo an outer one.
struct Settings {
    Settings(OUTFMT fmt, int image_struct = 0, int invert = 0)
    {
        Output_format = fmt;
        Want_image_struct = image_struct;
        Invert_colors = invert;
    }
    ~Settings()
    {
        Output_format = OUTFMT_C_SRC;
        Want_image_struct = 0;
        Invert_colors = 0;
        restore_raster_layout();
    }
};

// Puts rows of levels (top row first) into the raster, as one band.
void set_raster(const std::vector<std::vector<U32>> &rows)
{
    // The size globals come first because begin_band is given the height. One band covers the
    // whole image, so Bmp_data[r] is row r from the top. The width is taken from the first row, so
    // the rows must be equally long.
    Bmp_height = static_cast<U32>(rows.size());
    Bmp_width = rows.empty() ? 0 : static_cast<U32>(rows[0].size());
    begin_band(0, Bmp_height);
    for (std::size_t r = 0; r < rows.size(); r++)
        for (std::size_t c = 0; c < rows[r].size(); c++)
            Bmp_data[r][c] = rows[r][c];
}

// Replacement goes byte by byte: the two UTF-8 bytes of the accented letter and the dot give three
// underscores. A leading digit is kept.
TEST(Identifier, ReplacesEveryCharacterButAsciiLettersAndDigits)
{
    struct Case {
        const char *name, *id;
    } cases[] = {
        {"pics/logo-1.bmp", "pics_logo_1_bmp"},
        {"9x.bmp", "9x_bmp"},
        {"../Icons/A b.BMP", "___Icons_A_b_BMP"},
        {"caf\xc3\xa9.bmp", "caf___bmp"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char id[Bmp_id_size];
        gen_bmp_id(c.name, id);
        EXPECT_STREQ(id, c.id) << c.name;
    }
}

TEST(Identifier, StopsAtItsCapacity)
{
    std::string name(150, 'x');
    // Eight spare bytes make a write past the capacity visible: 99 letters and the terminator fill
    // indexes 0 to 99, and index 100 must still hold its '#'.
    char id[Bmp_id_size + 8];
    std::fill(std::begin(id), std::end(id), '#');
    gen_bmp_id(name.c_str(), id);
    EXPECT_EQ(std::string(id), std::string(99, 'x'));
    EXPECT_EQ(id[100], '#');
}

TEST(GrayLevel, AveragesThenTakesTheTopBitsInverted)
{
    // Worked case: 0x00FF0000 averages to 255 / 3 = 85 = 0x55, whose top four bits are 5, and 15 -
    // 5 gives 10. The average truncates: 0x00C0C0BF gives 575 / 3 = 191, top two bits 2, level 1,
    // where rounding up to 192 would give 0. The top byte of the word plays no part.
    struct Case {
        U32 word;
        int depth, level;
    } cases[] = {
        {0x00FFFFFF, 1, 0},  {0x00FFFFFF, 2, 0},  {0x00FFFFFF, 4, 0},
        {0x00000000, 1, 1},  {0x00000000, 2, 3},  {0x00000000, 4, 15},
        {0x00808080, 1, 0},  {0x00808080, 4, 7},  {0x007F7F7F, 1, 1},
        {0x007F7F7F, 4, 8},  {0x00FF0000, 4, 10}, {0x00FF0000, 1, 1},
        {0x000000FF, 4, 10}, {0x00404040, 2, 2},  {0xFFFFFFFF, 4, 0},
        {0xFF000000, 4, 15}, {0x00FFFF00, 4, 5},  {0x00C0C0BF, 2, 1},
    };
    Settings s(OUTFMT_C_SRC);
    for (const Case &c : cases) {
        // Conversion replaces the colour word in the raster with its level, so each case has to
        // load its word again.
        set_raster({{c.word}});
        begin_gray(c.depth);
        convert_colors(c.depth);
        EXPECT_EQ(Bmp_data[0][0], U32(c.level)) << std::hex << c.word << " at " << c.depth;
    }
}

TEST(GrayConversion, InvertsWithTheDepthsMask)
{
    struct Case {
        int depth, invert;
        U32 white, black;
    } cases[] = {
        {1, 0, 0, 1}, {1, 1, 1, 0}, {2, 0, 0, 3}, {2, 1, 3, 0}, {4, 0, 0, 15}, {4, 1, 15, 0},
    };
    for (const Case &c : cases) {
        Settings s(OUTFMT_C_SRC, 0, c.invert);
        set_raster({{0x00FFFFFF, 0x00000000}});
        // The image is two columns wide, so this word shows whether conversion stops at Bmp_width.
        Bmp_data[0][2] = 0x12345678;  // outside the image: left alone
        begin_gray(c.depth);
        EXPECT_EQ(convert_colors(c.depth), 1);
        EXPECT_EQ(Bmp_data[0][0], c.white) << c.depth << c.invert;
        EXPECT_EQ(Bmp_data[0][1], c.black) << c.depth << c.invert;
        EXPECT_EQ(Bmp_data[0][2], 0x12345678u);
    }
}

// Sends the bytes through the writer that Output_format selects. The C writer receives the int
// unchanged and must drop the high bits itself; for the binary writer the cast here drops them, so
// 0x1ff arrives as 0xff.
std::string bytearray(const std::vector<int> &bytes)
{
    Capture cap;
    // Restarts the line count, so that items of an earlier call do not shift where this one breaks
    // its lines.
    init_bytearray_out();
    for (int b : bytes) {
        if (Output_format == OUTFMT_C_SRC)
            out_bytearray_byte(cap.fh, b);
        else
            output_bin_bytes(cap.fh, std::vector<U8>{static_cast<U8>(b)}.data(), 1);
    }
    // Ends a partly filled line. After exactly eight items, or none, it adds nothing, as the cases
    // of the next test show.
    if (Output_format == OUTFMT_C_SRC)
        flush_bytearray_line(cap.fh);
    return cap.text();
}

TEST(ByteArrayWriter, EightItemsToATabIndentedLine)
{
    Settings s(OUTFMT_C_SRC);
    EXPECT_EQ(bytearray({}), "");
    EXPECT_EQ(bytearray({0x00, 0x1f, 0xa0, 0xff}), "\t0x00, 0x1f, 0xa0, 0xff, \n");
    EXPECT_EQ(bytearray({1, 2, 3, 4, 5, 6, 7, 8}),
              "\t0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, \n");
    EXPECT_EQ(bytearray({1, 2, 3, 4, 5, 6, 7, 8, 0x1ab}),
              "\t0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, \n\t0xab, \n");
}

// The packers hand over whole rows; the lines run on across the blocks, and a
// block longer than the writer's text buffer comes out whole.
TEST(ByteArrayWriter, BlocksOfAnySizeGiveTheSameLines)
{
    Settings s(OUTFMT_C_SRC);
    // 3005 is 375 full lines of eight and five items over, so the flush at the end has a partial
    // line to close.
    std::vector<U8> bytes(3005);
    for (std::size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<U8>(i * 37 + 11);
    std::string expected;
    for (std::size_t i = 0; i < bytes.size(); i++) {
        char item[8];
        std::snprintf(item, sizeof item, "0x%2.2x, ", bytes[i]);
        expected += (i % 8 == 0 ? "\t" : "") + std::string(item) + (i % 8 == 7 ? "\n" : "");
    }
    expected += "\n";  // the last line is a partial one
    // Blocks of 3 and 13 end at shifting places within a line, 8 ends with each line, and 3005 is
    // a single call. For the others but 1, the last block is shorter, which is why the size is
    // capped below.
    for (std::size_t block : {1, 3, 8, 13, 3005}) {
        Capture cap;
        init_bytearray_out();
        for (std::size_t at = 0; at < bytes.size(); at += block)
            out_bytearray_bytes(cap.fh, bytes.data() + at,
                                static_cast<int>(std::min(block, bytes.size() - at)));
        flush_bytearray_line(cap.fh);
        EXPECT_EQ(cap.text(), expected) << "blocks of " << block;
    }
}

TEST(ByteArrayWriter, BinaryFormWritesTheBytesAlone)
{
    Settings s(OUTFMT_BIN);
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // string.
    EXPECT_EQ(bytearray({0x00, 0x0a, 0x1ff, 0x80}), std::string("\x00\x0a\xff\x80", 4));
}

struct PackCase {
    const char *name;
    int depth;
    int lcd_order;
    std::vector<std::vector<U32>> levels;  // top row first
    std::vector<int> bytes;
};

// The band packed, as the binary form's bytes or framed as a bits array.
std::string pack(int depth, int lcd_order)
{
    Capture cap;
    // Rows are packed with no gap between them. The braces make the product a std::size_t one. A
    // zero width gives an empty buffer.
    std::vector<U8> packed(std::size_t{bytes_per_row(depth)} * Bmp_height);
    EXPECT_EQ(pack_band(depth, lcd_order, packed.data()), 1);
    if (Output_format == OUTFMT_BIN) {
        output_bin_bytes(cap.fh, packed.data(), packed.size());
        return cap.text();
    }
    begin_image_bits(cap.fh, "x");
    out_bytearray_bytes(cap.fh, packed.data(), packed.size());
    end_image_bits(cap.fh, "x", depth);
    return cap.text();
}

TEST(Packers, RowsAndBytesInBothOrders)
{
    const std::vector<U32> ten = {1, 0, 0, 0, 0, 0, 0, 1, 1, 0};
    // Without LCD order, pixels fill each byte from its top bits: levels 1 2 3 0 at depth 2 are 01
    // 10 11 00 = 0x6c, and the fifth, 2, gives 0x80. In LCD order rows go bottom up and bytes are
    // cut from the right edge: columns 1 to 4, levels 2 3 0 2, give 0xb2, then column 0 alone
    // gives 0x40. Pixels inside a byte keep their left-to-right order.
    const PackCase cases[] = {
        {"depth 1, width 10: columns 8 and 9 in bits 7 and 6", 1, 0, {ten}, {0x81, 0x80}},
        {"depth 1: any non-zero level sets the bit", 1, 0, {{5, 0, 15, 0, 0, 0, 0, 2}}, {0xa1}},
        {"depth 1, width 16, LCD: bottom row first, right byte first", 1, 1,
         {{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
         {0x80, 0x01, 0x00, 0xff}},
        {"depth 1, width 10, LCD: the partial byte holds columns 0-1 in its top bits", 1, 1, {ten},
         {0x06, 0x80}},
        {"depth 4, width 3: column 2 in the high nibble", 4, 0, {{1, 2, 3}}, {0x12, 0x30}},
        {"depth 4, width 4, LCD: columns 2 and 3 first", 4, 1, {{1, 2, 3, 4}}, {0x34, 0x12}},
        {"depth 4, width 3, LCD: column 0 alone in the last byte", 4, 1, {{1, 2, 3}}, {0x23, 0x10}},
        {"depth 4, two rows, LCD", 4, 1, {{1, 2}, {3, 4}}, {0x34, 0x12}},
        {"depth 2, width 5", 2, 0, {{1, 2, 3, 0, 2}}, {0x6c, 0x80}},
        {"depth 2, width 5, LCD", 2, 1, {{1, 2, 3, 0, 2}}, {0xb2, 0x40}},
        {"depth 4, width 0: no bytes", 4, 0, {{}, {}}, {}},
    };
    Settings s(OUTFMT_BIN);
    for (const PackCase &c : cases) {
        set_raster(c.levels);
        std::string expected;
        for (int b : c.bytes)
            expected += char(b);
        EXPECT_EQ(pack(c.depth, c.lcd_order), expected) << c.name;
    }
}

TEST(Packers, CSourceFramesTheBitsWithSizeConstants)
{
    Settings s(OUTFMT_C_SRC);
    // Each row takes two bytes, and all four share one line: a row's end leaves no mark in the
    // array.
    set_raster({{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}, std::vector<U32>(16, 0)});
    EXPECT_EQ(pack(1, 0),
              "const unsigned char x_bits[] = {\n"
              "\t0xff, 0x01, 0x00, 0x00, \n"
              "};\n"
              "const int\tx_bits_nbytes = sizeof(x_bits);\n"
              "#define\tx_BITS_NBYTES\tsizeof(x_bits)\n");
}

TEST(Packers, ImageStructNamesTheColourModeAndBytesPerRow)
{
    struct Case {
        int depth;
        U32 width;
        const char *line;
    } cases[] = {
        {1, 10, "const IMAGE x = { 10, 1, 2, COLOR_MODE_MONO, 0, 0, (U8 *) x_bits };\n"},
        {2, 5, "const IMAGE x = { 5, 1, 2, COLOR_MODE_GRAY4, 0, 0, (U8 *) x_bits };\n"},
        {4, 100, "const IMAGE x = { 100, 1, 50, COLOR_MODE_GRAY16, 0, 0, (U8 *) x_bits };\n"},
    };
    Settings s(OUTFMT_C_SRC, 1);
    for (const Case &c : cases) {
        set_raster({std::vector<U32>(c.width, 0)});
        std::string text = pack(c.depth, 0);
        // The first "};" closes the bits array; the IMAGE line ends in the same text, so the
        // search must take the first. Comparing all that follows also shows that the size
        // constants are absent in this form.
        std::string::size_type at = text.find("};\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(text.substr(at + 3), c.line);
    }
}

TEST(BinaryHeader, DepthChoosesBytesPerRowAndColourMode)
{
    // After the four letters come width, height and bytes per row, 16 bits each with the low byte
    // first, then the mode byte; nine zeros fill the header to 20. In the last case bytes per row
    // come from the full width: (0x10203 + 1) / 2 = 0x8102, stored as 02 81.
    struct Case {
        int depth;
        U32 width, height;
        const char *header;
    } cases[] = {
        {1, 10, 2, "PXL1\x0a\x00\x02\x00\x02\x00\x00"},
        {2, 5, 1, "PXL1\x05\x00\x01\x00\x02\x00\x01"},
        {4, 5, 1, "PXL1\x05\x00\x01\x00\x03\x00\x02"},
        {4, 0x10203, 0x10405, "PXL1\x03\x02\x05\x04\x02\x81\x02"},  // low 16 bits only
    };
    for (const Case &c : cases) {
        Bmp_width = c.width;
        Bmp_height = c.height;
        Capture cap;
        output_bin_header(cap.fh, c.depth);
        EXPECT_EQ(cap.text(), std::string(c.header, 11) + std::string(9, '\0')) << c.depth;
    }
}

// A caller that catches stops gets each failure's status and message and
// goes on with the next image, its input still open.
TEST(CaughtStop, ReturnsTheStatusAndMessageAndTheRunGoesOn)
{
    Bmp good;
    good.bpp = 4;
    good.width = 3;
    good.palette = level_palette(16);
    good.data = indexed_rows(4, {{1, 2, 3}});
    Bytes cut = bmp_bytes(good);
    // A row of three 4-bit pixels is two bytes plus two of padding, so this removes only padding,
    // and the file must still count as short.
    cut.resize(cut.size() - 2);
    Bmp tall = good;
    // One more than the limit, while the data still holds a single row: the height has to be
    // refused before the pixels are read, or the message would be the EOF one.
    tall.height = 10241;
    struct Case {
        const char *name;
        Bytes file;
        int status;
        const char *message;
        std::string out;
    } cases[] = {
        {"short file", cut, 1, "EOF reading: caught.bmp\n", ""},
        {"too tall", bmp_bytes(tall), 1, "BMP Image too tall, 10240 max\n", ""},
        {"not a bitmap", as_bytes("PK\3\4"), 1, "Error reading bmp header!\n", ""},
        {"good after failures", bmp_bytes(good), 0, "", std::string("\x12\x30", 2)},
    };
    // Binary output lets the good case be compared as bare packed bytes, 0x12 0x30 for levels 1 2
    // 3.
    Settings s(OUTFMT_BIN);
    // The EOF message takes its file name from this global, not from an argument of the call.
    std::strcpy(Bmp_filename, "caught.bmp");
    for (const Case &c : cases) {
        std::FILE *in = std::tmpfile();
        ASSERT_NE(in, nullptr);
        // The stream is left at its end, so the conversion has to move to the start itself before
        // reading.
        std::fwrite(c.file.data(), 1, c.file.size(), in);
        Capture out;
        EXPECT_EQ(convert_image_caught(in, out.fh, "caught_bmp", 0), c.status) << c.name;
        // The good case comes last and expects an empty message, so the text of the stop before it
        // must not linger.
        EXPECT_STREQ(Stop_message, c.message) << c.name;
        std::fclose(in);  // still open: the stop left it to this caller
        std::string text = out.text();
        // Drops the 20-byte header. Output no longer than that compares as empty, which is what
        // the stopped cases expect.
        EXPECT_EQ(text.size() > 20 ? text.substr(20) : std::string(), c.out) << c.name;
    }
}

}  // namespace
