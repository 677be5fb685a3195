/*
 * Builds BMP and PNG files byte by byte from small descriptions, runs the converter on them and
 * checks what comes out. A picture goes from rows of indices or colour words through the packing
 * helpers into a complete file image, which is written to a temporary directory. The converter
 * then runs either as a child process with its output captured, or inside the test process through
 * convert_image_caught. In-process runs share global options, file name and message, so the
 * options must be reset and set again before a run that needs other ones. The cut checks at the
 * end combine both ways: every length in process, the two extreme lengths through the executable.
 */
#include "support.h"

#include "graypack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Writes the low 16 bits, low byte first; higher bits are dropped, so a width above 65535 would be
// cut in a 12-byte header.
static void put16(Bytes &b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

static void put32(Bytes &b, std::uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// Lays the file out from the contents, then writes header fields that may contradict it. An
// optional field that is unset gets the value matching the layout; one that is set is written as
// it stands and moves nothing. That is how a test gets a correct file with one false field.
Bytes bmp_bytes(const Bmp &bmp)
{
    // The 12-byte header has 16-bit sizes, no compression or colour count, and three-byte table
    // entries.
    const bool core = bmp.hdr_size == 12;
    // A header between 16 and 39 bytes is written with all its fields first and cut to its size
    // afterwards.
    const bool cut = bmp.hdr_size >= 16 && bmp.hdr_size < 40;
    // Filler for a longer header; absurd sizes are written as the field alone.
    std::uint32_t hdr = core || cut ? bmp.hdr_size : bmp.hdr_size > 40 && bmp.hdr_size <= 4096 ? bmp.hdr_size : 40;
    std::uint32_t masks = 4 * std::uint32_t(bmp.masks.size());
    // Masks start right behind the 40 known header bytes. In a longer header they lie inside it,
    // and only the part that does not fit pushes the table back: 12 bytes of masks add nothing to
    // a 124-byte header, but after a 40-byte one the table starts at 66 instead of 54.
    std::uint32_t in_hdr = hdr > 40 ? hdr - 40 : 0;
    std::uint32_t after_hdr = masks > in_hdr ? masks - in_hdr : 0;
    std::uint32_t entry = core ? 3 : 4;
    std::uint32_t offset =
        14 + hdr + after_hdr + entry * std::uint32_t(bmp.palette.size()) + std::uint32_t(bmp.gap);
    Bytes b;
    b.push_back(std::uint8_t(bmp.magic[0]));
    b.push_back(std::uint8_t(bmp.magic[1]));
    put32(b, bmp.file_size.value_or(offset + std::uint32_t(bmp.data.size())));
    put32(b, 0);
    put32(b, bmp.data_offset.value_or(offset));
    // The size field can differ from the header really written: for a size of 0xFFFFFFFF the field
    // holds that value while 40 bytes follow.
    put32(b, bmp.size_field.value_or(bmp.hdr_size));
    if (core) {
        put16(b, bmp.width);
        put16(b, bmp.height);
        put16(b, 1);
        put16(b, bmp.bpp);
    } else {
        put32(b, bmp.width);
        put32(b, bmp.height);
        put16(b, 1);
        put16(b, bmp.bpp);
        put32(b, bmp.compression);
        put32(b, bmp.image_size.value_or(std::uint32_t(bmp.data.size())));
        put32(b, 2835);
        put32(b, 2835);
        put32(b, bmp.ncolors.value_or(std::uint32_t(bmp.palette.size())));
        put32(b, bmp.important);
        // A size of 16 keeps 30 bytes in all and so ends right after the depth; compression and
        // colour count are gone.
        if (cut)
            b.resize(14 + hdr);
    }
    for (std::uint32_t m : bmp.masks)
        put32(b, m);
    // Comes after the masks so that the filler starts behind them. With a 40-byte header the masks
    // already reach past this point and nothing is added.
    if (b.size() < 14 + hdr)
        b.resize(14 + hdr, 0xEE);
    for (std::uint32_t c : bmp.palette) {
        put32(b, c);
        // Removes the top byte just written, leaving blue, green and red.
        if (core)
            b.pop_back();
    }
    // The filler between table and pixels is not zero, so pixels read from the wrong place do not
    // pass for empty ones.
    b.insert(b.end(), bmp.gap, 0xDD);
    b.insert(b.end(), bmp.data.begin(), bmp.data.end());
    return b;
}

// Bytes per row, rounded up to whole 32-bit words: one 24-bit pixel gives (24 + 31) / 32 = 1 word,
// 4 bytes. A width of 0 gives 0.
static std::size_t row_stride(int bpp, std::size_t width)
{
    return (bpp * width + 31) / 32 * 4;
}

// Takes the top row first and stores the bottom row first. Each index must fit in the given depth,
// since a larger one would set bits of the pixel to its left.
Bytes indexed_rows(int bpp, const std::vector<std::vector<int>> &rows)
{
    Bytes b;
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        Bytes row(row_stride(bpp, r->size()), 0);
        for (std::size_t i = 0; i < r->size(); i++) {
            std::size_t bit = i * bpp;
            // The first pixel takes the highest bits. At 4 bits, pixel 1 starts at bit 4 and is
            // shifted by 0, the low half; at 1 bit, pixel 9 lands in byte 1 shifted by 6.
            row[bit / 8] |= std::uint8_t((*r)[i] << (8 - bpp - bit % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

Bytes rgb_rows(int bpp, const std::vector<std::vector<std::uint32_t>> &rows)
{
    Bytes b;
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        Bytes row;
        for (std::uint32_t c : *r) {
            row.push_back(std::uint8_t(c));        // blue
            row.push_back(std::uint8_t(c >> 8));   // green
            row.push_back(std::uint8_t(c >> 16));  // red
            // The fourth byte exists only at 32 bits, so a test can put any value there and see
            // whether it disturbs the colour.
            if (bpp == 32)
                row.push_back(std::uint8_t(c >> 24));
        }
        row.resize(row_stride(bpp, r->size()), 0);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// Stores each word unchanged at 16 or 32 bits, so the caller decides which bits hold which
// component. A 16-bit row of odd length gets two bytes of padding.
Bytes word_rows(int bpp, const std::vector<std::vector<std::uint32_t>> &rows)
{
    Bytes b;
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        Bytes row;
        for (std::uint32_t w : *r) {
            if (bpp == 16)
                put16(row, w);
            else
                put32(row, w);
        }
        row.resize(row_stride(bpp, r->size()), 0);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// Width and height come from the rows, so at least one row is needed and all must be as long as
// the first; the header has only one width.
Bmp palette_bmp(int bpp, const std::vector<std::vector<int>> &rows, std::vector<std::uint32_t> palette,
                std::uint32_t hdr_size)
{
    Bmp b;
    b.bpp = std::uint16_t(bpp);
    b.width = std::uint32_t(rows[0].size());
    b.height = std::uint32_t(rows.size());
    b.hdr_size = hdr_size;
    b.palette = std::move(palette);
    b.data = indexed_rows(bpp, rows);
    return b;
}

Bmp rgb_bmp(int bpp, const std::vector<std::vector<std::uint32_t>> &rows, std::uint32_t hdr_size)
{
    Bmp b;
    b.bpp = std::uint16_t(bpp);
    b.width = std::uint32_t(rows[0].size());
    b.height = std::uint32_t(rows.size());
    b.hdr_size = hdr_size;
    b.data = rgb_rows(bpp, rows);
    return b;
}

// Reverses the stored rows and negates the height, which marks a top-down file: 2 becomes
// 0xFFFFFFFE. The row size is derived by division, so the data must be uncompressed rows of equal
// size. A height of 0 avoids the division and leaves no data.
Bmp top_down(Bmp b)
{
    const std::size_t stride = b.height ? b.data.size() / b.height : 0;
    Bytes flipped;
    for (std::size_t row = b.height; row-- > 0;)
        flipped.insert(flipped.end(), b.data.begin() + std::ptrdiff_t(row * stride),
                       b.data.begin() + std::ptrdiff_t((row + 1) * stride));
    b.data = flipped;
    b.height = 0u - b.height;
    return b;
}

// Samples per pixel: three for colour, two for gray with alpha, four for colour with alpha, and
// one for gray or palette indices.
int png_channels(int color_type)
{
    return color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
}

// Rows of samples packed at the image's depth: below 8 bits from the most
// significant bits of a byte, 16 bits big-endian; each row starts a byte.
static void put_row(Bytes &out, const Png &png, std::uint32_t y, std::uint32_t x0, std::uint32_t dx)
{
    const std::size_t channels = std::size_t(png_channels(png.color_type));
    out.push_back(0);  // filter type: none
    unsigned acc = 0;
    int bits = 0;
    // Start and step select the columns of one interlace pass; a plain row uses 0 and 1.
    for (std::uint32_t x = x0; x < png.width; x += dx) {
        for (std::size_t c = 0; c < channels; c++) {
            // Samples are always stored for the whole picture without interlacing. Too few of them
            // throw here instead of giving a damaged file.
            const unsigned s = png.samples.at((std::size_t(y) * png.width + x) * channels + c);
            if (png.depth == 16) {
                out.push_back(std::uint8_t(s >> 8));
                out.push_back(std::uint8_t(s));
            } else if (png.depth == 8) {
                out.push_back(std::uint8_t(s));
            } else {
                // Depths below 8 divide 8 evenly, so the count reaches exactly 8 and no sample is
                // split. A sample must fit the depth, or it changes the one before it: at 4 bits 5
                // and 10 give 5A.
                acc = acc << png.depth | s;
                bits += png.depth;
                if (bits == 8) {
                    out.push_back(std::uint8_t(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
    }
    // A last partial byte is moved up to the high bits: the 2-bit samples 1, 2, 3 collect to 1B in
    // six bits and are written as 6C.
    if (bits)
        out.push_back(std::uint8_t(acc << (8 - bits)));
}

Bytes png_scanlines(const Png &png)
{
    Bytes out;
    if (!png.interlace) {
        for (std::uint32_t y = 0; y < png.height; y++)
            put_row(out, png, y, 0, 1);
        return out;
    }
    // Adam7: each pass's first column and row and its steps.
    static const std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto &p : passes) {
        if (p[0] >= png.width)
            continue;  // a pass with no columns has no rows either
        // A pass whose first row lies below the picture writes nothing, not even a filter byte. A
        // 1 x 1 picture therefore consists of the first pass alone.
        for (std::uint32_t y = p[1]; y < png.height; y += p[3])
            put_row(out, png, y, p[0], p[2]);
    }
    return out;
}

// The checksum of a PNG chunk, worked out bit by bit from the low end, starting with all ones and
// inverted at the finish.
static std::uint32_t crc32(const Bytes &bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// The checksum that ends a zlib stream: a is one plus the sum of the bytes, b the sum of all
// values of a. Reducing at each step keeps both below 65521, so they fit in 16 bits each. No data
// gives 1; the single byte 1 gives 00020002.
static std::uint32_t adler32(const Bytes &bytes)
{
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : bytes) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// PNG and zlib store numbers high byte first, unlike BMP.
static void put32_be(Bytes &b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(std::uint8_t(v >> shift));
}

// Wraps data as a zlib stream without compressing it, so the tests need no compressor. A stored
// block holds at most 65535 bytes: 100000 bytes become blocks of 65535 and 34465.
Bytes zlib_stored(const Bytes &data)
{
    Bytes z = {0x78, 0x01};
    std::size_t at = 0;
    // The body runs once even for no data, because a stream needs a final block.
    do {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
        z.push_back(at + n == data.size() ? 1 : 0);  // BFINAL on the last, BTYPE 00
        put16(z, std::uint32_t(n));
        // The length is followed by its complement, which a decoder compares: 5 is stored as 05 00
        // FA FF.
        put16(z, std::uint32_t(~n & 0xFFFF));
        z.insert(z.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < data.size());
    put32_be(z, adler32(data));
    return z;
}

Bytes be16(const std::vector<unsigned> &values)
{
    Bytes b;
    for (unsigned v : values) {
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v));
    }
    return b;
}

// Returns the chunks as a list and not as bytes, so a caller can reorder, drop or damage some
// before png_file joins them. The palette comes before the transparency and both before the image
// data, as PNG requires.
std::vector<PngChunk> png_chunks(const Png &png)
{
    Bytes ihdr;
    put32_be(ihdr, png.width);
    put32_be(ihdr, png.height);
    ihdr.insert(ihdr.end(), {std::uint8_t(png.depth), std::uint8_t(png.color_type), 0, 0,
                             std::uint8_t(png.interlace)});
    std::vector<PngChunk> chunks = {{"IHDR", ihdr}};
    if (!png.palette.empty()) {
        Bytes plte;
        for (std::uint32_t c : png.palette)
            plte.insert(plte.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
        chunks.push_back({"PLTE", plte});
    }
    if (!png.trns.empty())
        chunks.push_back({"tRNS", png.trns});
    const Bytes z = zlib_stored(png_scanlines(png));
    // A size of 0 puts the whole stream in one IDAT chunk. Any other size splits it without regard
    // to its inner blocks, even within the two header bytes. The stream is never empty, so the
    // step is not 0.
    const std::size_t step = png.idat_size ? png.idat_size : z.size();
    for (std::size_t at = 0; at < z.size(); at += step)
        chunks.push_back({"IDAT", Bytes(z.begin() + std::ptrdiff_t(at),
                                        z.begin() + std::ptrdiff_t(std::min(z.size(), at + step)))});
    chunks.push_back({"IEND", {}});
    return chunks;
}

Bytes png_file(const std::vector<PngChunk> &chunks)
{
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk &c : chunks) {
        // The length covers the data alone, while the checksum further down covers type and data.
        put32_be(b, std::uint32_t(c.data.size()));
        Bytes typed(c.type.begin(), c.type.end());
        typed.insert(typed.end(), c.data.begin(), c.data.end());
        b.insert(b.end(), typed.begin(), typed.end());
        // Adding one makes the stored checksum certainly wrong, even if the sum wraps.
        put32_be(b, crc32(typed) + (c.bad_crc ? 1 : 0));
    }
    return b;
}

Bytes png_bytes(const Png &png)
{
    return png_file(png_chunks(png));
}

// Gray levels in steps of 17: index 0 is white, 5 is 170, 15 is black, and every index from 16 on
// is black too. On 4-bit output index k therefore packs to the digit k.
std::vector<std::uint32_t> level_palette(int n)
{
    std::vector<std::uint32_t> p;
    for (int k = 0; k < n; k++)
        p.push_back(gray(k < 16 ? 255 - 17 * k : 0));
    return p;
}

TempDir::TempDir()
{
    // mkdtemp replaces the X characters in the buffer itself, so it needs a writable string, which
    // then holds the real path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "graypack-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir()
{
    // With an error code the removal reports failure by value, which suits a destructor that must
    // not throw.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void TempDir::write(const std::string &name, const Bytes &bytes) const
{
    // Directories in the name are made as needed.
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    // Opening truncates an older file of that name, so a shorter cut keeps no tail of the previous
    // one. The stream closes on return, before a converter opens the file.
    std::ofstream f(file(name), std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

void TempDir::write_text(const std::string &name, const std::string &text) const
{
    write(name, as_bytes(text));
}

// An absolute name is read as it stands, any other inside the directory. A file that cannot be
// opened reads as empty text.
std::string TempDir::read(const std::string &name) const
{
    std::ifstream f(name.empty() || name[0] != '/' ? file(name) : name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string &name) const
{
    return std::filesystem::exists(file(name));
}

// Runs the executable in the temporary directory and collects status, output and messages through
// files there. With an own path for the output, the result's text stays empty and the caller looks
// at that path itself.
RunResult run_tool(const TempDir &dir, const std::vector<std::string> &args, const std::string &exe,
             const std::string &stdout_path)
{
    std::string out_path = stdout_path.empty() ? dir.file(".stdout") : stdout_path;
    std::string err_path = dir.file(".stderr");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The files are opened before the change of directory, so a relative output path counts
        // from the directory of the tests.
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves without flushing the stdio buffers copied from the test process, which
        // would otherwise print their contents twice.
        if (out < 0 || err < 0 || chdir(dir.path.c_str()) != 0)
            _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        std::string name = "graypack";
        argv.push_back(name.data());
        std::vector<std::string> copy = args;
        // execv takes pointers to writable text. They point into the copy, which is not resized
        // afterwards and so keeps them valid.
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult r;
    // Death by a signal becomes 128 plus its number, 139 for signal 11, so it cannot be taken for
    // the ordinary failure status 1.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = stdout_path.empty() ? dir.read(".stdout") : std::string();
    r.err = dir.read(".stderr");
    return r;
}

Bytes as_bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// Drops the 20-byte header of the binary output. Shorter text, such as the empty output of a
// refused file, gives no pixels.
Bytes bin_pixels(const std::string &file)
{
    Bytes b = as_bytes(file);
    return b.size() < 20 ? Bytes() : Bytes(b.begin() + 20, b.end());
}

void expect_bin_cases(const std::vector<BinCase> &cases)
{
    // Every case gets its own directory and process, so no colour table or file carries over. A
    // failing case has to give no pixels, whatever its expected bytes say.
    for (const BinCase &c : cases) {
        TempDir dir;
        dir.write("x.bmp", bmp_bytes(c.bmp));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-to_bin", "x.bmp"});
        RunResult r = run_tool(dir, args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(bin_pixels(r.out), c.status == 0 ? c.pixels : Bytes()) << c.name;
    }
}

// The identifier of a name: every character but ASCII letters and digits
// becomes '_'.
static std::string identifier(const std::string &name)
{
    std::string id = name;
    for (char &c : id) {
        // The ranges are spelled out so that the locale has no influence: x.bmp becomes x_bmp.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep)
            c = '_';
    }
    return id;
}

// Converts one file without starting a process and returns the status, with the message as text.
// Options are not touched here; the caller sets them first. State from an earlier conversion stays
// in place, which the cut checks use.
int convert_in_process(const std::string &path, const std::string &name, std::FILE *out, std::string &message,
                       int lcd_order)
{
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // Messages name the input through this global, so it is set before the conversion; a name too
    // long for it is cut.
    std::snprintf(Bmp_filename, sizeof Bmp_filename, "%s", name.c_str());
    const int status = convert_image_caught(in, out, identifier(name).c_str(), lcd_order);
    message = Stop_message;
    std::fclose(in);  // a stop leaves the input to its caller
    return status;
}

std::string stream_text(std::FILE *f)
{
    // Writes out buffered text first, so that the size found next and the bytes read back are
    // complete.
    std::fflush(f);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::string text(std::size_t(size > 0 ? size : 0), '\0');
    std::rewind(f);
    const std::size_t got = std::fread(&text[0], 1, text.size(), f);
    text.resize(got);
    std::fseek(f, 0, SEEK_END);  // where the next write goes
    return text;
}

namespace {

struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, Closer>;

Stream new_output()
{
    Stream out(std::tmpfile());
    if (!out)
        throw std::runtime_error("tmpfile failed");
    return out;
}

std::string shown(const std::vector<std::string> &args)
{
    std::string s = "[";
    for (const std::string &a : args)
        s += (s.size() > 1 ? " " : "") + a;
    return s + "]";
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Cuts a file at every length from cuts.shortest up to its size less cuts.short_by and expects
// each cut to fail with the right message and no output. For 126 bytes, a shortest cut of 0 and
// short_by 1, that is the lengths 0 to 125.
void expect_every_cut_stops(const Bytes &whole, const MessageCheck &check, const Cuts &cuts)
{
    ASSERT_FALSE(cuts.forms.empty());
    // Without this the subtraction below could wrap around, or the range could be empty and the
    // loop pass without testing anything.
    ASSERT_GE(whole.size(), cuts.shortest + cuts.short_by);
    const std::size_t longest = whole.size() - cuts.short_by;
    const std::string of = " of " + std::to_string(whole.size());
    TempDir dir;
    const std::string path = dir.file(cuts.name), before_path = dir.file(cuts.before_name);
    const bool before = !cuts.before_name.empty();
    if (before)
        dir.write(cuts.before_name, cuts.before);

    // Shows first that the uncut file converts in every form, so that a later failure is due to
    // the cut and not to the file or the options.
    if (cuts.whole_converts) {
        dir.write(cuts.name, whole);
        for (const RunForm &form : cuts.forms) {
            const std::string how = "the whole file " + shown(form.args);
            RunResult r = run_tool(dir, plus(form.args, {cuts.name}));
            EXPECT_EQ(r.status, 0) << how << ": " << r.err;
            EXPECT_EQ(r.err, "") << how;
            // Options are globals that stay set from one form to the next. In process only
            // form.set applies them; form.args serves the executable, so the two must describe the
            // same options.
            reset_options();
            form.set();
            Stream out = new_output();
            std::string message;
            EXPECT_EQ(convert_in_process(path, cuts.name, out.get(), message, form.lcd_order), 0) << how << ": " << message;
            EXPECT_EQ(message, "") << how;
            EXPECT_NE(stream_text(out.get()), "") << how;
        }
    }

    for (std::size_t len = cuts.shortest; len <= longest; len++) {
        dir.write(cuts.name, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(len)));
        const std::string at = "cut at " + std::to_string(len) + of;
        for (const RunForm &form : cuts.forms) {
            const std::string how = at + " " + shown(form.args);
            reset_options();
            form.set();
            Stream out = new_output();
            std::string message;
            EXPECT_EQ(convert_in_process(path, cuts.name, out.get(), message, form.lcd_order), 1) << how;
            check(message, how);
            EXPECT_EQ(stream_text(out.get()), "") << how;
        }
        // Converts a good file first and the cut one into the same stream. The good output must
        // stay as it was, and the state left behind, such as a colour table, must not let the cut
        // file pass.
        if (before) {
            const RunForm &form = cuts.forms.front();
            const std::string how = at + " after " + cuts.before_name;
            reset_options();
            form.set();
            Stream out = new_output();
            std::string message;
            EXPECT_EQ(convert_in_process(before_path, cuts.before_name, out.get(), message, form.lcd_order), 0)
                << how << ": " << message;
            // Reading the text back leaves the position at the end, so anything the cut file wrote
            // would be appended and show in the comparison.
            const std::string alone = stream_text(out.get());
            EXPECT_EQ(convert_in_process(path, cuts.name, out.get(), message, form.lcd_order), 1) << how;
            check(message, how);
            EXPECT_EQ(stream_text(out.get()), alone) << how;
        }
    }
    // Leaves default options to whatever test runs next in this process.
    reset_options();

    // The shortest and the longest cut through the executable as well.
    if (before) {
        ASSERT_EQ(run_tool(dir, plus(cuts.forms.front().args, {"-outfile", "alone.out", cuts.before_name})).status, 0);
    }
    for (std::size_t len : {cuts.shortest, longest}) {
        dir.write(cuts.name, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(len)));
        const std::string at = "cut at " + std::to_string(len) + of + ", the executable";
        for (const RunForm &form : cuts.forms) {
            const std::string how = at + " " + shown(form.args);
            RunResult r = run_tool(dir, plus(form.args, {cuts.name}));
            EXPECT_EQ(r.status, 1) << how;
            check(r.err, how);
            EXPECT_EQ(r.out, "") << how;
        }
        if (before) {
            const std::string how = at + " after " + cuts.before_name;
            // Both inputs go into one command: the run fails on the second, and the output file
            // must hold just what the first gives alone.
            RunResult r =
                run_tool(dir, plus(cuts.forms.front().args, {"-outfile", "cut.out", cuts.before_name, cuts.name}));
            EXPECT_EQ(r.status, 1) << how;
            check(r.err, how);
            EXPECT_EQ(dir.read("cut.out"), dir.read("alone.out")) << how;
        }
    }
}

// The same check with one exact message expected at every length.
void expect_every_cut_stops(const Bytes &whole, const std::string &message, const Cuts &cuts)
{
    expect_every_cut_stops(
        whole, [&](const std::string &got, const std::string &where) { EXPECT_EQ(got, message) << where; }, cuts);
}

// Eight pixels in the pattern 10100101, where a one is black, with the row padded to four bytes.
Bytes bits_a5_bmp()
{
    Bmp b;
    b.bpp = 1;
    b.width = 8;
    b.palette = {0x00FFFFFF, 0x00000000};
    b.data = {0xA5, 0, 0, 0};
    return bmp_bytes(b);
}

// The upper row holds levels 1, 2, 3 and the lower 4, 5, 6; the file stores 45 60 00 00 before 12
// 30 00 00.
Bytes levels_bmp()
{
    Bmp b;
    b.bpp = 4;
    b.width = 3;
    b.height = 2;
    b.palette = level_palette(16);
    b.data = indexed_rows(4, {{1, 2, 3}, {4, 5, 6}});
    return bmp_bytes(b);
}

// Runs a shell command and returns its standard output; error output is not captured. The status
// is the raw value from pclose, not an exit code, and it is left unset if the command cannot be
// started.
std::string command_output(const std::string &cmd, int *status)
{
    std::string out;
    std::FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    // Reads to the end before closing, so the command is not cut off by a closed pipe.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int st = pclose(p);
    if (status)
        *status = st;
    return out;
}
