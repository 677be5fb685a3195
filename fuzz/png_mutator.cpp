// PNG-aware mutation and outcome feedback for graypack_png_fuzzer.
//
// libspng and zlib are system libraries built without coverage, so of the
// PNG path the fuzzer sees only our reader's few branches.  Two things make
// up for that.
//
// The mutator keeps its inputs PNG files: it takes the chunks apart, changes
// the header's fields, the image data (inflated, changed as filtered rows,
// then deflated again at any level, window and strategy, or stored) or one
// chunk's payload (a compressed text or profile inflated first), adds chunks
// of every kind the decoder knows, made to fit the header, and drops, copies
// and moves chunks; then it writes the file back with every length and CRC
// right.  So most inputs get past the checksums and the inflater into row
// unfiltering, transparency, interlacing and every colour type and depth.
// Some of its changes go to the raw bytes and are left unfixed, for the
// paths of damaged files, and now and then the zlib stream itself is cut or
// damaged.
//
// After each run, extra counters (a section libFuzzer reads as coverage)
// record which header combination met which outcome (converted, or the
// stop's message) and which chunks the file held, before or after the image
// data, so that an input that reaches a new libspng error, or converts with
// a new colour type and depth, is kept.  (libspng drops a bad ancillary
// chunk without a word: those count only as chunks held.)
//
// A PNG input is the file itself, then whatever follows its end chunk: the
// input's last four bytes choose the options as for a BMP file, so the
// mutator keeps four bytes after the end chunk.
//
// This file is built without coverage instrumentation: its branches follow
// the mutation, not the tool.
#include "graypack.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size, std::size_t max_size);

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rng = std::minstd_rand;

constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The most image data the mutator inflates or makes: far more than an image
// the target decodes in its pixel bound takes, filtered.
constexpr std::size_t Raw_limit = std::size_t{1} << 21;

