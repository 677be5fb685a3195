// graypack-view: binary image files back to pictures, by round trip through
// graypack in both orders, and its refusals.
#include "support.h"

#include <gtest/gtest.h>

#if GRAYPACK_HAVE_PNG
#include <spng.h>
#endif

namespace {

// The PGM graypack-view must write for rows of levels out of `levels`.
std::string pgm(const std::vector<std::vector<int>> &rows, int levels)
{
    std::string out = "P5\n" + std::to_string(rows.empty() ? 0 : rows[0].size()) + " " +
                      std::to_string(rows.size()) + "\n255\n";
    // A level counts darkness, so level 0 comes out white (255) and the highest level black (0).
    // For the 2, 4 and 16 levels used here the division is exact: the steps are 255, 85 and 17, so
    // level 3 of 16 gives 255 - 51 = 204. `levels` must be at least 2, or the divisor is 0.
    for (const auto &row : rows)
        for (int l : row)
            out += char(255 - l * 255 / (levels - 1));
    return out;
}

// Each picture is written as a BMP, packed by graypack into x.bin and read back by graypack-view,
// whose output must equal the PGM computed straight from the original rows.
TEST(View, RoundTripThroughGraypackInBothOrders)
{
    TempDir dir;
    // 4 bits, 5 x 3: levels 0..14; 1 bit, 10 x 2.
    const std::vector<std::vector<int>> gray = {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10, 11, 12, 13, 14}};
    const std::vector<std::vector<int>> mono = {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 1, 1, 0, 0, 1}};
    Bmp g;
    g.bpp = 8;
    g.width = 5;
    g.height = 3;
    g.palette = level_palette(16);
    g.data = indexed_rows(8, gray);
    dir.write("g.bmp", bmp_bytes(g));
    Bmp m;
    m.bpp = 1;
    m.width = 10;
    m.height = 2;
    // Index 0 is white and index 1 black, so the indices of `mono` are also its levels.
    m.palette = {0x00FFFFFF, 0};
    m.data = indexed_rows(1, mono);
    dir.write("m.bmp", bmp_bytes(m));
    // 2 bits, 5 x 2 (a partial group in each row): grays 255, 170, 85 and
    // 0 are levels 0 to 3 at -depth 2.
    const std::vector<std::vector<int>> four = {{0, 1, 2, 3, 1}, {3, 2, 1, 0, 0}};
    Bmp f;
    f.bpp = 8;
    f.width = 5;
    f.height = 2;
    // The leading :: is needed because the local vector `gray` hides the function of the same
    // name.
    f.palette = {::gray(255), ::gray(170), ::gray(85), ::gray(0)};
    f.data = indexed_rows(8, four);
    dir.write("f.bmp", bmp_bytes(f));
    struct Case {
        const char *bmp;
        std::vector<std::vector<int>> rows;
        int levels;
        std::vector<std::string> options = {};
    } cases[] = {{"g.bmp", gray, 16}, {"m.bmp", mono, 2}, {"f.bmp", four, 4, {"-depth", "2"}}};
    for (const Case &c : cases) {
        for (bool lcd : {false, true}) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-to_bin", "-outfile", "x.bin", c.bmp});
            std::vector<std::string> view = {"x.bin"};
            // Both tools must be given the option: the viewer is told the order on its command
            // line, and a file packed one way but read the other would show shuffled pixels.
            if (lcd) {
                args.insert(args.begin(), "-lcdorder");
                view.insert(view.begin(), "-lcdorder");
            }
            // A failed conversion ends the test here, since x.bin could still hold the output of
            // the previous pass.
            ASSERT_EQ(run_tool(dir, args).status, 0);
            RunResult r = run_tool(dir, view, GRAYPACK_VIEW_EXE);
            EXPECT_EQ(r.status, 0) << c.bmp << lcd << r.err;
            EXPECT_EQ(r.out, pgm(c.rows, c.levels)) << c.bmp << (lcd ? " in LCD order" : "");
        }
    }
}

// Builds the 20-byte header: 4 bytes of magic, three 16-bit fields, the mode byte and 9 zero
// bytes. The tests pair mode 0 with 1 bit per pixel, 1 with 2 bits and 2 with 4 bits.
std::string header(int w, int h, int rowb, int mode)
{
    std::string s = "PXL1";
    // Low byte first, so width 10 becomes 0a 00. Values must lie within 0 to 65535 to fit the two
    // bytes.
    for (int v : {w, h, rowb}) {
        s += char(v & 0xff);
        s += char(v >> 8);
    }
    s += char(mode);
    return s + std::string(9, '\0');
}

#if GRAYPACK_HAVE_PNG
// A PNG picture decoded as the PGM form of it: "P5\nW H\n255\n" and its
// 8-bit gray pixels; "not 8-bit gray" when it is another kind of PNG.
std::string png_as_pgm(const std::string &png)
{
    spng_ctx *ctx = spng_ctx_new(0);
    std::string out;
    spng_ihdr ihdr;
    std::size_t size = 0;
    // The buffer has to be set before the header can be read, and && stops at the first failure.
    // `out` then stays empty, which equals no PGM text, so the caller's comparison fails.
    if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0) {
        // SPNG_FMT_PNG keeps the file's own pixel format, so the decoded bytes can be compared
        // with PGM pixels only when the file is 8-bit gray.
        if (ihdr.bit_depth != 8 || ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE || ihdr.interlace_method != 0) {
            out = "not 8-bit gray";
        } else {
            std::string pixels(size, '\0');
            if (spng_decode_image(ctx, &pixels[0], size, SPNG_FMT_PNG, 0) == 0)
                out = "P5\n" + std::to_string(ihdr.width) + " " + std::to_string(ihdr.height) + "\n255\n" + pixels;
        }
    }
    spng_ctx_free(ctx);
    return out;
}
#endif

