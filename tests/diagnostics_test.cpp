// Diagnostic builds: the trace lines and the raster dump, each from a build
// of its own; the normal build never writes either.
#include "support.h"

#include <gtest/gtest.h>

namespace {

// 12 x 2, 4 bits: levels 0..11 on the top row, 15..4 on the bottom one.
Bytes twelve_wide()
{
    Bmp b;
    b.bpp = 4;
    b.width = 12;
    b.height = 2;
    b.palette = level_palette(16);
    b.data = indexed_rows(4, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}});
    return bmp_bytes(b);
}

TEST(Diagnostics, DumpShowsTheConvertedRasterThenStops)
{
    TempDir dir;
    dir.write("w12.bmp", twelve_wide());
    dir.write("other.bmp", twelve_wide());
    // Each ruler line is as wide as the picture after its indent: the tens, the last digit of even
    // columns with dots for odd ones, and dashes. For 12 columns the tens line therefore ends in a
    // blank, which the comparison needs.
    const std::string rulers = "       0         1 \n"
                               "       0.2.4.6.8.0.\n"
                               "       ------------\n";
    // Below the raster the same three lines come in the opposite order, so the dashes touch the
    // picture on both sides.
    const std::string reversed = "       ------------\n"
                                 "       0.2.4.6.8.0.\n"
                                 "       0         1 \n";
    // The second file is there to show that the dump ends the run: only one raster appears, no C
    // text is written and the status is 1, even though nothing is wrong with the input.
    RunResult r = run_tool(dir, {"w12.bmp", "other.bmp"}, GRAYPACK_DUMP_EXE);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A level is shown as a letter, 0 as A up to 15 as P. The top row 0 to 11 reads A to L, and
    // the bottom row 15 down to 4 reads P to E.
    EXPECT_EQ(r.err, rulers +
                         "  0) |ABCDEFGHIJKL|\n"
                         "  1) |PONMLKJIHGFE|\n" +
                         reversed + "dither min 0, max 255\nDone dumping\n");

    r = run_tool(dir, {"-invert_colors", "w12.bmp"}, GRAYPACK_DUMP_EXE);
    // Inverting turns level n into 15 - n, so the top row 0 to 11 becomes 15 to 4 and the two rows
    // seem to change places.
    EXPECT_EQ(r.err, rulers +
                         "  0) |PONMLKJIHGFE|\n"
                         "  1) |ABCDEFGHIJKL|\n" +
                         reversed + "dither min 0, max 255\nDone dumping\n");
}

TEST(Diagnostics, DumpOfAnImageWiderThanTenColumnsPerRuler)
{
    TempDir dir;
    Bmp b;
    b.bpp = 24;
    b.width = 23;
    b.height = 1;
    b.data = rgb_rows(24, {std::vector<std::uint32_t>(23, gray(0x80))});
    dir.write("g.bmp", bmp_bytes(b));
    RunResult r = run_tool(dir, {"g.bmp"}, GRAYPACK_DUMP_EXE);
    // With 23 columns the tens ruler reaches a third digit, and the row of digits starts again at
    // 0 after each 8. Gray 0x80 appears as 128 in the last line and as H in the raster, which is
    // level 7 counted from white.
    EXPECT_EQ(r.err, "       0         1         2  \n"
                     "       0.2.4.6.8.0.2.4.6.8.0.2\n"
                     "       -----------------------\n"
                     "  0) |HHHHHHHHHHHHHHHHHHHHHHH|\n"
                     "       -----------------------\n"
                     "       0.2.4.6.8.0.2.4.6.8.0.2\n"
                     "       0         1         2  \n"
                     "dither min 128, max 128\nDone dumping\n");
}

// Checks that the lines appear in the text in the given order.
void expect_in_order(const std::string &text, const std::vector<std::string> &lines)
{
    // The search for each line starts where the last match ended, so a line listed twice, such as
    // "Row: 0", has to occur twice. Other text may stand between the matches.
    std::string::size_type at = 0;
    for (const std::string &line : lines) {
        std::string::size_type found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing in order: " << line;
        // After a miss the position stays put, so the remaining lines are still looked for; adding
        // a length to npos would wrap around to a small, wrong offset.
        if (found != std::string::npos)
            at = found + line.size();
    }
}

