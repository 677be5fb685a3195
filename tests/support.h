// Test support: a small BMP writer that builds exactly the file a case
// needs, and a runner for the built executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The fields of a BMP file.  Unset optionals take the value a well-formed
// file would have.
struct Bmp {
    std::uint16_t bpp = 8;
    std::uint32_t width = 1;
    std::uint32_t height = 1;  // as stored: 0xFFFFFFFF is a top-down -1
    std::uint32_t compression = 0;
    // A larger size adds filler after the 40 bytes; 12 writes the core
    // layout (16-bit sizes, three-byte table entries) and 16 to 39 the first
    // hdr_size bytes of the 40-byte layout.
    std::uint32_t hdr_size = 40;
    std::optional<std::uint32_t> ncolors;       // default: palette.size()
    std::uint32_t important = 0;
    std::optional<std::uint32_t> data_offset;   // default: where data starts
    std::vector<std::uint32_t> palette;          // entries written after the header
    std::vector<std::uint32_t> masks;            // bit fields, from offset 54 (inside a longer header)
    std::size_t gap = 0;                         // filler bytes between table and data
    Bytes data;                                  // pixel data as stored
    char magic[2] = {'B', 'M'};
};

Bytes bmp_bytes(const Bmp &bmp);

// Rows of palette indices, top row first, packed bottom-up with row padding.
Bytes indexed_rows(int bpp, const std::vector<std::vector<int>> &rows);
// Rows of 0xAARRGGBB colours, top row first, as 24- or 32-bit pixel data.
Bytes rgb_rows(int bpp, const std::vector<std::vector<std::uint32_t>> &rows);
// Rows of 16- or 32-bit pixel words, top row first, little-endian, padded.
Bytes word_rows(int bpp, const std::vector<std::vector<std::uint32_t>> &rows);
// A 24- or 32-bit file of those rows, its sizes taken from them.
Bmp rgb_bmp(int bpp, const std::vector<std::vector<std::uint32_t>> &rows, std::uint32_t hdr_size = 40);
// The same picture stored top-down: rows in the other order, height negated.
Bmp top_down(Bmp b);

// A gray whose three components are v.
constexpr std::uint32_t gray(int v) { return std::uint32_t(v) * 0x010101u; }
// n colour-table entries where index k (k < 16) converts to 16-level gray k.
std::vector<std::uint32_t> level_palette(int n);

// A fresh directory for one test, removed afterwards.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
    std::string file(const std::string &name) const { return path + "/" + name; }
    void write(const std::string &name, const Bytes &bytes) const;  // makes its directories
    void write_text(const std::string &name, const std::string &text) const;
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Runs an executable (graypack by default) in dir with argv[0] "graypack";
// stdout goes to stdout_path when one is given.
RunResult run_tool(const TempDir &dir, const std::vector<std::string> &args,
             const std::string &exe = GRAYPACK_EXE, const std::string &stdout_path = "");

// Pixel bytes of a binary image file: what follows its 20-byte header.
Bytes bin_pixels(const std::string &file);
Bytes as_bytes(const std::string &s);

// One file through "graypack -to_bin": the packed rows it must give, or its
// message and status.
struct BinCase {
    std::string name;
    Bmp bmp;
    int status;
    Bytes pixels;     // the packed rows, when the file converts
    std::string err;  // the message, when it does not
    std::vector<std::string> options = {};  // before -to_bin
};
void expect_bin_cases(const std::vector<BinCase> &cases);