// -png writes the picture the PGM shows as an 8-bit gray PNG, with the
// options in either order; a build without PNG support refuses it.
TEST(View, PngFormShowsWhatThePgmShows)
{
    TempDir dir;
    // Seven pixels of 4 bits leave the last byte of each row half used, so the padding is
    // exercised too.
    const std::vector<std::vector<int>> rows = {{0, 1, 2, 3, 4, 5, 6}, {15, 14, 13, 12, 11, 10, 9}, {7, 8, 0, 15, 1, 2, 3}};
    Bmp g;
    g.bpp = 8;
    g.width = 7;
    g.height = 3;
    g.palette = level_palette(16);
    g.data = indexed_rows(8, rows);
    dir.write("g.bmp", bmp_bytes(g));
    ASSERT_EQ(run_tool(dir, {"-to_bin", "-outfile", "n.bin", "g.bmp"}).status, 0);
    ASSERT_EQ(run_tool(dir, {"-lcdorder", "-to_bin", "-outfile", "l.bin", "g.bmp"}).status, 0);
    const std::vector<std::vector<std::string>> forms = {
        {"-png", "n.bin"}, {"-png", "-lcdorder", "l.bin"}, {"-lcdorder", "-png", "l.bin"}};
    for (const auto &args : forms) {
        RunResult r = run_tool(dir, args, GRAYPACK_VIEW_EXE);
#if GRAYPACK_HAVE_PNG
        EXPECT_EQ(r.status, 0) << args[1] << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(png_as_pgm(r.out), pgm(rows, 16)) << args[0] << " " << args[1];
#else
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "PNG support not built in\n");
        EXPECT_EQ(r.out, "");
#endif
    }
    // This runs in builds with and without PNG support, so an unknown option must give the usage
    // text even where -png itself is refused.
    RunResult usage = run_tool(dir, {"-png", "-x", "n.bin"}, GRAYPACK_VIEW_EXE);
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err, "Usage: graypack [-lcdorder] [-png] image.bin > image.pgm|image.png\n");
#if GRAYPACK_HAVE_PNG
    // Width 0 needs 0 bytes per row, so the header alone is a consistent file and the refusal
    // concerns the PNG form, not the file's size.
    dir.write_text("empty.bin", header(0, 3, 0, 2));
    RunResult empty = run_tool(dir, {"-png", "empty.bin"}, GRAYPACK_VIEW_EXE);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "empty.bin: an image of width or height 0 has no PNG form\n");
    EXPECT_EQ(empty.out, "");
#endif
}

TEST(View, TwoBitFilesInBothOrders)
{
    // 5 x 1 at 2 bits: levels 1 2 3 0 2.  Normal: 01 10 11 00 | 10 000000;
    // LCD: columns 1-4 first (10 11 00 10), then column 0 (01 000000).
    TempDir dir;
    // The bytes are written by hand, so a mistake shared by graypack and the viewer, which a round
    // trip would hide, shows up here. Both files have the same header: 5 pixels of 2 bits take 10
    // bits, hence 2 bytes per row.
    dir.write_text("n.bin", header(5, 1, 2, 1) + "\x6c\x80");
    dir.write_text("l.bin", header(5, 1, 2, 1) + "\xb2\x40");
    const std::string want = pgm({{1, 2, 3, 0, 2}}, 4);
    EXPECT_EQ(run_tool(dir, {"n.bin"}, GRAYPACK_VIEW_EXE).out, want);
    EXPECT_EQ(run_tool(dir, {"-lcdorder", "l.bin"}, GRAYPACK_VIEW_EXE).out, want);
}

TEST(View, RefusesFilesThatAreNotWhatTheHeaderSays)
{
    // Each file breaks one rule. For example, width 10 at 1 bit needs (10 + 7) / 8 = 2 bytes per
    // row where the header says 1, and 2 rows of 2 bytes need 4 pixel bytes where 3 follow.
    struct Case {
        const char *name;
        std::string file;
        std::string err;
    } cases[] = {
        {"short header", "PXL1\x01", "x.bin: shorter than the 20-byte header\n"},
        {"wrong magic", "PXL2" + header(1, 1, 1, 0).substr(4) + "\x80", "x.bin: not a graypack image file (wrong magic)\n"},
        {"unknown colour mode", header(1, 1, 1, 4) + "\x80", "x.bin: unknown colour mode 4\n"},
        {"bytes per row", header(10, 1, 1, 0) + "\x80",
         "x.bin: 1 bytes per row do not fit width 10 at 1 bits per pixel (2 expected)\n"},
        {"fewer pixel bytes", header(4, 2, 2, 2) + "\x12\x34\x56", "x.bin: 3 pixel bytes, the header promises 4\n"},
        {"extra bytes", header(4, 1, 2, 2) + "\x12\x34\x56", "x.bin: 1 bytes after the pixel rows\n"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        dir.write_text("x.bin", c.file);
        RunResult r = run_tool(dir, {"x.bin"}, GRAYPACK_VIEW_EXE);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // Output is normally redirected to a file, so a refusal must come before any part of a
        // picture is written.
        EXPECT_EQ(r.out, "") << c.name;
    }
    RunResult r = run_tool(dir, {"missing.bin"}, GRAYPACK_VIEW_EXE);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing.bin: cannot open\n");
}

}  // namespace