TEST(Diagnostics, TracesHeaderBytesPixelsAndConversion)
{
    TempDir dir;
    Bmp b;
    b.bpp = 8;
    b.width = 2;
    b.palette = {0x00FFFFFF, 0x00EEEEEE};
    // Two pixels, then two fill bytes that bring the row to four. The trace must show all four
    // being read.
    b.data = {0, 1, 0, 0};
    dir.write("t.bmp", bmp_bytes(b));
    RunResult r = run_tool(dir, {"t.bmp"}, GRAYPACK_TRACE_EXE);
    EXPECT_EQ(r.status, 0);
    // The same file goes through the normal build, so tracing may add to the error stream but must
    // not alter the result.
    EXPECT_EQ(r.out, run_tool(dir, {"t.bmp"}).out) << "the output is that of the normal build";
    // The offsets follow from the layout: 14 + 40 header bytes put the palette at 54 (0x36), and
    // two entries of 4 bytes put the pixels at 62 (0x3e). A 32-bit value is traced as two 16-bit
    // halves, low half first: 0x003e and 0x0000 give 0x0000003e. At the end white becomes level 0
    // and 0xee, 17 below white, becomes level 1, as one of 16 levels spans 17 grays.
    expect_in_order(r.err, {
                               "0x00000000 -> 0x42 (B)\n",
                               "0x00000001 -> 0x4d (M)\n",
                               "0x0000000a -> 0x3e (>)\n",
                               "         -> 0x003e (62)\n",
                               "         -> 0x0000 (0)\n",
                               "         -> 0x0000003e (62)\n",
                               "Bmp_data_offset = $0000003e\n",
                               "Bmp_hdr_size = $00000028\n",
                               "Bmp_width = $00000002\n",
                               "Bmp_height = $00000001\n",
                               "Bmp_planes = $00000001\n",
                               "Bmp_bpp = $00000008\n",
                               "Bmp_compression = $00000000\n",
                               "Bmp_data_size = $00000004\n",
                               "Bmp_hres = $00000b13\n",
                               "Bmp_vres = $00000b13\n",
                               "Bmp_ncolors = $00000002\n",
                               "Bmp_important_colors = $00000000\n",
                               "0x00000036 -> 0xff (.)\n",
                               "Bmp_palette[0] = $00ffffff\n",
                               "Bmp_palette[1] = $00eeeeee\n",
                               "Row: 0\n",
                               "0x0000003e -> 0x00 (.)\n",
                               "(0,0) - data: 0x00 portion: 0x01, color idx = 0x00, rgb: 0x00ffffff\n",
                               "Row: 0\n",
                               "0x0000003f -> 0x01 (.)\n",
                               "(1,0) - data: 0x01 portion: 0x01, color idx = 0x01, rgb: 0x00eeeeee\n",
                               "0x00000040 -> 0x00 (.)\n",
                               "0x00000041 -> 0x00 (.)\n",
                               "dither: (0,0) - 0x00ffffff to 0x00000000\n",
                               "dither: (1,0) - 0x00eeeeee to 0x00000001\n",
                           });
    // Alignment bytes are read but are no pixel data: one row line per data byte.
    std::string::size_type rows = 0;
    // Moving on by one character after each match keeps the loop from finding the same line again.
    for (std::string::size_type at = 0; (at = r.err.find("Row: ", at)) != std::string::npos; at++)
        rows++;
    EXPECT_EQ(rows, 2u);
}

TEST(Diagnostics, TracesAFileThatIsNotABitmap)
{
    TempDir dir;
    // The two files fail at different letters of the signature: this one passes the B and fails at
    // the second byte, the other fails at once. The bracket in the message holds the letter that
    // was expected, not the one found.
    dir.write_text("bm.bmp", "BX not a bitmap");
    dir.write_text("xm.bmp", "XM not a bitmap");
    RunResult r = run_tool(dir, {"bm.bmp"}, GRAYPACK_TRACE_EXE);
    EXPECT_EQ(r.err, "0x00000000 -> 0x42 (B)\n0x00000001 -> 0x58 (X)\nNot a BMP header [M]\n"
                     "Error reading bmp header!\n");
    // Only one byte is traced, so reading stops at the first wrong letter.
    r = run_tool(dir, {"xm.bmp"}, GRAYPACK_TRACE_EXE);
    EXPECT_EQ(r.err, "0x00000000 -> 0x58 (X)\nNot a BMP header [B]\nError reading bmp header!\n");
}

TEST(Diagnostics, TheNormalBuildWritesNoTrace)
{
    TempDir dir;
    dir.write("w12.bmp", twelve_wide());
    RunResult r = run_tool(dir, {"w12.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The C text must be there as well, so the empty error stream comes from a run that did
    // convert the picture.
    EXPECT_NE(r.out.find("const unsigned char w12_bmp_bits[] = {\n"), std::string::npos);
}

}  // namespace
