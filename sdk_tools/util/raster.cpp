// The raster and the band pipeline's memory: where a band's rows lie, how
// many rows a band holds, and the file bytes of a band, mapped where the
// system maps files (with huge pages for a large raster).
#include "graypack.h"

#include <algorithm>
#include <cstring>

#ifndef GRAYPACK_HAVE_MADVISE
#define GRAYPACK_HAVE_MADVISE 0
#endif
#ifndef GRAYPACK_HAVE_MMAP
#define GRAYPACK_HAVE_MMAP 0
#endif
#if GRAYPACK_HAVE_MADVISE || GRAYPACK_HAVE_MMAP
#include <sys/mman.h>
#endif
#if GRAYPACK_HAVE_MMAP
#include <csignal>
#include <unistd.h>
#endif

// Where the system can back it with huge pages, aligned to one, so that a
// large image takes a few hundred page faults instead of thousands; else to
// a cache line (Windows object files allow no more than 8 KiB).
#if GRAYPACK_HAVE_MADVISE
constexpr std::size_t Raster_align = std::size_t{1} << 21;
// Bytes of the raster from which it is worth huge pages.
constexpr std::size_t Huge_raster_bytes = std::size_t{1} << 21;
#else
constexpr std::size_t Raster_align = 64;
#endif
alignas(Raster_align) static U32 Raster[Bmp_max_pixels];
U32 *Bmp_data[Bmp_max_height];
U32 Band_first;
U32 Band_count;

// A band holds up to Band_words raster words and Block_bytes file bytes, so
// that its data, words and levels stay in the cache from reading to output.
constexpr U32 Band_words = 1 << 16;
static U8 Block_buf[Block_bytes];

// While a band is in work its rows lie Bmp_width words apart from the
// raster's start, so that an image touches only the memory it needs, and
// an image read whole, of at most Bmp_max_pixels, fits whatever its shape.
// Between images every row has Parked_row_words of its own, for code that
// fills the raster directly.
constexpr U32 Parked_row_words = Bmp_max_pixels / Bmp_max_height;
static U32 Rows_laid_out;  // rows from 0 not in the layout between images

static void lay_out_parked(U32 count)
{
    for (U32 r = 0; r < count; r++)
        Bmp_data[r] = Raster + std::size_t{r} * Parked_row_words;
}

[[maybe_unused]] static const bool Raster_ready = (lay_out_parked(Bmp_max_height), true);

// A large band's part of the raster is asked to be backed by huge pages:
// thousands of page faults fewer, the same bytes.  A small one is not, so
// that an icon still touches only a few small pages.
static void advise_raster([[maybe_unused]] std::size_t words)
{
#if GRAYPACK_HAVE_MADVISE
    if (words * sizeof(U32) >= Huge_raster_bytes)
        madvise(Raster, words * sizeof(U32), MADV_HUGEPAGE);
#endif
}

// Whether -rotate turns the picture a quarter, so that its width and
// height change places.
static bool quarter_turn()
{
    return Rotation == 90 || Rotation == 270;
}

// The image's width, height and pixel count against the raster's, in that
// order, as the stages after the reader see them (a quarter turn swaps the
// file's width and height): a larger image stops the run with the message
// of its format (png: a PNG file, else a BMP file); then, with -lvgl, the
// sides against those the version's descriptor holds.  Compared unsigned, the
// count in 64 bits, so that any pair of 32-bit fields is refused for what it
// is.
void check_image_size(int png)
{
    const U32 width = quarter_turn() ? Bmp_height : Bmp_width;
    const U32 height = quarter_turn() ? Bmp_width : Bmp_height;
    if (width > static_cast<U32>(Bmp_max_width)) {
        if (png)
            fatal("PNG image too wide, %d max\n", Bmp_max_width);
        fatal("BMP image too wide, %d max\n", Bmp_max_width);
    }
    if (height > static_cast<U32>(Bmp_max_height)) {
        if (png)
            fatal("PNG image too tall, %d max\n", Bmp_max_height);
        fatal("BMP Image too tall, %d max\n", Bmp_max_height);
    }
    if (std::uint64_t{width} * height > static_cast<std::uint64_t>(Bmp_max_pixels)) {
        if (png)
            fatal("PNG image too large, %d pixels max\n", Bmp_max_pixels);
        fatal("BMP image too large, %d pixels max\n", Bmp_max_pixels);
    }
    const U32 side = lvgl_version_rules(Lvgl_version).max_side;
    if (Lvgl_version && (width > side || height > side))
        fatal("Image too large for -lvgl %d, %lu x %lu max\n", Lvgl_version, static_cast<unsigned long>(side),
              static_cast<unsigned long>(side));
}

