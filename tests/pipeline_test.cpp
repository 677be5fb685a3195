// Large uncompressed files pass through the raster a band of rows at a time;
// run-length files are read whole.  The same picture stored both ways must
// give the same bytes in every output form, across band boundaries, a short
// file must still stop the run before any of its output, and a file that
// shrinks while it is read must stop it as a short file.
#include "support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <sys/wait.h>

namespace {

// A picture of palette indices, top row first.
using Indices = std::vector<std::vector<int>>;

Indices random_picture(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    Indices rows(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width)));
    for (auto &row : rows) {
        // Runs of one index, so that dithering has flat areas and edges.
        int index = 0;
        for (int &v : row) {
            if (rng() % 5 == 0)
                index = int(rng() % 256);
            v = index;
        }
    }
    return rows;
}

std::vector<std::uint32_t> random_palette(unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> palette(256);
    for (auto &c : palette)
        c = rng() & 0x00FFFFFF;
    return palette;
}

// The same picture as 8-bit run-length records: one encoded run per pixel,
// bottom row first, each row ended, then the end of the bitmap.
Bmp run_length_file(const Indices &rows, const std::vector<std::uint32_t> &palette)
{
    Bmp b = palette_bmp(8, rows, palette);
    b.compression = 1;
    b.data.clear();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        for (int v : *row) {
            b.data.push_back(1);
            b.data.push_back(std::uint8_t(v));
        }
        b.data.insert(b.data.end(), {0, 0});
    }
    b.data.insert(b.data.end(), {0, 1});
    return b;
}

// The same picture as 24-bit pixels.
Bmp rgb_file(const Indices &rows, const std::vector<std::uint32_t> &palette, int bpp)
{
    std::vector<std::vector<std::uint32_t>> colours;
    for (const auto &row : rows) {
        colours.emplace_back();
        for (int v : row)
            colours.back().push_back(palette[std::size_t(v)]);
    }
    return rgb_bmp(bpp, colours);
}

const std::vector<std::vector<std::string>> Option_sets = {
    {},
    {"-to_bin"},
    {"-lcdorder"},
    {"-to_bin", "-lcdorder"},
    {"-dither", "floyd"},
    {"-dither", "atkinson", "-lcdorder"},
    {"-dither", "bayer", "-depth", "2"},
    {"-depth", "1", "-threshold", "100", "-invert_colors"},
    {"-depth", "1", "-dither", "floyd", "-lcdorder", "-to_bin"},
};

RunResult convert(const TempDir &dir, std::vector<std::string> options, const std::string &name)
{
    options.push_back(name);
    return run_tool(dir, options);
}

