// PNG reader: a file that starts with the PNG signature is decoded through
// libspng into the raster, as colour words like a 24-bit BMP file's, alpha
// laid over the background.  libspng allocates for its own work (its row
// buffers and the inflate state); that memory is held only while one file is
// read, and a stop frees it.  Without libspng a PNG file stops the run.
#include "graypack.h"

#include <cstring>
#if GRAYPACK_HAVE_PNG
#include <spng.h>
#endif

constexpr U8 Png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Whether the file starts with the PNG signature.  Reads from the start;
// the reader that follows positions the stream itself.
int is_png(std::FILE *fh)
{
    U8 start[sizeof Png_signature];
    if (std::fseek(fh, 0, SEEK_SET) != 0)
        return 0;  // a pipe: the BMP reader gives its message
    return stream_read(start, sizeof start, fh) == sizeof start &&
           std::memcmp(start, Png_signature, sizeof start) == 0;
}

#if GRAYPACK_HAVE_PNG

// libspng's limits.  The image limits are PNG's own: the raster's are
// checked before libspng reads the header (check_header_size).  A chunk
// other than the image data may hold at most Png_chunk_limit bytes (libspng
// lets compressed text inflate to half of it), and all such chunks kept at
// most Png_cache_limit: far more than any icon's text or colour profile, and
// a small part of the raster.  A file over them is refused.
constexpr U32 Png_dimension_limit = 0x7FFFFFFF;
constexpr std::size_t Png_chunk_limit = std::size_t{1} << 22;
constexpr std::size_t Png_cache_limit = std::size_t{1} << 23;

static spng_ctx *Png_ctx;  // the decoder of the file being read
static U8 Png_row[Bmp_max_side * 4];  // one row of 8-bit RGBA pixels

void release_png_reader()
{
    spng_ctx_free(Png_ctx);
    Png_ctx = nullptr;
}

// A libspng call that failed: the file is damaged or cut short.
static void check(int err)
{
    if (err != 0 && err != SPNG_EOI)
        fatal_unnamed("Bad PNG: %s: %s\n", Bmp_filename, spng_strerror(err));
}

// A row of 8-bit RGBA pixels into colour words: red, green and blue each
// laid over the background, blue in bits 16-23 as the BMP reader stores
// them.  The pixels are in a buffer apart from the raster, so that the
// compiler can vectorise the loop.
static void rgba_to_words(const U8 *p, U32 *row, U32 width, const U32 bg[3])
{
    for (U32 col = 0; col < width; col++, p += 4) {
        U32 a = p[3];
        U32 r = over_background(p[0], a, bg[0]);
        U32 g = over_background(p[1], a, bg[1]);
        U32 b = over_background(p[2], a, bg[2]);
        row[col] = b << 16 | g << 8 | r;
    }
}

static bool Png_interlaced;
static void finish_png();
static U32 Png_bg[3];

static U32 be32(const U8 *p)
{
    return U32{p[0]} << 24 | U32{p[1]} << 16 | U32{p[2]} << 8 | p[3];
}

// The width and height of a file that starts with its header chunk (the
// signature, then IHDR's length 13, its type and the two sizes, big-endian)
// against the raster's limits, as stored, before libspng reads them: its
// own checks speak of values over 2^31 - 1, which PNG does not allow, and
// of the memory the sizes imply.  A file that starts otherwise is left to
// libspng, whose message says what is wrong with it.
static void check_header_size(std::FILE *fh)
{
    constexpr U8 Ihdr_start[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    U8 start[sizeof Png_signature + sizeof Ihdr_start + 8];
    safe_fseek(Bmp_filename, fh, 0, SEEK_SET);
    if (stream_read(start, sizeof start, fh) != sizeof start ||
        std::memcmp(start + sizeof Png_signature, Ihdr_start, sizeof Ihdr_start) != 0)
        return;
    Bmp_width = be32(start + 16);
    Bmp_height = be32(start + 20);
    check_image_size(1);
}

// The file's header: its size and depth, checked against the raster's
// limits before any pixel is decoded, and the decoder ready for the rows.
void open_png(std::FILE *fh)
{
    check_header_size(fh);
    safe_fseek(Bmp_filename, fh, 0, SEEK_SET);
    release_png_reader();
    Png_ctx = spng_ctx_new(0);
    if (!Png_ctx)
        check(SPNG_EMEM);
    check(spng_set_png_file(Png_ctx, fh));
    check(spng_set_image_limits(Png_ctx, Png_dimension_limit, Png_dimension_limit));
    check(spng_set_chunk_limits(Png_ctx, Png_chunk_limit, Png_cache_limit));
    check(spng_set_crc_action(Png_ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD));

    spng_ihdr ihdr;
    check(spng_get_ihdr(Png_ctx, &ihdr));
    Bmp_width = ihdr.width;
    Bmp_height = ihdr.height;
    Bmp_bpp = ihdr.bit_depth;
    Bmp_red_shift = 0;  // rgba_to_words keeps a 24-bit BMP file's order
    check_image_size(1);  // the fields as libspng read them: the raster's guard

    // An 8-bit RGBA image is already in the form wanted: taken as stored,
    // it skips libspng's conversion of every pixel.
    const bool rgba8 = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA && ihdr.bit_depth == 8;
    check(spng_decode_image(Png_ctx, nullptr, 0, rgba8 ? SPNG_FMT_PNG : SPNG_FMT_RGBA8,
                            SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    Png_interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    Png_bg[0] = Background_color >> 16 & 0xff;
    Png_bg[1] = Background_color >> 8 & 0xff;
    Png_bg[2] = Background_color & 0xff;
}

// The rows of a band: an interlaced image, whose rows arrive pass by pass,
// is one band, and so is every image in a diagnostic build, whose dump shows
// the whole raster; other images come a band of rows at a time, top first.
U32 png_band_rows()
{
    if (Png_interlaced || Bmp_debug_any)
        return Bmp_height;
    return band_rows(Bmp_width, 0);
}

// The band in work into the raster.  Interlaced rows arrive pass by pass,
// each filling some of a row's pixels: they are gathered in the raster rows
// themselves and turned into colour words once the last pass is in.  After
// the last band the file is read on to its end.
void read_png_data()
{
    const std::size_t row_size = std::size_t{Bmp_width} * 4;
    if (!Png_interlaced) {
        for (U32 r = Band_first; r < Band_first + Band_count; r++) {
            check(spng_decode_row(Png_ctx, Png_row, row_size));
            rgba_to_words(Png_row, Bmp_data[r], Bmp_width, Png_bg);
        }
    } else {
        int err = 0;
        while (err == 0) {
            spng_row_info info;
            check(spng_get_row_info(Png_ctx, &info));
            err = spng_decode_row(Png_ctx, Bmp_data[info.row_num], row_size);
            check(err);
        }
        for (U32 row = 0; row < Bmp_height; row++) {
            std::memcpy(Png_row, Bmp_data[row], row_size);
            rgba_to_words(Png_row, Bmp_data[row], Bmp_width, Png_bg);
        }
    }
    if (Band_first + Band_count == Bmp_height)
        finish_png();
}

// The chunks after the image, to the end chunk, so that damage anywhere
// stops the run before any of the image's output is written; then the
// decoder's memory is let go.
static void finish_png()
{
    check(spng_decode_chunks(Png_ctx));
    release_png_reader();
}

#else

void release_png_reader() {}

void open_png(std::FILE *)
{
    fatal("PNG support not built in: %s\n", Bmp_filename);
}

U32 png_band_rows() { return 0; }
void read_png_data() {}

#endif