// Rows first .. first + count - 1 become the band in work, laid out from
// words on.
static void lay_out_band(U32 *words, U32 first, U32 count)
{
    for (U32 i = 0; i < count; i++)
        Bmp_data[first + i] = words + std::size_t{i} * Bmp_width;
    if (first + count > Rows_laid_out)
        Rows_laid_out = first + count;
    Band_first = first;
    Band_count = count;
}

// Rows first .. first + count - 1 become the band in work.
void begin_band(U32 first, U32 count)
{
    lay_out_band(Raster, first, count);
    advise_raster(std::size_t{Bmp_width} * count);
}

void restore_raster_layout()
{
    lay_out_parked(Rows_laid_out);
    Rows_laid_out = 0;
    Band_first = Band_count = 0;
}

// ---------------------------------------------------------------- orientation

// Every turn and mirror, -rotate first and then -flip, comes down to at
// most three steps in this order: a transposition (row y becomes column y),
// a mirror left to right and a mirror top to bottom.  90 degrees clockwise
// is the transposition mirrored left to right, 270 the transposition
// mirrored top to bottom, 180 both mirrors; a flip after them adds its
// mirror, and the same mirror twice is none.
struct Orientation {
    bool transpose, mirror_h, mirror_v;
};

static Orientation orientation()
{
    const bool h = Rotation == 90 || Rotation == 180;
    const bool v = Rotation == 180 || Rotation == 270;
    return {quarter_turn(), h != (Flip_h != 0), v != (Flip_v != 0)};
}

// Where the word at (col, row) of a W x H picture lands in the transposed
// and mirrored one (H words wide, W rows).
static inline std::size_t turned_index(const Orientation &o, U32 col, U32 row, U32 w, U32 h)
{
    const U32 x = o.mirror_h ? h - 1 - row : row;
    const U32 y = o.mirror_v ? w - 1 - col : col;
    return std::size_t{y} * h + x;
}

// Whether the picture is read whole and turned by orient_picture: a
// transposition needs every row, and so does a mirror top to bottom unless
// the reader can give the rows in either order (rows_either_way), bottom
// band first, which mirrors them on the way in.  A mirror left to right
// alone works on each band (mirror_band).
int turns_whole(int rows_either_way)
{
    const Orientation o = orientation();
    return o.transpose || (o.mirror_v && !rows_either_way);
}

// Whether the picture is transposed band by band as it is read (band_rows:
// the rows of the reader's bands): each band goes to a buffer of its own
// and from there to its place in the turned picture, so that the reader
// still reads band by band and no word is moved twice.  A reader whose
// band is the whole picture leaves it to orient_picture.
int scatters_bands(U32 band_rows)
{
    return orientation().transpose && band_rows < Bmp_height &&
           std::size_t{band_rows} * Bmp_width <= std::size_t{Band_words};
}

// A band's rows as read, before scatter_band puts them in place.
static U32 Scatter_rows[Band_words];

// Rows first .. first + count - 1 of the picture as read become the band in
// work, in the scatter buffer.
void begin_scatter_band(U32 first, U32 count)
{
    lay_out_band(Scatter_rows, first, count);
    advise_raster(std::size_t{Bmp_width} * Bmp_height);
}

