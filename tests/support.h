// Test support: small BMP and PNG writers that build exactly the file a case
// needs, a runner for the built executable, and the converter run on a file
// in this process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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
    // Fields as some writers leave them, whatever the file holds: the file
    // size, the image size, and a header size other than the layout's.
    std::optional<std::uint32_t> file_size;      // default: the file's size
    std::optional<std::uint32_t> image_size;     // default: data.size()
    std::optional<std::uint32_t> size_field;     // default: hdr_size
};

Bytes bmp_bytes(const Bmp &bmp);

// Rows of palette indices, top row first, packed bottom-up with row padding.
Bytes indexed_rows(int bpp, const std::vector<std::vector<int>> &rows);
// Rows of 0xAARRGGBB colours, top row first, as 24- or 32-bit pixel data.
Bytes rgb_rows(int bpp, const std::vector<std::vector<std::uint32_t>> &rows);
// Rows of 16- or 32-bit pixel words, top row first, little-endian, padded.
Bytes word_rows(int bpp, const std::vector<std::vector<std::uint32_t>> &rows);
// A file of palette indices and its colour table, its sizes taken from the rows.
Bmp palette_bmp(int bpp, const std::vector<std::vector<int>> &rows, std::vector<std::uint32_t> palette,
                std::uint32_t hdr_size = 40);
// A 24- or 32-bit file of those rows, its sizes taken from them.
Bmp rgb_bmp(int bpp, const std::vector<std::vector<std::uint32_t>> &rows, std::uint32_t hdr_size = 40);
// The same picture stored top-down: rows in the other order, height negated.
Bmp top_down(Bmp b);

// One PNG chunk: its four-letter type and its data.  A bad checksum is
// written as the right one plus 1.
struct PngChunk {
    std::string type;
    Bytes data;
    bool bad_crc = false;
};

// The fields of a PNG image and its samples, as stored.
struct Png {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int depth = 8;       // bits per sample
    int color_type = 6;  // 0 gray, 2 RGB, 3 palette, 4 gray and alpha, 6 RGBA
    int interlace = 0;   // 1: Adam7
    // Row by row, top row first, each pixel's samples in file order (gray or
    // index, or red green blue; alpha last).
    std::vector<std::uint16_t> samples;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB entries, written as PLTE
    Bytes trns;                          // the tRNS chunk's data; none when empty
    std::size_t idat_size = 0;           // the zlib stream cut into IDAT chunks of this size; 0: one
};

int png_channels(int color_type);
// The filtered rows (filter type 0), pass by pass for an interlaced image.
Bytes png_scanlines(const Png &png);
// A zlib stream of stored deflate blocks, with its Adler-32.
Bytes zlib_stored(const Bytes &data);
// IHDR, PLTE, tRNS, IDAT ..., IEND: a test may change or add chunks.
std::vector<PngChunk> png_chunks(const Png &png);
// The signature, then the chunks.
Bytes png_file(const std::vector<PngChunk> &chunks);
Bytes png_bytes(const Png &png);
// Values as big-endian 16-bit fields (tRNS colours, say).
Bytes be16(const std::vector<unsigned> &values);

// A gray whose three components are v.
constexpr std::uint32_t gray(int v) { return std::uint32_t(v) * 0x010101u; }
// n colour-table entries where index k (k < 16) converts to 16-level gray k.
std::vector<std::uint32_t> level_palette(int n);
// The C-source tests' two files: a.bmp, 8 x 1, one bit, bits 0xa5 (set bits
// black); b.bmp, 3 x 2, 4 bits, levels 1 2 3 / 4 5 6.
Bytes bits_a5_bmp();
// What a shell command writes on standard output; status, when given, gets
// what pclose returns.
std::string command_output(const std::string &cmd, int *status = nullptr);
Bytes levels_bmp();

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

// ---------------------------------------------------------------- in this process

// A way to run a file: the words before its name on the command line, and
// what they set in this process after reset_options().
struct RunForm {
    std::vector<std::string> args;
    std::function<void()> set = [] {};
    int lcd_order = 0;
};

// One file converted in this process as a run converts each of its files:
// opened at path, its messages and identifier made from name, its output put
// on out.  Gives the status of the stop (1) or 0, and the stop's message.
int convert_in_process(const std::string &path, const std::string &name, std::FILE *out, std::string &message,
                       int lcd_order = 0);
// What a stream holds so far, flushed; it stays open for more.
std::string stream_text(std::FILE *f);

// The cuts of a file that expect_every_cut_stops runs, and how.
struct Cuts {
    std::string name = "x.bmp";  // the file's name, as its messages show it
    std::size_t shortest = 0;    // cuts of this many bytes up to
    std::size_t short_by = 1;    // the whole file less this many
    std::vector<RunForm> forms = {RunForm{}};
    bool whole_converts = true;  // and the whole file does, in every form
    // A file converted first in the same run, in the first form: the cut
    // file adds nothing to its output.
    std::string before_name;
    Bytes before;
};

// Checks the message a stop gave; where tells which cut and run it was.
using MessageCheck = std::function<void(const std::string &message, const std::string &where)>;

// Every cut of whole stops its image with status 1 and a message that check
// accepts, before anything of it is written.  Each cut is converted in this
// process, the shortest and the longest also by the executable.
void expect_every_cut_stops(const Bytes &whole, const MessageCheck &check, const Cuts &cuts = {});
// The same, the message exactly this one.
void expect_every_cut_stops(const Bytes &whole, const std::string &message, const Cuts &cuts = {});