// Identifiers differ with the names: compare the outputs of files of one
// name, written in turn.
std::string output_of(const TempDir &dir, const Bmp &file, const std::vector<std::string> &options)
{
    dir.write("x.bmp", bmp_bytes(file));
    RunResult r = convert(dir, options, "x.bmp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

TEST(Pipeline, BandsGiveTheBytesOfTheWholeImage)
{
    // 1024 wide: 64 rows to a band, so 130 rows are two bands and two rows;
    // 300 wide: 218 rows to a band; 3 wide: one band holds the whole image.
    struct Size {
        int width, height;
    } sizes[] = {{1024, 130}, {300, 700}, {3, 900}};
    const auto palette = random_palette(7);
    TempDir dir;
    for (const Size &size : sizes) {
        const Indices picture = random_picture(size.width, size.height, unsigned(size.width));
        const Bmp whole = run_length_file(picture, palette);
        const Bmp banded[] = {
            palette_bmp(8, picture, palette),
            top_down(palette_bmp(8, picture, palette)),
            rgb_file(picture, palette, 24),
            top_down(rgb_file(picture, palette, 32)),
        };
        for (const auto &options : Option_sets) {
            const std::string want = output_of(dir, whole, options);
            for (std::size_t k = 0; k < std::size(banded); k++) {
                std::string got = output_of(dir, banded[k], options);
                EXPECT_TRUE(got == want) << size.width << " x " << size.height << ", file " << k << ", options "
                                         << ::testing::PrintToString(options);
            }
        }
    }
}

TEST(Pipeline, ReadsFromWhereEachKindsDataStarts)
{
    // A gap between the colour table and the data: palette data starts at
    // the data offset, 24-bit data right after the table whatever the offset
    // says (so the gap is read as pixels, as before).
    const auto palette = random_palette(3);
    const Indices picture = random_picture(1024, 70, 11);
    TempDir dir;
    Bmp gapped = palette_bmp(8, picture, palette);
    gapped.gap = 6;
    EXPECT_TRUE(output_of(dir, gapped, {}) == output_of(dir, run_length_file(picture, palette), {}));

    Bmp rgb = rgb_file(picture, palette, 24);
    Bmp shifted = rgb;
    shifted.data_offset = 54 + 4;  // said to start 4 bytes later: ignored
    EXPECT_TRUE(output_of(dir, shifted, {"-to_bin"}) == output_of(dir, rgb, {"-to_bin"}));
}

TEST(Pipeline, AShortFileStopsBeforeAnyOfItsOutput)
{
    const auto palette = random_palette(5);
    const Indices picture = random_picture(1024, 130, 5);
    TempDir dir;
    Bmp icon = palette_bmp(8, random_picture(4, 2, 1), palette);
    dir.write("icon.bmp", bmp_bytes(icon));
    for (const Bmp &file : {palette_bmp(8, picture, palette), rgb_file(picture, palette, 24)}) {
        Bytes bytes = bmp_bytes(file);
        bytes.pop_back();
        dir.write("cut.bmp", bytes);
        for (const std::vector<std::string> &order : {std::vector<std::string>{}, {"-lcdorder"}}) {
            const std::string first = convert(dir, order, "icon.bmp").out;
            std::vector<std::string> args = order;
            args.insert(args.end(), {"-outfile", "out.c", "icon.bmp", "cut.bmp"});
            RunResult r = run_tool(dir, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "EOF reading: cut.bmp\n");
            EXPECT_TRUE(dir.read("out.c") == first) << "the cut file's output was started";
        }
    }
}

TEST(Pipeline, SizeFieldsThatWritersLeaveWrongDoNotMatter)
{
    // The file-size and image-size fields say 0 or too little: the real size
    // of the file decides.
    const auto palette = random_palette(9);
    const Indices picture = random_picture(1024, 100, 9);
    TempDir dir;
    Bmp file = rgb_file(picture, palette, 24);
    file.file_size = 0;
    file.image_size = 0;
    const std::string want = output_of(dir, run_length_file(picture, palette), {});
    dir.write("x.bmp", bmp_bytes(file));
    RunResult r = run_tool(dir, {"x.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == want);
}

// A file cut short by another process while the tool reads it, mapped or
// not, stops the run as a short file does: the message, status 1, no signal.
// The tool writes into a pipe that this test reads slowly, so that it is
// still reading the file, a band at a time, when the file is cut.
TEST(Pipeline, AFileThatShrinksWhileReadStopsAsAShortFile)
{
    std::vector<std::vector<std::uint32_t>> rows(10240, std::vector<std::uint32_t>(1024));
    std::mt19937 rng(11);
    for (auto &row : rows)
        for (auto &c : row)
            c = rng() & 0x00FFFFFF;
    TempDir dir;
    const Bytes whole = bmp_bytes(rgb_bmp(24, rows));
    std::signal(SIGPIPE, SIG_IGN);
    for (const char *order : {"", "-lcdorder"}) {
        dir.write("big.bmp", whole);
        const std::string command = "cd '" + dir.path + "' && exec '" GRAYPACK_EXE "' -to_bin " + order +
                                    " big.bmp 2>err.txt";
        std::FILE *out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        char buf[1 << 16];
        std::size_t got = std::fread(buf, 1, 4096, out);
        ASSERT_EQ(got, 4096u) << "the run wrote too little before the cut";
        std::filesystem::resize_file(dir.file("big.bmp"), 100000);
        while ((got = std::fread(buf, 1, sizeof buf, out)) > 0) {
        }
        const int wstatus = pclose(out);
        ASSERT_TRUE(WIFEXITED(wstatus)) << order << ": ended by signal " << WTERMSIG(wstatus);
        EXPECT_EQ(WEXITSTATUS(wstatus), 1) << order;
        EXPECT_EQ(dir.read("err.txt"), "EOF reading: big.bmp\n") << order;
    }
}

}  // namespace
