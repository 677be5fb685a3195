#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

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

Bytes bmp_bytes(const Bmp &bmp)
{
    const bool core = bmp.hdr_size == 12;
    const bool cut = bmp.hdr_size >= 16 && bmp.hdr_size < 40;
    // Filler for a longer header; absurd sizes are written as the field alone.
    std::uint32_t hdr = core || cut ? bmp.hdr_size : bmp.hdr_size > 40 && bmp.hdr_size <= 4096 ? bmp.hdr_size : 40;
    std::uint32_t masks = 4 * std::uint32_t(bmp.masks.size());
    std::uint32_t in_hdr = hdr > 40 ? hdr - 40 : 0;
    std::uint32_t after_hdr = masks > in_hdr ? masks - in_hdr : 0;
    std::uint32_t entry = core ? 3 : 4;
    std::uint32_t offset =
        14 + hdr + after_hdr + entry * std::uint32_t(bmp.palette.size()) + std::uint32_t(bmp.gap);
    Bytes b;
    b.push_back(std::uint8_t(bmp.magic[0]));
    b.push_back(std::uint8_t(bmp.magic[1]));
    put32(b, offset + std::uint32_t(bmp.data.size()));
    put32(b, 0);
    put32(b, bmp.data_offset.value_or(offset));
    put32(b, bmp.hdr_size);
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
        put32(b, std::uint32_t(bmp.data.size()));
        put32(b, 2835);
        put32(b, 2835);
        put32(b, bmp.ncolors.value_or(std::uint32_t(bmp.palette.size())));
        put32(b, bmp.important);
        if (cut)
            b.resize(14 + hdr);
    }
    for (std::uint32_t m : bmp.masks)
        put32(b, m);
    if (b.size() < 14 + hdr)
        b.resize(14 + hdr, 0xEE);
    for (std::uint32_t c : bmp.palette) {
        put32(b, c);
        if (core)
            b.pop_back();
    }
    b.insert(b.end(), bmp.gap, 0xDD);
    b.insert(b.end(), bmp.data.begin(), bmp.data.end());
    return b;
}

static std::size_t row_stride(int bpp, std::size_t width)
{
    return (bpp * width + 31) / 32 * 4;
}

Bytes indexed_rows(int bpp, const std::vector<std::vector<int>> &rows)
{
    Bytes b;
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        Bytes row(row_stride(bpp, r->size()), 0);
        for (std::size_t i = 0; i < r->size(); i++) {
            std::size_t bit = i * bpp;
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
            if (bpp == 32)
                row.push_back(std::uint8_t(c >> 24));
        }
        row.resize(row_stride(bpp, r->size()), 0);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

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

std::vector<std::uint32_t> level_palette(int n)
{
    std::vector<std::uint32_t> p;
    for (int k = 0; k < n; k++)
        p.push_back(gray(k < 16 ? 255 - 17 * k : 0));
    return p;
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "graypack-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void TempDir::write(const std::string &name, const Bytes &bytes) const
{
    // Directories in the name are made as needed.
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream f(file(name), std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

void TempDir::write_text(const std::string &name, const std::string &text) const
{
    write(name, as_bytes(text));
}

std::string TempDir::read(const std::string &name) const
{
    std::ifstream f(name.empty() || name[0] != '/' ? file(name) : name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string &name) const
{
    return std::filesystem::exists(file(name));
}

RunResult run_tool(const TempDir &dir, const std::vector<std::string> &args, const std::string &exe,
             const std::string &stdout_path)
{
    std::string out_path = stdout_path.empty() ? dir.file(".stdout") : stdout_path;
    std::string err_path = dir.file(".stderr");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(dir.path.c_str()) != 0)
            _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        std::string name = "graypack";
        argv.push_back(name.data());
        std::vector<std::string> copy = args;
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = stdout_path.empty() ? dir.read(".stdout") : std::string();
    r.err = dir.read(".stderr");
    return r;
}

Bytes as_bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes bin_pixels(const std::string &file)
{
    Bytes b = as_bytes(file);
    return b.size() < 20 ? Bytes() : Bytes(b.begin() + 20, b.end());
}

void expect_bin_cases(const std::vector<BinCase> &cases)
{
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
