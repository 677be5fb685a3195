// Run-length compressed 4- and 8-bit data: the record decoder on small
// record streams, and whole files against the same picture uncompressed.
#include "graypack.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

constexpr int U = -1;  // a word that no record reaches

// One record stream and the raster it must leave. Width and height have to stay within the 8
// columns and 4 rows that decode clears, or words left by an earlier case could be taken for
// stored pixels.
struct RleCase {
    const char *name;
    int bpp, width, height;
    Bytes records;
    std::vector<std::vector<int>> indices;  // top row first; U where nothing is stored
};

// Decodes records into the raster through a real stream.  Colour-table entry
// k is 0x100 + k, so a stored index is told apart from an untouched word.
void decode(const RleCase &c)
{
    // The decoder takes depth, size, table and file name from globals, so they are all set before
    // the call. The raster is cleared for the same reason: a word that stays 0 is one that no
    // record wrote.
    Bmp_bpp = std::uint16_t(c.bpp);
    Bmp_width = std::uint32_t(c.width);
    Bmp_height = std::uint32_t(c.height);
    for (int k = 0; k < 256; k++)
        Bmp_palette[k] = 0x100u + std::uint32_t(k);
    for (int r = 0; r < 4; r++)
        std::memset(Bmp_data[r], 0, 8 * sizeof(U32));
    // The end-of-file message names this file, and the test for cut streams matches it.
    std::strcpy(Bmp_filename, "rle.bmp");
    // fmemopen wants a writable buffer, so it gets a copy of the constant records.
    Bytes data = c.records;
    std::FILE *fh = fmemopen(data.data(), data.size(), "rb");
    ASSERT_NE(fh, nullptr);
    read_simple_compressed(fh);
    std::fclose(fh);
}

// A record starting with a nonzero byte n repeats the next byte's pixels n times. After a zero, 0
// ends the line, 1 ends the bitmap, 2 moves right and up by the next two bytes, and 3 or more
// announces that many literal pixels, padded to an even number of bytes. Lines run from the bottom
// up: 3 5, 0 0, 2 7 puts three fives in the bottom row and two sevens in the row above.
TEST(RunLength, RecordStreams)
{
    // Pixels outside the picture are dropped but still counted, and their bytes are still
    // consumed. In the 8-bit literal run of three on a width of 2, the 3 and the alignment byte
    // are read, and the following 1 4 falls on column 3 and is dropped too. In the five-pixel
    // 4-bit run the low half of 5F is no pixel, so the next record puts 6 in column 5.
    const RleCase cases[] = {
        {"8-bit runs and end of line", 8, 4, 2, {3, 5, 0, 0, 2, 7, 0, 1}, {{7, 7, U, U}, {5, 5, 5, U}}},
        {"4-bit encoded run cycles the nibbles", 4, 5, 1, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
        {"8-bit encoded run takes the whole byte", 8, 2, 1, {2, 0xAB, 0, 1}, {{0xAB, 0xAB}}},
        {"8-bit absolute run with its alignment byte", 8, 4, 1, {0, 3, 10, 11, 12, 0xEE, 1, 4, 0, 1},
         {{10, 11, 12, 4}}},
        {"4-bit absolute run of two bytes: no alignment byte", 4, 4, 1, {0, 3, 0x12, 0x30, 1, 0x40, 0, 1},
         {{1, 2, 3, 4}}},
        {"4-bit absolute run of five pixels: three bytes and one more", 4, 6, 1,
         {0, 5, 0x12, 0x34, 0x5F, 0xEE, 1, 0x60, 0, 1}, {{1, 2, 3, 4, 5, 6}}},
        {"absolute run does not end the line", 8, 4, 2, {0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 1, 5, 0, 1},
         {{5, U, U, U}, {1, 2, 3, 4}}},
        {"delta moves right and up", 8, 4, 2, {0, 2, 2, 1, 1, 9, 0, 1}, {{U, U, 9, U}, {U, U, U, U}}},
        {"encoded run crossing the right edge", 8, 3, 1, {5, 2, 1, 3, 0, 1}, {{2, 2, 2}}},
        {"absolute run crossing the edge: its bytes are still read", 8, 2, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1},
         {{1, 2}}},
        {"4-bit absolute run crossing the edge", 4, 3, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {{1, 2, 3}}},
        {"more lines than rows", 8, 2, 1, {1, 1, 0, 0, 1, 2, 0, 0, 0, 0, 1, 3, 0, 1}, {{1, U}}},
        {"delta past the top", 8, 2, 2, {0, 2, 0, 5, 1, 4, 0, 0, 1, 4, 0, 1}, {{U, U}, {U, U}}},
        {"height 0", 8, 2, 0, {1, 5, 0, 2, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}, {}},
        {"deltas far past the right edge", 8, 2, 1,
         {0, 2, 255, 0, 0, 2, 255, 0, 0, 2, 255, 0, 0, 2, 255, 0, 1, 7, 0, 3, 1, 2, 3, 0, 0, 1}, {{U, U}}},
        {"a line after the edge starts again at column 0", 8, 2, 2, {0, 2, 200, 0, 1, 1, 0, 0, 1, 2, 0, 1},
         {{2, U}, {U, U}}},
    };
    for (const RleCase &c : cases) {
        decode(c);
        for (int r = 0; r < c.height; r++)
            for (int col = 0; col < c.width; col++) {
                int want = c.indices[std::size_t(r)][std::size_t(col)];
                EXPECT_EQ(Bmp_data[r][col], want == U ? 0u : 0x100u + std::uint32_t(want))
                    << c.name << " at row " << r << ", column " << col;
            }
    }
}