constexpr std::uint32_t tag(const char (&s)[5])
{
    return std::uint32_t{static_cast<std::uint8_t>(s[0])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(s[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(s[2])} << 8 | std::uint32_t{static_cast<std::uint8_t>(s[3])};
}
constexpr std::size_t Option_bytes = 4;  // after the end chunk
constexpr std::uint32_t IHDR = tag("IHDR"), PLTE = tag("PLTE"), IDAT = tag("IDAT"), IEND = tag("IEND"),
                        tRNS = tag("tRNS"), zTXt = tag("zTXt"), iTXt = tag("iTXt"), iCCP = tag("iCCP");

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put32(Bytes &b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put16(Bytes &b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void put_text(Bytes &b, const char *s)
{
    b.insert(b.end(), s, s + std::strlen(s));
}

// A number below n (0 for 0).
std::uint32_t below(Rng &rng, std::size_t n)
{
    return n ? static_cast<std::uint32_t>(rng() % n) : 0;
}

bool one_in(Rng &rng, std::uint32_t n)
{
    return below(rng, n) == 0;
}

void random_bytes(Bytes &b, std::size_t n, Rng &rng)
{
    for (std::size_t i = 0; i < n; i++)
        b.push_back(static_cast<std::uint8_t>(rng()));
}

struct Chunk {
    std::uint32_t type;
    Bytes data;
};

struct Png {
    std::vector<Chunk> chunks;
    Bytes tail;  // after the end chunk, or what could not be taken apart
};

// The chunks of a file that starts with the signature: as many as are whole,
// up to the end chunk; the rest is the tail.  CRCs are not checked (they are
// written anew).
bool parse(const std::uint8_t *data, std::size_t size, Png &png)
{
    if (size < sizeof Signature || std::memcmp(data, Signature, sizeof Signature) != 0)
        return false;
    std::size_t pos = sizeof Signature;
    while (size - pos >= 12) {
        std::uint32_t len = be32(data + pos);
        if (len > size - pos - 12)
            break;
        std::uint32_t type = be32(data + pos + 4);
        png.chunks.push_back({type, Bytes(data + pos + 8, data + pos + 8 + len)});
        pos += 12 + std::size_t{len};
        if (type == IEND)
            break;
    }
    png.tail.assign(data + pos, data + size);
    return true;
}

Bytes serialise(const Png &png)
{
    Bytes out(Signature, Signature + sizeof Signature);
    for (const Chunk &c : png.chunks) {
        put32(out, static_cast<std::uint32_t>(c.data.size()));
        std::size_t at = out.size();
        put32(out, c.type);
        out.insert(out.end(), c.data.begin(), c.data.end());
        put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
    }
    out.insert(out.end(), png.tail.begin(), png.tail.end());
    return out;
}

int find(const Png &png, std::uint32_t type)
{
    for (std::size_t i = 0; i < png.chunks.size(); i++)
        if (png.chunks[i].type == type)
            return static_cast<int>(i);
    return -1;
}

// --- The header ---

struct Header {
    std::uint32_t width = 8, height = 8;
    std::uint8_t depth = 8, color = 0, compression = 0, filter = 0, interlace = 0;
};

constexpr std::uint8_t Valid_kinds[][2] = {  // colour type, bit depth
    {0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
    {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

int channels(int color)
{
    switch (color) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

bool valid_kind(const Header &h)
{
    for (const auto &k : Valid_kinds)
        if (k[0] == h.color && k[1] == h.depth)
            return true;
    return false;
}

bool get_header(const Png &png, Header &h)
{
    if (png.chunks.empty() || png.chunks[0].type != IHDR || png.chunks[0].data.size() != 13)
        return false;
    const std::uint8_t *p = png.chunks[0].data.data();
    h.width = be32(p);
    h.height = be32(p + 4);
    h.depth = p[8];
    h.color = p[9];
    h.compression = p[10];
    h.filter = p[11];
    h.interlace = p[12];
    return true;
}

void set_header(Png &png, const Header &h)
{
    Bytes d;
    put32(d, h.width);
    put32(d, h.height);
    d.insert(d.end(), {h.depth, h.color, h.compression, h.filter, h.interlace});
    if (!png.chunks.empty() && png.chunks[0].type == IHDR)
        png.chunks[0].data = std::move(d);
    else
        png.chunks.insert(png.chunks.begin(), {IHDR, std::move(d)});
}

// Where each filtered row of the image data starts and how long it is (its
// filter byte included), pass by pass for an interlaced image; empty for a
// header the decoder refuses or an image beyond the mutator's size.
struct Row {
    std::size_t at, size;
};
std::vector<Row> row_layout(const Header &h)
{
    std::vector<Row> rows;
    if (!valid_kind(h) || h.width == 0 || h.height == 0 || h.width > 1u << 16 || h.height > 1u << 16)
        return rows;
    const std::uint64_t bits = static_cast<std::uint64_t>(channels(h.color)) * h.depth;
    static constexpr std::uint32_t passes[7][4] = {  // x0, y0, dx, dy
        {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const int npasses = h.interlace == 1 ? 7 : 1;
    std::size_t at = 0;
    for (int p = 0; p < npasses; p++) {
        std::uint32_t x0 = 0, y0 = 0, dx = 1, dy = 1;
        if (npasses == 7) {
            x0 = passes[p][0];
            y0 = passes[p][1];
            dx = passes[p][2];
            dy = passes[p][3];
        }
        if (h.width <= x0 || h.height <= y0)
            continue;
        const std::uint64_t w = (h.width - x0 + dx - 1) / dx, n = (h.height - y0 + dy - 1) / dy;
        const std::size_t size = static_cast<std::size_t>(1 + (w * bits + 7) / 8);
        for (std::uint64_t r = 0; r < n; r++) {
            if (at + size > Raw_limit)
                return {};
            rows.push_back({at, size});
            at += size;
        }
    }
    return rows;
}

std::size_t raw_size(const std::vector<Row> &rows)
{
    return rows.empty() ? 0 : rows.back().at + rows.back().size;
}

// --- zlib ---

// What a zlib stream inflates to, up to the limit or the first error.
Bytes inflate_some(const Bytes &z, std::size_t limit)
{
    Bytes out;
    z_stream s{};
    if (inflateInit(&s) != Z_OK)
        return out;
    s.next_in = const_cast<Bytef *>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    std::uint8_t buf[16384];
    int err = Z_OK;
    while (err == Z_OK && out.size() < limit) {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        err = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
        if (err == Z_BUF_ERROR || (err == Z_OK && s.avail_in == 0 && s.avail_out != 0))
            break;
    }
    inflateEnd(&s);
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

// A zlib stream of the bytes: a random level (0 stores), window, memory level
// and strategy, so that stored, fixed-code and dynamic-code blocks, long and
// short distances all reach the inflater.
Bytes deflate_any(const Bytes &raw, Rng &rng)
{
    static constexpr int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    int level = one_in(rng, 3) ? 9 : static_cast<int>(below(rng, 10));
    int window = one_in(rng, 2) ? 15 : 9 + static_cast<int>(below(rng, 7));
    int mem = 1 + static_cast<int>(below(rng, 9));
    int strategy = strategies[below(rng, 5)];
    Bytes out;
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, window, mem, strategy) != Z_OK)
        return out;
    out.resize(deflateBound(&s, static_cast<uLong>(raw.size())) + 16);
    s.next_in = const_cast<Bytef *>(raw.data());
    s.avail_in = static_cast<uInt>(raw.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Now and then a zlib stream damaged: cut short, its check value dropped or
// a byte changed.  The chunk around it still gets a good CRC.
void maybe_damage(Bytes &z, Rng &rng)
{
    if (z.empty() || !one_in(rng, 12))
        return;
    switch (below(rng, 4)) {
    case 0:  // cut short
        z.resize(below(rng, z.size()));
        break;
    case 1:  // no check value
        z.resize(z.size() > 4 ? z.size() - 4 : 0);
        break;
    case 2:
        z[below(rng, z.size())] ^= static_cast<std::uint8_t>(1 + below(rng, 255));
        break;
    default:  // the two-byte zlib header: method, window, check bits, preset dictionary
        z[below(rng, std::min<std::size_t>(2, z.size()))] ^= static_cast<std::uint8_t>(1u << below(rng, 8));
        break;
    }
}

// --- Image data ---

Bytes image_data(const Png &png)
{
    Bytes z;
    for (const Chunk &c : png.chunks)
        if (c.type == IDAT)
            z.insert(z.end(), c.data.begin(), c.data.end());
    return z;
}

// The image data replaced by a zlib stream, split into one to four chunks
// (an empty one at times) where the first was, else before the end chunk.
void set_image_data(Png &png, const Bytes &z, Rng &rng)
{
    int at = find(png, IDAT);
    auto is_idat = [](const Chunk &c) { return c.type == IDAT; };
    png.chunks.erase(std::remove_if(png.chunks.begin(), png.chunks.end(), is_idat), png.chunks.end());
    if (at < 0) {
        at = find(png, IEND);
        if (at < 0)
            at = static_cast<int>(png.chunks.size());
        at = std::max(at, png.chunks.empty() || png.chunks[0].type != IHDR ? 0 : 1);
    }
    std::vector<std::size_t> cuts = {0, z.size()};
    if (!one_in(rng, 3)) {
        int extra = 1 + static_cast<int>(below(rng, 3));
        for (int i = 0; i < extra; i++)
            cuts.push_back(below(rng, z.size() + 1));
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<Chunk> pieces;
    for (std::size_t i = 0; i + 1 < cuts.size(); i++) {
        if (cuts[i] == cuts[i + 1] && !one_in(rng, 4) && cuts.size() > 2)
            continue;
        pieces.push_back({IDAT, Bytes(z.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                                      z.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1]))});
    }
    png.chunks.insert(png.chunks.begin() + at, pieces.begin(), pieces.end());
}

// Filter bytes: mostly one of the five, all rows alike at times; rarely one
// the decoder refuses.
void set_filters(Bytes &raw, const std::vector<Row> &rows, Rng &rng)
{
    const int mode = static_cast<int>(below(rng, 4));
    const std::uint8_t same = static_cast<std::uint8_t>(below(rng, 5));
    for (const Row &r : rows) {
        if (r.at >= raw.size())
            break;
        std::uint8_t f = mode == 0 ? same : static_cast<std::uint8_t>(below(rng, 5));
        if (one_in(rng, 200))
            f = static_cast<std::uint8_t>(5 + below(rng, 251));
        raw[r.at] = f;
    }
}

// The filtered rows made the size the header asks for: new bytes zero, a
// copy of what came before, or random (zero and copies keep a large image's
// data small once deflated).
void fit_rows(Bytes &raw, const std::vector<Row> &rows, Rng &rng)
{
    const std::size_t want = raw_size(rows);
    const std::size_t had = raw.size();
    const int fill = static_cast<int>(below(rng, 3));
    raw.resize(want);
    for (std::size_t i = had; i < want; i++)
        raw[i] = fill == 0 || (fill == 1 && had == 0) ? 0 : fill == 1 ? raw[i % had] : static_cast<std::uint8_t>(rng());
    set_filters(raw, rows, rng);
}

void mutate_image_data(Png &png, Rng &rng)
{
    Header h;
    const bool have_header = get_header(png, h);
    const std::vector<Row> rows = have_header ? row_layout(h) : std::vector<Row>{};
    const std::size_t want = raw_size(rows);
    Bytes raw = inflate_some(image_data(png), std::min(Raw_limit, std::max<std::size_t>(2 * want, 4096)));
    switch (below(rng, rows.empty() ? 3 : 7)) {
    case 0:
    case 1: {  // the rows changed as bytes
        std::size_t cap = std::min(Raw_limit, std::max(raw.size(), want) + 64);
        if (raw.empty())
            raw.push_back(0);
        std::size_t n = raw.size();
        raw.resize(cap);
        raw.resize(LLVMFuzzerMutate(raw.data(), n, cap));
        break;
    }
    case 2: {  // cut short, or longer than the image
        if (one_in(rng, 2) && !raw.empty())
            raw.resize(below(rng, raw.size()));
        else
            random_bytes(raw, 1 + below(rng, 64), rng);
        break;
    }
    case 3:
    case 4:  // exactly the size wanted, valid filters
        fit_rows(raw, rows, rng);
        break;
    case 5:  // new filters on the same rows
        set_filters(raw, rows, rng);
        break;
    default: {  // all new: flat, random or a gradient
        raw.assign(want, 0);
        const int kind = static_cast<int>(below(rng, 3));
        for (std::size_t i = 0; i < want; i++)
            raw[i] = kind == 0 ? 0xff : kind == 1 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(i * 7);
        set_filters(raw, rows, rng);
        break;
    }
    }
    Bytes z = deflate_any(raw, rng);
    maybe_damage(z, rng);
    set_image_data(png, z, rng);
}

// --- Chunks made to fit the header ---

std::uint32_t sample(const Header &h, Rng &rng)
{
    const int depth = h.depth >= 1 && h.depth <= 16 ? h.depth : 8;
    return below(rng, 1u << depth);
}

int palette_entries(const Png &png)
{
    int at = find(png, PLTE);
    return at < 0 ? 0 : static_cast<int>(png.chunks[static_cast<std::size_t>(at)].data.size() / 3);
}

Bytes some_text(Rng &rng, std::size_t max)
{
    static const char *const texts[] = {"", "graypack", "a line\nand another", "\xc3\xa9t\xc3\xa9"};
    Bytes t;
    if (one_in(rng, 2))
        put_text(t, texts[below(rng, 4)]);
    else
        random_bytes(t, below(rng, max), rng);
    return t;
}

void put_keyword(Bytes &d, Rng &rng)
{
    static const char *const keys[] = {"Title",       "Comment",
                                       "Author",      "Software",
                                       "Description", "Raw profile type exif"};
    switch (below(rng, 8)) {
    case 0: break;  // empty: the chunk is dropped
    case 1: d.insert(d.end(), 80, 'k'); break;  // one over the longest
    case 2: d.insert(d.end(), 79, 'k'); break;
    case 3: put_text(d, " lead"); break;  // a leading space: dropped too
    default: put_text(d, keys[below(rng, 6)]); break;
    }
    d.push_back(0);
}

constexpr int Chunk_choices = 24;
constexpr int Make_trns = 0;

// A chunk of the kind (0 to Chunk_choices - 1).
Chunk make_chunk(const Png &png, Rng &rng, int kind)
{
    Header h;
    get_header(png, h);
    Bytes d;
    switch (kind) {
    case 0:
    case 1:
    case 2: {  // transparency, as the colour type has it
        if (h.color == 0) {
            put16(d, sample(h, rng));
        } else if (h.color == 2) {
            for (int i = 0; i < 3; i++)
                put16(d, sample(h, rng));
        } else if (h.color == 3) {
            int n = palette_entries(png);
            // Mostly no more entries than the palette has.
            n = one_in(rng, 6) ? n + 1 + static_cast<int>(below(rng, 4))
                               : 1 + static_cast<int>(below(rng, std::max(n, 1)));
            random_bytes(d, static_cast<std::size_t>(n), rng);
        } else {
            random_bytes(d, 1 + below(rng, 8), rng);
        }
        if (one_in(rng, 10))
            d.push_back(0);  // a byte too many
        return {tRNS, d};
    }
    case 3:
    case 4: {  // a palette: mostly a full one for the depth
        std::uint32_t n = h.color == 3 && h.depth <= 8 && !one_in(rng, 3) ? 1u << h.depth : 1 + below(rng, 256);
        if (one_in(rng, 20))
            n = one_in(rng, 2) ? 0 : 257;
        random_bytes(d, 3 * n, rng);
        if (one_in(rng, 20))
            d.push_back(0);
        return {PLTE, d};
    }
    case 5:
        put32(d, one_in(rng, 2) ? 45455 : static_cast<std::uint32_t>(rng()) >> below(rng, 32));
        return {tag("gAMA"), d};
    case 6:
        for (int i = 0; i < 8; i++)
            put32(d, one_in(rng, 2) ? 31270 + 1000 * static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(rng()));
        return {tag("cHRM"), d};
    case 7:
        d.push_back(static_cast<std::uint8_t>(below(rng, 5)));
        return {tag("sRGB"), d};
    case 8: {  // significant bits: one per channel, alpha included
        const int n = h.color == 3 || h.color == 2 ? 3 : h.color == 6 ? 4 : h.color == 4 ? 2 : 1;
        const int most = h.color == 3 ? 8 : std::max(+h.depth, 1);
        for (int i = 0; i < n; i++)
            d.push_back(static_cast<std::uint8_t>(one_in(rng, 8) ? below(rng, 20) : 1 + below(rng, most)));
        return {tag("sBIT"), d};
    }
    case 9:  // background, as the colour type has it
        if (h.color == 3)
            d.push_back(static_cast<std::uint8_t>(below(rng, palette_entries(png) + 1)));
        else
            for (int i = 0; i < (h.color == 2 || h.color == 6 ? 3 : 1); i++)
                put16(d, sample(h, rng));
        return {tag("bKGD"), d};
    case 10:
        for (int i = 0, n = one_in(rng, 4) ? static_cast<int>(below(rng, 300)) : palette_entries(png); i < n; i++)
            put16(d, below(rng, 65536));
        return {tag("hIST"), d};
    case 11:
        put32(d, static_cast<std::uint32_t>(rng()));
        put32(d, static_cast<std::uint32_t>(rng()));
        d.push_back(static_cast<std::uint8_t>(below(rng, 3)));
        return {tag(one_in(rng, 2) ? "pHYs" : "oFFs"), d};
    case 12:
        put16(d, 1990 + below(rng, 60));
        d.insert(d.end(), {static_cast<std::uint8_t>(below(rng, 14)), static_cast<std::uint8_t>(below(rng, 33)),
                           static_cast<std::uint8_t>(below(rng, 25)), static_cast<std::uint8_t>(below(rng, 61)),
                           static_cast<std::uint8_t>(below(rng, 62))});
        return {tag("tIME"), d};
    case 13:
    case 14: {  // plain text
        put_keyword(d, rng);
        Bytes t = some_text(rng, 200);
        d.insert(d.end(), t.begin(), t.end());
        return {tag("tEXt"), d};
    }
    case 15: {  // compressed text
        put_keyword(d, rng);
        d.push_back(one_in(rng, 10) ? 1 : 0);
        Bytes z = deflate_any(some_text(rng, 4000), rng);
        maybe_damage(z, rng);
        d.insert(d.end(), z.begin(), z.end());
        return {zTXt, d};
    }
    case 16: {  // international text, compressed or not
        put_keyword(d, rng);
        const bool compressed = one_in(rng, 2);
        d.push_back(compressed ? 1 : 0);
        d.push_back(0);
        put_text(d, one_in(rng, 2) ? "en" : "");
        d.push_back(0);
        put_text(d, one_in(rng, 2) ? "Titel" : "");
        d.push_back(0);
        Bytes t = some_text(rng, 200);
        if (compressed)
            t = deflate_any(t, rng);
        d.insert(d.end(), t.begin(), t.end());
        return {iTXt, d};
    }
    case 17: {  // a colour profile: its contents are not read, only inflated
        put_text(d, one_in(rng, 2) ? "ICC profile" : "p");
        d.push_back(0);
        d.push_back(0);
        Bytes profile;
        put32(profile, 132 + below(rng, 300));
        random_bytes(profile, 128 + below(rng, 300), rng);
        Bytes z = deflate_any(profile, rng);
        maybe_damage(z, rng);
        d.insert(d.end(), z.begin(), z.end());
        return {iCCP, d};
    }
    case 18: {  // a suggested palette of 8- or 16-bit entries
        put_text(d, "suggested");
        d.push_back(0);
        const bool wide = one_in(rng, 2);
        d.push_back(wide ? 16 : 8);
        random_bytes(d, (wide ? 10u : 6u) * below(rng, 20) + (one_in(rng, 10) ? 1 : 0), rng);
        return {tag("sPLT"), d};
    }
    case 19:
        put_text(d, one_in(rng, 2) ? "MM" : "II");
        if (d[0] == 'M')
            d.insert(d.end(), {0, 42});
        else
            d.insert(d.end(), {42, 0});
        random_bytes(d, below(rng, 64), rng);
        return {tag("eXIf"), d};
    case 20: {  // calibration and scale
        if (one_in(rng, 2)) {
            d.push_back(static_cast<std::uint8_t>(1 + below(rng, 2)));
            put_text(d, "1.5");
            d.push_back(0);
            put_text(d, one_in(rng, 4) ? "-2" : "2e3");
            return {tag("sCAL"), d};
        }
        put_text(d, "cal");
        d.push_back(0);
        put32(d, 0);
        put32(d, 255);
        d.push_back(static_cast<std::uint8_t>(below(rng, 5)));
        d.push_back(static_cast<std::uint8_t>(below(rng, 5)));
        const int params = d.back();
        put_text(d, "K");
        for (int i = 0; i < params; i++) {
            d.push_back(0);
            put_text(d, "1.0");
        }
        return {tag("pCAL"), d};
    }
    case 21:  // one the decoder does not know: skipped if ancillary, refused if critical
        random_bytes(d, below(rng, 32), rng);
        return {tag(one_in(rng, 3) ? "CRIT" : "prVt"), d};
    case 22:  // a second header, an empty image data chunk
        if (!png.chunks.empty())
            return png.chunks[0];
        return {IDAT, d};
    default:
        return {IEND, d};
    }
}

// Where a new chunk goes: mostly after the header and before the image data,
// where the decoder wants most of them.
std::size_t insert_at(const Png &png, Rng &rng)
{
    const std::size_t n = png.chunks.size();
    const int idat = find(png, IDAT);
    if (n == 0)
        return 0;
    if (idat > 0 && !one_in(rng, 4))
        return 1 + below(rng, idat);
    return 1 + below(rng, n);
}

// --- One change ---

// Where a chunk's compressed bytes start: after the keyword and the
// compression method; for international text after the flag, the method,
// the language and the translated keyword, and only when the flag says so.
// Past the end when there is none.
std::size_t compressed_at(const Chunk &c)
{
    const Bytes &d = c.data;
    const std::size_t none = d.size() + 1;
    auto zero_from = [&d](std::size_t from) {
        const auto start = d.begin() + static_cast<std::ptrdiff_t>(std::min(from, d.size()));
        return static_cast<std::size_t>(std::find(start, d.end(), 0) - d.begin());
    };
    std::size_t k = zero_from(0);
    if (c.type != iTXt)
        return k + 2 <= d.size() ? k + 2 : none;
    if (k + 3 > d.size() || d[k + 1] != 1)
        return none;
    std::size_t lang = zero_from(k + 3);
    if (lang >= d.size())
        return none;
    std::size_t key = zero_from(lang + 1);
    return key < d.size() ? key + 1 : none;
}

// A payload changed as bytes; a compressed one's inflated text at times.
void mutate_payload(Png &png, Rng &rng)
{
    if (png.chunks.empty())
        return;
    Chunk &c = png.chunks[below(rng, png.chunks.size())];
    if ((c.type == zTXt || c.type == iCCP || c.type == iTXt) && one_in(rng, 2)) {
        const std::size_t at = compressed_at(c);
        if (at <= c.data.size()) {
            Bytes text = inflate_some(Bytes(c.data.begin() + static_cast<std::ptrdiff_t>(at), c.data.end()), 1u << 16);
            if (text.empty())
                text.push_back('x');
            const std::size_t n = text.size();
            text.resize(n + 64);
            text.resize(LLVMFuzzerMutate(text.data(), n, text.size()));
            Bytes z = deflate_any(text, rng);
            c.data.resize(at);
            c.data.insert(c.data.end(), z.begin(), z.end());
            return;
        }
    }
    std::size_t n = c.data.size();
    if (n == 0) {
        c.data.push_back(static_cast<std::uint8_t>(rng()));
        n = 1;
    }
    c.data.resize(n + 64);
    c.data.resize(LLVMFuzzerMutate(c.data.data(), n, c.data.size()));
}

// A new header, its image data (and palette) made to fit most times.
void mutate_header(Png &png, Rng &rng)
{
    Header h;
    get_header(png, h);
    static constexpr std::uint32_t edges[] = {0,     1,     1023,  1024,  1025,       8191,        8192,
                                              8193,  10239, 10240, 10241, 65536,      0x7fffffff, 0x80000000u,
                                              0xffffffffu};
    constexpr std::uint32_t Edges = sizeof edges / sizeof edges[0];
    // Widths whose height at the pixel count's edge is within the limits.
    static constexpr std::uint32_t wide[] = {1025, 2048, 4096, 8192};
    switch (below(rng, 7)) {
    case 0:
    case 1: {
        const auto &k = Valid_kinds[below(rng, 15)];
        h.color = k[0];
        h.depth = k[1];
        break;
    }
    case 2:
        h.width = 1 + below(rng, one_in(rng, 4) ? 300 : 40);
        h.height = 1 + below(rng, one_in(rng, 4) ? 300 : 40);
        break;
    case 3:  // a size at a limit, the other small, or both at the pixel count's
        if (one_in(rng, 3)) {
            h.width = wide[below(rng, 4)];
            h.height = static_cast<std::uint32_t>(Bmp_max_pixels) / h.width + below(rng, 2);
        } else if (one_in(rng, 2)) {
            h.width = edges[below(rng, Edges)];
            h.height = 1 + below(rng, 8);
        } else {
            h.height = edges[below(rng, Edges)];
            h.width = 1 + below(rng, 8);
        }
        break;
    case 4:
        h.interlace ^= 1;
        break;
    case 5: {  // a field the decoder refuses
        std::uint8_t *fields[] = {&h.depth, &h.color, &h.compression, &h.filter, &h.interlace};
        *fields[below(rng, 5)] = static_cast<std::uint8_t>(rng());
        break;
    }
    default: {
        const auto &k = Valid_kinds[below(rng, 15)];
        h = Header{};
        h.color = k[0];
        h.depth = k[1];
        h.width = 1 + below(rng, 33);
        h.height = 1 + below(rng, 33);
        h.interlace = static_cast<std::uint8_t>(below(rng, 2));
        break;
    }
    }
    set_header(png, h);
    if (one_in(rng, 5))
        return;
    if (h.color == 3 && find(png, PLTE) < 0) {
        Bytes pal;
        random_bytes(pal, 3 * (h.depth <= 8 ? 1u << h.depth : 256), rng);
        int at = find(png, IDAT);
        if (at <= 0)
            at = png.chunks.empty() ? 0 : 1;
        png.chunks.insert(png.chunks.begin() + at, {PLTE, pal});
    }
    // A transparency chunk of the old type is made anew or dropped.
    int trns = find(png, tRNS);
    if (trns >= 0 && !one_in(rng, 4)) {
        png.chunks.erase(png.chunks.begin() + trns);
        if (h.color == 0 || h.color == 2 || h.color == 3) {
            Chunk c = make_chunk(png, rng, Make_trns);
            png.chunks.insert(png.chunks.begin() + static_cast<std::ptrdiff_t>(insert_at(png, rng)), std::move(c));
        }
    }
    const std::vector<Row> rows = row_layout(h);
    if (rows.empty())
        return;
    Bytes raw = inflate_some(image_data(png), raw_size(rows));
    fit_rows(raw, rows, rng);
    Bytes z = deflate_any(raw, rng);
    maybe_damage(z, rng);
    set_image_data(png, z, rng);
}

void mutate_structure(Png &png, Rng &rng)
{
    const std::uint32_t n = static_cast<std::uint32_t>(png.chunks.size());
    switch (below(rng, 5)) {
    case 0:  // drop one
        if (n > 0)
            png.chunks.erase(png.chunks.begin() + below(rng, n));
        break;
    case 1:
        if (n > 0) {  // copy one next to itself or elsewhere
            Chunk c = png.chunks[below(rng, n)];
            png.chunks.insert(png.chunks.begin() + below(rng, n + 1), c);
        }
        break;
    case 2:  // move one
        if (n > 1) {
            std::uint32_t from = below(rng, n);
            Chunk c = std::move(png.chunks[from]);
            png.chunks.erase(png.chunks.begin() + from);
            png.chunks.insert(png.chunks.begin() + below(rng, n), std::move(c));
        }
        break;
    case 3:  // the file cut after a chunk, the option bytes kept
        if (n > 1) {
            png.chunks.resize(1 + below(rng, n - 1));
            if (png.tail.size() > Option_bytes)
                png.tail.erase(png.tail.begin(), png.tail.end() - Option_bytes);
        }
        break;
    default:  // an end chunk where there is none
        if (find(png, IEND) < 0)
            png.chunks.push_back({IEND, {}});
        break;
    }
}

// The option bytes after the end chunk.
void mutate_options(Png &png, Rng &rng)
{
    while (png.tail.size() < Option_bytes)
        png.tail.push_back(static_cast<std::uint8_t>(rng()));
    if (png.tail.size() > Option_bytes && one_in(rng, 2))
        png.tail.erase(png.tail.begin(), png.tail.end() - Option_bytes);
    png.tail[png.tail.size() - 1 - below(rng, Option_bytes)] = static_cast<std::uint8_t>(rng());
}

void mutate_once(Png &png, Rng &rng)
{
    const std::uint32_t pick = below(rng, 100);
    if (pick < 30)
        mutate_image_data(png, rng);
    else if (pick < 45)
        mutate_header(png, rng);
    else if (pick < 60)
        mutate_payload(png, rng);
    else if (pick < 76) {
        Chunk c = make_chunk(png, rng, static_cast<int>(below(rng, Chunk_choices)));
        png.chunks.insert(png.chunks.begin() + static_cast<std::ptrdiff_t>(insert_at(png, rng)), std::move(c));
    } else if (pick < 88)
        mutate_structure(png, rng);
    else
        mutate_options(png, rng);
}

// A small valid image, for an input that is not a PNG file.
Png fresh_png(Rng &rng)
{
    Png png;
    png.chunks.push_back({IEND, {}});
    random_bytes(png.tail, Option_bytes, rng);
    Header h;
    h.width = 1 + below(rng, 16);
    h.height = 1 + below(rng, 16);
    set_header(png, h);
    Bytes raw;
    fit_rows(raw, row_layout(h), rng);
    set_image_data(png, deflate_any(raw, rng), rng);
    return png;
}

std::size_t put_out(const Bytes &out, std::uint8_t *data, std::size_t max_size)
{
    if (out.empty() || out.size() > max_size)
        return 0;
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data, std::size_t size, std::size_t max_size,
                                               unsigned int seed)
{
    Rng rng(seed);
    Png png;
    if (!parse(data, size, png)) {
        if (one_in(rng, 4) && size > 0)
            return LLVMFuzzerMutate(data, size, max_size);
        png = fresh_png(rng);
    } else if (one_in(rng, 6)) {
        // Raw bytes, left unfixed: the damaged files' paths.  The signature
        // stays most times, so that the input still goes to the PNG reader.
        std::size_t n = LLVMFuzzerMutate(data, size, max_size);
        if (n >= sizeof Signature && !one_in(rng, 8))
            std::memcpy(data, Signature, sizeof Signature);
        return n;
    }
    const int rounds = one_in(rng, 4) ? 2 + static_cast<int>(below(rng, 3)) : 1;
    for (int r = 0; r < rounds; r++)
        mutate_once(png, rng);
    std::size_t n = put_out(serialise(png), data, max_size);
    return n ? n : LLVMFuzzerMutate(data, size, max_size);
}

// Two files crossed chunk by chunk: the header (and palette) of one with the
// image data of the other, a chunk of one put into the other, the first
// chunks of one before the last of the other, or one's option bytes.
extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t *data1, std::size_t size1,
                                                 const std::uint8_t *data2, std::size_t size2, std::uint8_t *out,
                                                 std::size_t max_out, unsigned int seed)
{
    Rng rng(seed);
    Png a, b;
    if (!parse(data1, size1, a) || !parse(data2, size2, b) || a.chunks.empty() || b.chunks.empty())
        return 0;
    switch (below(rng, 4)) {
    case 0: {
        Bytes z = image_data(b);
        if (z.empty())
            return 0;
        set_image_data(a, z, rng);
        break;
    }
    case 1: {
        const Chunk &c = b.chunks[below(rng, b.chunks.size())];
        a.chunks.insert(a.chunks.begin() + static_cast<std::ptrdiff_t>(insert_at(a, rng)), c);
        break;
    }
    case 2: {
        std::size_t keep = 1 + below(rng, a.chunks.size());
        std::size_t from = below(rng, b.chunks.size());
        a.chunks.resize(keep);
        a.chunks.insert(a.chunks.end(), b.chunks.begin() + static_cast<std::ptrdiff_t>(from), b.chunks.end());
        a.tail = b.tail;
        break;
    }
    default:
        a.tail = b.tail;
        break;
    }
    return put_out(serialise(a), out, max_out);
}

// --- Outcome feedback ---

namespace {

// A header's kind: its colour type and depth (a pair PNG has) and whether it
// is interlaced.  A header the decoder refuses counts apart, by its message
// alone, and so does one over the tool's size limits: its colour type and
// depth do not change what happens.
constexpr int Kinds = 15 * 2;
constexpr int Outcomes = 64;  // converted, or a stop's message hashed
constexpr std::uint32_t Known_chunks[] = {
    tag("IHDR"), tag("PLTE"), tag("IDAT"), tag("IEND"), tag("tRNS"), tag("gAMA"), tag("cHRM"), tag("sRGB"),
    tag("iCCP"), tag("sBIT"), tag("tEXt"), tag("zTXt"), tag("iTXt"), tag("bKGD"), tag("hIST"), tag("pHYs"),
    tag("sPLT"), tag("tIME"), tag("oFFs"), tag("pCAL"), tag("sCAL"), tag("eXIf")};
constexpr int Chunk_kinds = sizeof Known_chunks / sizeof Known_chunks[0] + 2;  // and unknown ancillary, critical
constexpr int Idat_counts = 5;

struct Counters {
    std::uint8_t kind_outcome[Kinds][Outcomes];
    std::uint8_t refused_header[Outcomes];
    std::uint8_t kind_trns[Kinds][2];                     // converted or not
    std::uint8_t chunk_place_outcome[Chunk_kinds][2][2];  // before or after the image data; converted or not
    std::uint8_t idat_count_outcome[Idat_counts][2];
};
__attribute__((section("__libfuzzer_extra_counters"), used)) Counters Feedback;

// The kind of the header the input starts with, or -1.
int header_kind(const std::uint8_t *data, std::size_t size)
{
    if (size < 33 || be32(data + 8) != 13 || be32(data + 12) != IHDR)
        return -1;
    const std::uint8_t *p = data + 16;
    const std::uint32_t width = be32(p), height = be32(p + 4);
    if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(Bmp_max_width) ||
        height > static_cast<std::uint32_t>(Bmp_max_height) ||
        std::uint64_t{width} * height > static_cast<std::uint64_t>(Bmp_max_pixels) || p[10] != 0 || p[11] != 0 ||
        p[12] > 1)
        return -1;
    for (int k = 0; k < 15; k++)
        if (Valid_kinds[k][0] == p[9] && Valid_kinds[k][1] == p[8])
            return k * 2 + p[12];
    return -1;
}

}  // namespace

// After a PNG input has run: its header's kind against the outcome, and each
// chunk it holds.
void fuzz_png_feedback(const std::uint8_t *data, std::size_t size, const char *stop_message)
{
    int outcome = 0;
    if (stop_message) {
        std::uint32_t hash = 2166136261u;
        for (const char *p = stop_message; *p; p++)
            hash = (hash ^ static_cast<std::uint8_t>(*p)) * 16777619u;
        outcome = 1 + static_cast<int>(hash % (Outcomes - 1));
    }
    const int ok = stop_message ? 0 : 1;
    const int kind = header_kind(data, size);
    if (kind >= 0)
        Feedback.kind_outcome[kind][outcome] = 1;
    else
        Feedback.refused_header[outcome] = 1;

    int idats = 0, after = 0;
    for (std::size_t pos = sizeof Signature; size - pos >= 12;) {
        std::uint32_t len = be32(data + pos), type = be32(data + pos + 4);
        if (len > size - pos - 12)
            break;
        int k = 0;
        while (k < Chunk_kinds - 2 && Known_chunks[k] != type)
            k++;
        if (k == Chunk_kinds - 2 && !(type & 0x20000000u))
            k++;  // an unknown critical chunk
        if (type == IDAT)
            idats++;
        else if (idats > 0)
            after = 1;
        if (type == tRNS && kind >= 0)
            Feedback.kind_trns[kind][ok] = 1;
        Feedback.chunk_place_outcome[k][after][ok] = 1;
        pos += 12 + std::size_t{len};
        if (type == IEND)
            break;
    }
    Feedback.idat_count_outcome[std::min(idats, Idat_counts - 1)][ok] = 1;
}