// The band in work, from the scatter buffer to its place in the transposed
// and mirrored picture at the raster's start.  Column by column, so that
// the band's rows land side by side in each target row.
void scatter_band()
{
    const Orientation o = orientation();
    const U32 w = Bmp_width, h = Bmp_height;
    const std::ptrdiff_t step = o.mirror_h ? -1 : 1;
    for (U32 col = 0; col < w; col++) {
        U32 *to = Raster + turned_index(o, col, Band_first, w, h);
        const U32 *from = Scatter_rows + col;
        for (U32 i = 0; i < Band_count; i++, to += step, from += w)
            *to = *from;
    }
}

// After the last band: the turned picture, whole, is the band in work.
void end_scatter()
{
    const U32 w = Bmp_width;
    Bmp_width = Bmp_height;
    Bmp_height = w;
    begin_band(0, Bmp_height);
}

// Whether the rows are to be mirrored top to bottom as they are read.
int mirrors_rows()
{
    const Orientation o = orientation();
    return !o.transpose && o.mirror_v;
}

// The band in work mirrored left to right where the picture is, when it is
// not turned whole.
void mirror_band()
{
    const Orientation o = orientation();
    if (o.transpose || !o.mirror_h)
        return;
    for (U32 row = Band_first; row < Band_first + Band_count; row++)
        std::reverse(Bmp_data[row], Bmp_data[row] + Bmp_width);
}

// One bit per raster word for the cycles of a transposition in place: set
// once the word's own value is in it.
static U8 Moved[Bmp_max_pixels / 8];

// The W x H picture at the raster's start transposed and mirrored as o
// says.  Where the raster's free part holds a copy, the words go there in
// tiles (a tile's source and target rows stay in the cache) and are copied
// back; a larger picture is permuted in place, cycle by cycle, each word
// carried to where it belongs and the word there carried on.
static void transpose_picture(const Orientation &o, U32 w, U32 h)
{
    const std::size_t n = std::size_t{w} * h;
    if (2 * n <= static_cast<std::size_t>(Bmp_max_pixels)) {
        constexpr U32 Tile = 16;
        U32 *const out = Raster + n;
        advise_raster(2 * n);
        for (U32 row0 = 0; row0 < h; row0 += Tile) {
            const U32 row_end = h - row0 < Tile ? h : row0 + Tile;
            for (U32 col0 = 0; col0 < w; col0 += Tile) {
                const U32 col_end = w - col0 < Tile ? w : col0 + Tile;
                // Along a source row the target steps a whole target row.
                const std::ptrdiff_t step = o.mirror_v ? -std::ptrdiff_t{h} : std::ptrdiff_t{h};
                for (U32 row = row0; row < row_end; row++) {
                    const U32 *in = Raster + std::size_t{row} * w;
                    U32 *to = out + turned_index(o, col0, row, w, h);
                    for (U32 col = col0; col < col_end; col++, to += step)
                        *to = in[col];
                }
            }
        }
        std::memcpy(Raster, out, n * sizeof(U32));
        return;
    }
    advise_raster(n);
    std::memset(Moved, 0, (n + 7) / 8);
    for (std::size_t start = 0; start < n; start++) {
        if (Moved[start >> 3] >> (start & 7) & 1)
            continue;
        U32 carried = Raster[start];
        std::size_t at = start;
        do {
            const std::size_t to = turned_index(o, static_cast<U32>(at % w), static_cast<U32>(at / w), w, h);
            const U32 there = Raster[to];
            Raster[to] = carried;
            carried = there;
            Moved[to >> 3] = static_cast<U8>(Moved[to >> 3] | 1u << (to & 7));
            at = to;
        } while (at != start);
    }
}