// Each stream ends at a different point: before any record, between records, after a count, within
// a delta and within a literal run. All of them must end in the same message and exit status.
TEST(RunLength, DataWithoutEndOfBitmapStopsAtEndOfFile)
{
    const Bytes streams[] = {
        {},
        {1, 5},
        {1, 5, 0, 0},
        {1},
        {0, 2, 1},
        {0, 3, 1, 2, 3},      // the alignment byte is missing
        {0, 5, 0x12, 0x34},   // 4-bit: a data byte is missing
    };
    for (const Bytes &s : streams) {
        // Both four-byte streams whose second byte is 5 are decoded as 4-bit; five literal pixels
        // need three bytes there and only two follow. The size is tested first, so the empty
        // stream is never indexed.
        RleCase c = {"cut", s.size() == 4 && s[1] == 5 ? 4 : 8, 4, 1, s, {}};
        // The decoder ends the process when data runs out, so it runs in a child process, and the
        // globals that decode sets stay unchanged in this one.
        EXPECT_EXIT(decode(c), testing::ExitedWithCode(1), "^EOF reading: rle\\.bmp\n$");
    }
}

// A small encoder: encoded runs for repeats, absolute runs (odd lengths
// included) for the rest, an end of line after each row.
Bytes rle_encode(int bpp, const std::vector<std::vector<int>> &rows)
{
    const int ppb = 8 / bpp;
    Bytes out;
    // Rows are given top first, but the stream stores the bottom row first.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const std::vector<int> &px = *row;
        std::size_t i = 0;
        while (i < px.size()) {
            std::size_t run = 1;
            // A count has to fit in one byte, so longer repeats are split at 255.
            while (i + run < px.size() && px[i + run] == px[i] && run < 255)
                run++;
            if (run >= 2) {
                out.push_back(std::uint8_t(run));
                // A 4-bit run alternates between the two halves of its byte, so a single colour
                // goes into both: index 7 becomes 77.
                out.push_back(std::uint8_t(bpp == 4 ? px[i] << 4 | px[i] : px[i]));
                i += run;
                continue;
            }
            std::size_t j = i;
            // Collects pixels up to the first one that equals its right neighbour, which then
            // starts an encoded run. For 1 2 3 3 it stops at the first 3 and takes two pixels. The
            // run test above has failed, so at least one pixel is taken and the outer loop moves
            // on.
            while (j < px.size() && (j + 1 >= px.size() || px[j] != px[j + 1]) && j - i < 255)
                j++;
            std::size_t len = j - i;
            // Counts 1 and 2 after a zero mean end of bitmap and delta, so one or two single
            // pixels cannot be a literal run. They are written as encoded runs of length one
            // instead.
            if (len < 3) {
                for (; i < j; i++) {
                    out.push_back(1);
                    // A run of one shows only the high half of a 4-bit byte, so the pixel goes
                    // there.
                    out.push_back(std::uint8_t(bpp == 4 ? px[i] << 4 : px[i]));
                }
                continue;
            }
            out.push_back(0);
            out.push_back(std::uint8_t(len));
            // Rounds up to whole bytes: five 4-bit pixels take three.
            std::size_t nbytes = (len + std::size_t(ppb) - 1) / std::size_t(ppb);
            for (std::size_t b = 0; b < nbytes; b++) {
                int byte = 0;
                for (int p = 0; p < ppb; p++) {
                    std::size_t k = i + b * std::size_t(ppb) + std::size_t(p);
                    // With an odd count of 4-bit pixels the last low half has no pixel and stays
                    // zero.
                    if (k < j)
                        byte |= px[k] << (8 - bpp * (p + 1));
                }
                out.push_back(std::uint8_t(byte));
            }
            // Literal data is padded to an even number of bytes; the three bytes above get one
            // more, which is not part of the count.
            if (nbytes & 1)
                out.push_back(0);
            i = j;
        }
        out.push_back(0);
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(1);
    return out;
}

