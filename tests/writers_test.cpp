// Files written by real image writers (tests/fixtures/writers, made by
// tests/writers/make_table.sh): each NAME.bmp beside a NAME.levels holding
// the options it needs, "W H D" and one hex digit per pixel, top row first,
// computed from the writer's own decode of the file.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::string Writers_dir = std::string(GRAYPACK_TEST_DIR) + "/fixtures/writers";

struct Levels {
    std::vector<std::string> options;
    int width = 0, height = 0, depth = 0;
    std::vector<std::vector<int>> rows;  // top row first
};

Levels read_levels(const std::string &path)
{
    std::ifstream f(path);
    Levels l;
    std::string line;
    std::getline(f, line);
    std::istringstream opts(line);
    for (std::string o; opts >> o;)
        l.options.push_back(o);
    std::getline(f, line);
    std::istringstream(line) >> l.width >> l.height >> l.depth;
    while (std::getline(f, line) && !line.empty()) {
        std::vector<int> row;
        for (char c : line)
            row.push_back(std::stoi(std::string(1, c), nullptr, 16));
        l.rows.push_back(row);
    }
    return l;
}

// The packed rows graypack must write, built from the levels: n pixels of
// a byte from its most significant bits, unused bits 0.  In LCD order the
// rows run bottom first and the full groups of a row right to left, its
// leftover columns 0 to W mod P - 1 last, in one byte.
Bytes pack(const Levels &l, bool lcd)
{
    const int ppb = 8 / l.depth, full = l.width / ppb, rest = l.width % ppb;
    auto byte = [&](const std::vector<int> &row, int start, int n) {
        int b = 0;
        for (int i = 0; i < n; i++)
            b |= row[std::size_t(start + i)] << (8 - l.depth * (i + 1));
        return std::uint8_t(b);
    };
    Bytes out;
    for (int k = 0; k < l.height; k++) {
        const std::vector<int> &row = l.rows[std::size_t(lcd ? l.height - 1 - k : k)];
        for (int j = 0; j < full; j++)
            out.push_back(byte(row, lcd ? l.width - (j + 1) * ppb : j * ppb, ppb));
        if (rest)
            out.push_back(byte(row, lcd ? 0 : full * ppb, rest));
    }
    return out;
}

// The levels of normal-order packed rows, one hex digit a pixel: what a
// failure prints, row by row.
std::vector<std::string> unpack(const Bytes &packed, const Levels &l)
{
    const std::size_t stride = std::size_t(l.width * l.depth + 7) / 8;
    std::vector<std::string> rows;
    for (std::size_t k = 0; k < std::size_t(l.height) && (k + 1) * stride <= packed.size(); k++) {
        std::string row;
        for (int x = 0; x < l.width; x++) {
            const int bit = x * l.depth;
            const int byte = packed[k * stride + std::size_t(bit / 8)];
            const int v = byte >> (8 - l.depth - bit % 8) & ((1 << l.depth) - 1);
            row += "0123456789abcdef"[v];
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> hex_rows(const Levels &l)
{
    std::vector<std::string> rows;
    for (const auto &row : l.rows) {
        std::string s;
        for (int v : row)
            s += "0123456789abcdef"[v];
        rows.push_back(s);
    }
    return rows;
}

std::vector<std::string> fixture_names()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(Writers_dir, ec))
        if (e.path().extension() == ".levels")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned u16(const std::string &s, std::size_t at)
{
    return unsigned(std::uint8_t(s[at])) | unsigned(std::uint8_t(s[at + 1])) << 8;
}

class WriterFile : public ::testing::TestWithParam<std::string> {};

TEST_P(WriterFile, ConvertsToTheWritersLevels)
{
    const std::string bmp = Writers_dir + "/" + GetParam() + ".bmp";
    const Levels l = read_levels(Writers_dir + "/" + GetParam() + ".levels");
    ASSERT_TRUE(l.depth == 1 || l.depth == 4) << "depth " << l.depth;
    ASSERT_EQ(l.rows.size(), std::size_t(l.height));
    for (const auto &row : l.rows) {
        ASSERT_EQ(row.size(), std::size_t(l.width));
        for (int v : row)
            ASSERT_LT(v, 1 << l.depth);
    }
    const unsigned stride = unsigned(l.width * l.depth + 7) / 8;

    TempDir dir;
    for (bool lcd : {false, true}) {
        std::vector<std::string> args = {"-to_bin"};
        if (lcd)
            args.push_back("-lcdorder");
        args.insert(args.end(), l.options.begin(), l.options.end());
        args.push_back(bmp);
        RunResult r = run_tool(dir, args);
        const char *order = lcd ? "-lcdorder" : "normal order";
        EXPECT_EQ(r.status, 0) << order;
        EXPECT_EQ(r.err, "") << order;
        ASSERT_EQ(r.out.size(), 20 + std::size_t(stride) * std::size_t(l.height)) << order;
        EXPECT_EQ(u16(r.out, 4), unsigned(l.width)) << order;
        EXPECT_EQ(u16(r.out, 6), unsigned(l.height)) << order;
        EXPECT_EQ(u16(r.out, 8), stride) << order;
        EXPECT_EQ(int(std::uint8_t(r.out[10])), l.depth == 1 ? 0 : 2) << order;
        if (!lcd) {
            EXPECT_EQ(unpack(bin_pixels(r.out), l), hex_rows(l));
        }
        EXPECT_EQ(bin_pixels(r.out), pack(l, lcd)) << order;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterFile, ::testing::ValuesIn(fixture_names()),
                         [](const ::testing::TestParamInfo<std::string> &p) { return p.param; });

// Every file has its levels and every levels file its BMP, and there are
// enough of them that a lost directory does not pass as an empty test.
TEST(Writers, EveryFileHasItsLevels)
{
    std::vector<std::string> bmps;
    for (const auto &e : std::filesystem::directory_iterator(Writers_dir))
        if (e.path().extension() == ".bmp")
            bmps.push_back(e.path().stem().string());
    std::sort(bmps.begin(), bmps.end());
    EXPECT_EQ(bmps, fixture_names());
    EXPECT_GE(bmps.size(), 8u);
}

}  // namespace