// The picture read whole, turned and mirrored as -rotate and -flip say; the
// band in work then holds the result, whose width and height the stages
// after see in Bmp_width and Bmp_height.  The picture stays within the
// raster's words: mirrors swap words in place, and a transposition goes
// through the raster's free part or permutes in place.
void orient_picture()
{
    const Orientation o = orientation();
    const U32 w = Bmp_width, h = Bmp_height;
    U32 *const words = Raster;
    if (o.transpose) {
        transpose_picture(o, w, h);
        Bmp_width = h;
        Bmp_height = w;
    } else if (o.mirror_h && o.mirror_v) {
        std::reverse(words, words + std::size_t{w} * h);
    } else if (o.mirror_h) {
        for (U32 row = 0; row < h; row++)
            std::reverse(words + std::size_t{row} * w, words + std::size_t{row + 1} * w);
    } else if (o.mirror_v) {
        for (U32 top = 0, bottom = h - 1; h > 0 && top < bottom; top++, bottom--)
            std::swap_ranges(words + std::size_t{top} * w, words + std::size_t{top + 1} * w,
                             words + std::size_t{bottom} * w);
    }
    begin_band(0, Bmp_height);
}

// Rows of a band for rows of the given width and bytes in the file.
U32 band_rows(U32 width, U32 file_row_bytes)
{
    U32 rows = Band_words / (width ? width : 1);
    U32 by_bytes = Block_bytes / (file_row_bytes ? file_row_bytes : 1);
    return rows < by_bytes ? rows : by_bytes;
}

// ---------------------------------------------------------------- file blocks

// Where the system maps files into memory, a block of rows that the file is
// known to hold is mapped while it is decoded: read where the system keeps
// it, with no copy into a buffer, and no more than a band of the file counts
// in the process's memory.  Should the file shrink meanwhile, touching the
// lost pages raises SIGBUS: while a block is mapped, that stops the run as a
// short file, as the read would.
#if GRAYPACK_HAVE_MMAP
static void *Map;
static std::size_t Map_size;

extern "C" void on_lost_pages(int)
{
    if (Map)
        fatal("EOF reading: %s\n", Bmp_filename);
    std::signal(SIGBUS, SIG_DFL);
    std::raise(SIGBUS);
}

static void guard_mapped_reads()
{
    static bool guarded;
    if (guarded)
        return;
    struct sigaction action = {};
    action.sa_handler = on_lost_pages;
    action.sa_flags = SA_NODEFER;  // a stop that jumps out of the handler leaves SIGBUS open
    sigemptyset(&action.sa_mask);
    guarded = sigaction(SIGBUS, &action, nullptr) == 0;
}

static const U8 *map_block(std::FILE *fh, std::int64_t at, U32 n)
{
    guard_mapped_reads();
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t from = static_cast<std::size_t>(at) & ~(page - 1);
    const std::size_t size = static_cast<std::size_t>(at) - from + n;
    void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(fh), static_cast<off_t>(from));
    if (map == MAP_FAILED)
        return nullptr;
    Map = map;
    Map_size = size;
    return static_cast<const U8 *>(map) + (static_cast<std::size_t>(at) - from);
}
#endif

// n bytes of the file from offset at (n at most Block_bytes), valid until
// release_block.  may_map: the file is known to hold them, so they may be
// mapped; else, or where mapping fails, they are read, and a short file
// stops the run.
const U8 *read_block(std::FILE *fh, std::int64_t at, U32 n, [[maybe_unused]] int may_map)
{
#if GRAYPACK_HAVE_MMAP
    if (may_map && n > 0) {
        if (const U8 *mapped = map_block(fh, at, n))
            return mapped;
    }
#endif
    safe_fseek(Bmp_filename, fh, at, SEEK_SET);
    safe_fget_bytes(Bmp_filename, fh, Block_buf, n);
    return Block_buf;
}

// Lets go of a mapped block; a stop calls it too.
void release_block()
{
#if GRAYPACK_HAVE_MMAP
    if (Map) {
        munmap(Map, Map_size);
        Map = nullptr;
    }
#endif
}