// About one pixel in four copies its left neighbour, so that rows mix repeats with stretches of
// differing pixels and both kinds of run occur.
std::vector<std::vector<int>> random_indices(std::mt19937 &rng, int width, int height, int colours)
{
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width)));
    std::uniform_int_distribution<int> colour(0, colours - 1), repeat(0, 3);
    for (auto &row : rows)
        for (std::size_t c = 0; c < row.size(); c++)
            row[c] = c > 0 && repeat(rng) == 0 ? row[c - 1] : colour(rng);
    return rows;
}

TEST(RunLength, FilesConvertLikeTheSamePictureUncompressed)
{
    const std::vector<std::vector<std::string>> forms = {
        {}, {"-lcdorder"}, {"-image_struct"}, {"-invert_colors"}, {"-to_bin"}, {"-to_bin", "-lcdorder"}};
    // The fixed seed gives the same pictures on each run, so a failure can be repeated.
    std::mt19937 rng(20261222);
    TempDir dir;
    for (int bpp : {4, 8}) {
        for (int width : {1, 2, 5, 16, 33}) {
            // 16 colours are used at 8 bits as well, because level_palette is plain black from
            // entry 16 on and a mix-up among those entries would not show.
            auto rows = random_indices(rng, width, 7, 16);
            Bmp plain;
            plain.bpp = std::uint16_t(bpp);
            plain.width = std::uint32_t(width);
            plain.height = 7;
            plain.palette = level_palette(bpp == 4 ? 16 : 256);
            plain.data = indexed_rows(bpp, rows);
            // The copy keeps size, table and header, so the two files differ only in the
            // compression word, the data and the fields derived from the data length.
            Bmp rle = plain;
            rle.compression = bpp == 4 ? 2 : 1;
            rle.data = rle_encode(bpp, rows);
            dir.write("plain.bmp", bmp_bytes(plain));
            dir.write("rle.bmp", bmp_bytes(rle));
            for (auto args : forms) {
                std::vector<std::string> a = args, b = args;
                a.push_back("plain.bmp");
                b.push_back("rle.bmp");
                RunResult want = run_tool(dir, a);
                RunResult got = run_tool(dir, b);
                ASSERT_EQ(want.status, 0);
                EXPECT_EQ(got.status, 0) << bpp << " " << width;
                EXPECT_EQ(got.err, "");
                // The identifiers differ by name only.
                std::string expected = want.out;
                // The replacement does not contain the searched text, so the loop ends once every
                // identifier is renamed.
                for (std::size_t at; (at = expected.find("plain_bmp")) != std::string::npos;)
                    expected.replace(at, 9, "rle_bmp");
                EXPECT_EQ(got.out, expected) << bpp << "-bit, width " << width;
            }
        }
    }
}

TEST(RunLength, FilesWrittenByAnImageEditor)
{
    const std::string fixtures = std::string(GRAYPACK_TEST_DIR) + "/fixtures/";
    TempDir dir;
    for (auto pair : {std::pair<const char *, const char *>{"im_rle8.bmp", "im_plain8.bmp"},
                      {"im_rle8_flat.bmp", "im_plain8_flat.bmp"}}) {
        for (const char *order : {"-to_bin", "-lcdorder"}) {
            RunResult rle = run_tool(dir, {"-to_bin", order, fixtures + pair.first});
            RunResult plain = run_tool(dir, {"-to_bin", order, fixtures + pair.second});
            EXPECT_EQ(rle.status, 0) << pair.first << rle.err;
            EXPECT_EQ(plain.status, 0) << pair.second << plain.err;
            // More than the 20 header bytes must come out, or two outputs without pixels would
            // count as equal.
            EXPECT_GT(rle.out.size(), 20u);
            EXPECT_EQ(rle.out, plain.out) << pair.first;
        }
    }
}

// With a zero count the compressed 8-bit file loads no table, so the 256 entries of the first file
// stay in force. The records 2 9 and 1 14 give the indices 9, 9, 14 and, packed with an empty last
// half, 99 E0.
TEST(RunLength, WithoutAColourCountTheRecordsFollowTheHeaderAndTheTableCarriesOver)
{
    TempDir dir;
    Bmp first;
    first.bpp = 8;
    first.palette = level_palette(256);
    first.data = {0, 0, 0, 0};
    dir.write("first.bmp", bmp_bytes(first));
    Bmp rle;
    rle.bpp = 8;
    rle.width = 3;
    rle.compression = 1;
    rle.ncolors = 0;
    rle.data_offset = 0x400;  // not used: records come from offset 54
    rle.data = {2, 9, 1, 14, 0, 1};
    dir.write("rle.bmp", bmp_bytes(rle));
    RunResult r = run_tool(dir, {"first.bmp", "rle.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("const unsigned char rle_bmp_bits[] = {\n\t0x99, 0xe0, \n};\n"), std::string::npos)
        << r.out;
}

// Pixels that no record writes (those a delta jumps over, the rest of a
// line ended early, the rows after an early end of the bitmap) are black,
// or with -alpha the background, as wholly transparent pixels: the file
// converts as the 24-bit picture with those pixels in that colour.
TEST(RunLength, GapsTakeTheBackgroundUnderAlpha)
{
    // Gap has a nonzero top byte, which no real colour here has, so it can mark unwritten pixels
    // until each run puts its own colour in their place.
    const std::uint32_t Red = 0x00FF0000, Green = 0x0020A040, Blue = 0x000000FF, Gap = 0x01000000;
    // 6 x 3, bottom row first: two red, a delta two right and one up, two
    // blue, the end of that line, one green, the end of the bitmap.
    const std::vector<std::vector<std::uint32_t>> picture = {
        {Green, Gap, Gap, Gap, Gap, Gap},
        {Gap, Gap, Gap, Gap, Blue, Blue},
        {Red, Red, Gap, Gap, Gap, Gap},
    };
    // Entry 0 is white: a decoder that treated unwritten pixels as index 0 would give white where
    // the runs without -alpha expect black.
    const std::vector<std::uint32_t> palette = {0x00FFFFFF, Red, Green, Blue};
    Bmp rle8;
    rle8.bpp = 8;
    rle8.width = 6;
    rle8.height = 3;
    rle8.compression = 1;
    rle8.palette = palette;
    // After two reds the position is column 2 of the bottom row; the delta 2 1 moves it to column
    // 4 of the middle row, where two blues fit exactly. The end of line leads to column 0 of the
    // top row for the green.
    rle8.data = {2, 1, 0, 2, 2, 1, 2, 3, 0, 0, 1, 2, 0, 1};
    Bmp rle4 = rle8;
    rle4.bpp = 4;
    rle4.compression = 2;
    rle4.data = {2, 0x11, 0, 2, 2, 1, 2, 0x33, 0, 0, 1, 0x22, 0, 1};
    const std::vector<std::vector<std::string>> forms = {
        {}, {"-to_bin", "-lcdorder"}, {"-depth", "1", "-threshold", "40"}, {"-dither", "floyd", "-depth", "2"},
        {"-gray", "luma", "-invert_colors"}};
    const struct {
        std::vector<std::string> options;
        // The colour expected in the gaps. A background alone changes nothing; it counts only
        // together with -alpha, in either order of the options.
        std::uint32_t gap;
    } runs[] = {
        {{}, 0x00000000},
        {{"-background", "4080C0"}, 0x00000000},
        {{"-alpha"}, 0x00FFFFFF},
        {{"-alpha", "-background", "4080C0"}, 0x004080C0},
        {{"-background", "000000", "-alpha"}, 0x00000000},
    };
    TempDir dir;
    for (const Bmp &file : {rle8, rle4}) {
        for (const auto &run : runs) {
            auto colours = picture;
            for (auto &row : colours)
                for (auto &c : row)
                    c = c == Gap ? run.gap : c;
            for (const auto &form : forms) {
                std::vector<std::string> args = run.options;
                args.insert(args.end(), form.begin(), form.end());
                args.push_back("x.bmp");
                // Both files are written in turn under the same name, so the identifiers in the
                // text output agree and the outputs can be compared whole.
                dir.write("x.bmp", bmp_bytes(rgb_bmp(24, colours)));
                RunResult want = run_tool(dir, args);
                ASSERT_EQ(want.status, 0) << want.err;
                dir.write("x.bmp", bmp_bytes(file));
                RunResult got = run_tool(dir, args);
                EXPECT_EQ(got.status, 0) << got.err;
                EXPECT_EQ(got.out, want.out) << file.bpp << "-bit, " << ::testing::PrintToString(args);
            }
        }
    }
}

}  // namespace
