// Gray conversion: every colour word of a band becomes a gray level of the
// target depth, 0 the lightest, optionally inverted, from the average of its
// components or with -gray luma from its luma.  Each pixel is quantised
// alone, or with -dither by error diffusion or an ordered pattern.
#include "graypack.h"

#include <climits>

int min_dither = INT_MAX;
int max_dither = INT_MIN;

static inline void note_extremes(int lo, int hi)
{
    if (lo < min_dither)
        min_dither = lo;
    if (hi > max_dither)
        max_dither = hi;
}

// The ordered pattern's offsets, (2M - 63) * step / 128 for the 8 x 8 Bayer
// matrix M, laid out along whole rows: row y of the image adds
// Bayer_row[y mod 8].  M's entry is 16 q(y mod 2, x mod 2) + 4 q(y/2 mod 2,
// x/2 mod 2) + q(y/4 mod 2, x/4 mod 2), q(0,0) = 0, q(0,1) = 2, q(1,0) = 3,
// q(1,1) = 1: the matrix M2n = [[4Mn, 4Mn + 2], [4Mn + 3, 4Mn + 1]] built up
// from M1 = [0].
static int Bayer_row[8][Bmp_max_width];

static constexpr int bayer_quadrant(int y, int x)
{
    return y == 0 ? (x == 0 ? 0 : 2) : (x == 0 ? 3 : 1);
}

static constexpr int bayer_entry(int y, int x)
{
    return 16 * bayer_quadrant(y & 1, x & 1) + 4 * bayer_quadrant((y >> 1) & 1, (x >> 1) & 1) +
           bayer_quadrant((y >> 2) & 1, (x >> 2) & 1);
}

// Error diffusion by table: for every value v that the gray value plus the
// errors carried to a pixel can be, the level of v clamped to 0..255 (as
// written to the raster, inverted or not) and the shares of the error e =
// clamped v - gray(level) that go on.  Floyd-Steinberg passes e * 7 / 16
// right, e * 3 / 16 below left, e * 5 / 16 below and the rest below right;
// Atkinson e / 8 to each of right, two right, below left, below, below right
// and two below, the rest dropped.  The divisions truncate toward zero.  |e|
// is at most 255, and a pixel gathers at most 7/16 + 3/16 + 5/16 of one
// error each plus e/16 + 3 of a fourth, so v stays within -259..514, well
// inside the table.  The share that goes right, on which the next pixel
// waits, is in a table of its own: one plain indexed load finds it.
constexpr int Diffuse_low = -512;
constexpr int Diffuse_values = 1536;
struct Diffusion {
    std::int16_t level, below_left, below, below_right;
};
static Diffusion Diffuse[Diffuse_values];
static int Floyd_right[Diffuse_values];  // e * 7 / 16
static int Eighth[Diffuse_values];       // e / 8

// The tables for one depth, threshold and inversion, kept while they stay;
// the pattern's rows as far as the widest image since, so that an icon
// touches only a little of them.
static int Tables_depth;  // 0 before the first
static int Tables_threshold;
static U32 Tables_invert;
static U32 Tables_width;

static void prepare_tables(const Depth_rules &rules, int threshold, U32 invert)
{
    if (Tables_depth == rules.depth && Tables_threshold == threshold && Tables_invert == invert &&
        Tables_width >= Bmp_width)
        return;
    for (int k = 0; k < Diffuse_values; k++) {
        int c = clamp_value(k + Diffuse_low);
        U32 level = dither_level(static_cast<U32>(c), rules, static_cast<U32>(threshold));
        int e = c - level_gray(rules, level);
        Diffusion &d = Diffuse[k];
        d.level = static_cast<std::int16_t>(level ^ invert);
        Floyd_right[k] = e * 7 / 16;
        d.below_left = static_cast<std::int16_t>(e * 3 / 16);
        d.below = static_cast<std::int16_t>(e * 5 / 16);
        d.below_right = static_cast<std::int16_t>(e - Floyd_right[k] - d.below_left - d.below);
        Eighth[k] = e / 8;
    }
    for (int y = 0; y < 8; y++) {
        for (U32 x = 0; x < Bmp_width; x++)
            Bayer_row[y][x] = (2 * bayer_entry(y, static_cast<int>(x & 7)) - 63) * rules.step / 128;
    }
    Tables_width = Bmp_width;
    Tables_depth = rules.depth;
    Tables_threshold = threshold;
    Tables_invert = invert;
}

// The extreme gray values of rows first .. end - 1, where the dump shows
// them.
static void note_row_extremes(U32 first, U32 end)
{
    for (U32 row = first; row < end && Bmp_width > 0; row++) {
        U32 lo = 255, hi = 0;
        for (U32 col = 0; col < Bmp_width; col++) {
            U32 gray = gray_value(Bmp_data[row][col], Gray_method, Bmp_red_shift);
            lo = gray < lo ? gray : lo;
            hi = gray > hi ? gray : hi;
        }
        note_extremes(static_cast<int>(lo), static_cast<int>(hi));
    }
}

// The errors carried to the rows below, one row of cells for each of three
// consecutive rows (row r in Err_rows[r mod 3]), with cells to spare on each
// side so that no neighbour needs a test: what lands outside the image is
// never read.  Before a row is diffused its cells get its gray values too, less
// Diffuse_low, so that a cell plus the errors from the left is the index of
// the pixel's entry in the tables.
constexpr int Err_pad = 2;
static int Err_rows[3][Bmp_max_width + 2 * Err_pad];

// The method of the image in work: -dither, or none at a depth whose every
// gray is a level of its own (nothing to spread or to order).
static DITHER Method = DITHER_NONE;

static int *cells_of(U32 row)
{
    return Err_rows[row % 3] + Err_pad;
}

// One row being diffused: its cells, where its errors go, where its levels
// go, and the errors on their way (right: to the next pixels; gathered: to
// the cells below the last pixel and the one before it, added once
// complete).
struct Diffusing {
    const int *cells;
    int *below, *below2;
    U32 *level;
    std::ptrdiff_t right, right2;  // table indices are built from them: no widening in the loop
    int gathered_left, gathered;
};

// A Floyd-Steinberg pixel.  Only this row sends errors to the row below:
// each cell there gets them once, complete, added to the cell's average when
// that row is the second of the pair, else written over what it held.
static inline void floyd_pixel(Diffusing &r, int x, bool onto_average)
{
    const std::ptrdiff_t k = r.cells[x] + r.right;
    const Diffusion &d = Diffuse[k];
    r.level[x] = static_cast<U32>(d.level);
    r.right = Floyd_right[k];
    const int share = r.gathered_left + d.below_left;
    r.below[x - 1] = onto_average ? r.below[x - 1] + share : share;
    r.gathered_left = r.gathered + d.below;
    r.gathered = d.below_right;
}

// An Atkinson pixel.  The row below already holds what the row above sent
// two rows down; two rows down, this row's share is the first, so it is
// written over what the cell held.
static inline void atkinson_pixel(Diffusing &r, int x)
{
    const std::ptrdiff_t k = r.cells[x] + r.right2 + r.right;
    r.level[x] = static_cast<U32>(Diffuse[k].level);
    const int e = Eighth[k];
    r.right2 = r.right;
    r.right = e;
    r.below[x - 1] += r.gathered_left + e;
    r.gathered_left = r.gathered + e;
    r.gathered = e;
    r.below2[x] = e;
}

static inline void diffuse_pixel(Diffusing &r, int x, int atkinson, bool onto_average)
{
    if (atkinson)
        atkinson_pixel(r, x);
    else
        floyd_pixel(r, x, onto_average);
}

// The row's last cell below is complete once its last pixel is done.
static inline void finish_row(Diffusing &r, int width, int atkinson, bool onto_average)
{
    if (width == 0)
        return;
    if (atkinson || onto_average)
        r.below[width - 1] += r.gathered_left;
    else
        r.below[width - 1] = r.gathered_left;
}

// Rows `row` and, when there is one, `row` + 1, by error diffusion, left to
// right, their levels into levels[0] and levels[1].  The second row runs two
// pixels behind the first: by then every error it needs has arrived, and
// the two chains of dependent pixels overlap.  What the second row sends two
// rows down lands in cells the first has read already.
static void diffuse_rows(U32 row, int nrows, int width, int atkinson, U32 *const levels[2])
{
    constexpr int Lag = 2;
    Diffusing first = {cells_of(row), cells_of(row + 1), cells_of(row + 2), levels[0], 0, 0, 0, 0};
    Diffusing second = {cells_of(row + 1), cells_of(row + 2), cells_of(row + 3), levels[1], 0, 0, 0, 0};
    if (nrows == 1) {
        for (int x = 0; x < width; x++)
            diffuse_pixel(first, x, atkinson, false);
        finish_row(first, width, atkinson, false);
        return;
    }
    const int lead = width < Lag ? width : Lag;
    for (int x = 0; x < lead; x++)
        diffuse_pixel(first, x, atkinson, true);
    if (atkinson) {
        for (int x = Lag; x < width; x++) {
            atkinson_pixel(first, x);
            atkinson_pixel(second, x - Lag);
        }
    } else {
        for (int x = Lag; x < width; x++) {
            floyd_pixel(first, x, true);
            floyd_pixel(second, x - Lag, false);
        }
    }
    finish_row(first, width, atkinson, true);
    for (int x = width - lead; x < width; x++)
        diffuse_pixel(second, x, atkinson, false);
    finish_row(second, width, atkinson, false);
}

// The gray value of a colour word, the average or with Luma the luma: a
// constant choice in each form of the loops below.
template <bool Luma>
static inline U32 pixel_gray(U32 word, int red_shift)
{
    return Luma ? gray_luma(word, red_shift) : gray_average(word);
}

// Error diffusion, and the trace of any method, two rows at a time, top row
// first, from row `first` up to `end`.  Errors start from nothing in
// every image; the extremes see the plain gray values.  Traced, the levels
// are gathered first and the rows rewritten after the trace lines;
// otherwise the levels go straight into the raster, the tables inverting
// them.  Luma: the gray of -gray luma, else the average.
template <bool Luma>
static void convert_by_row_pairs(const Depth_rules &rules, U32 invert, U32 first, U32 end)
{
    static U32 Row_level[2][Bmp_max_width];
    const bool trace = Bmp_debug_dither && debug_fp;
    const int width = static_cast<int>(Bmp_width);
    const U32 threshold = static_cast<U32>(Threshold);
    const bool diffusing = Method == DITHER_FLOYD || Method == DITHER_ATKINSON;
    const int red_shift = Bmp_red_shift;

    for (U32 row = first; row < end; row += 2) {
        const int nrows = end - row >= 2 ? 2 : 1;
        U32 *const levels[2] = {trace ? Row_level[0] : Bmp_data[row],
                                trace ? Row_level[1] : Bmp_data[row + (nrows - 1)]};
        for (int k = 0; k < nrows; k++) {
            const U32 *words = Bmp_data[row + static_cast<U32>(k)];
            if (!diffusing) {
                // Traced: the level of each pixel alone or by the pattern.
                U32 lo = 255, hi = 0;
                const int *offsets = Bayer_row[(row + static_cast<U32>(k)) & 7];
                for (int col = 0; col < width; col++) {
                    U32 gray = pixel_gray<Luma>(words[col], red_shift);
                    lo = gray < lo ? gray : lo;
                    hi = gray > hi ? gray : hi;
                    levels[k][col] = Method == DITHER_BAYER
                                         ? dither_level(static_cast<U32>(clamp_value(static_cast<int>(gray) +
                                                                                     offsets[col])),
                                                        rules, threshold)
                                         : gray_level(gray, rules, threshold);
                }
                if (width > 0)
                    note_extremes(static_cast<int>(lo), static_cast<int>(hi));
                continue;
            }
            // The gray values go into the rows' cells, on top of the errors
            // already there: the first row's from the rows above, the
            // second's from two rows up, which Floyd-Steinberg does not send.
            int *cells = cells_of(row + static_cast<U32>(k));
            const bool carried = k == 0 || Method == DITHER_ATKINSON;
            U32 lo = 255, hi = 0;
            if (Bmp_debug_dump) {
                for (int col = 0; col < width; col++) {
                    U32 gray = pixel_gray<Luma>(words[col], red_shift);
                    lo = gray < lo ? gray : lo;
                    hi = gray > hi ? gray : hi;
                }
                if (width > 0)
                    note_extremes(static_cast<int>(lo), static_cast<int>(hi));
            }
            if (carried) {
                for (int col = 0; col < width; col++)
                    cells[col] += static_cast<int>(pixel_gray<Luma>(words[col], red_shift)) - Diffuse_low;
            } else {
                for (int col = 0; col < width; col++)
                    cells[col] = static_cast<int>(pixel_gray<Luma>(words[col], red_shift)) - Diffuse_low;
            }
        }
        if (diffusing)
            diffuse_rows(row, nrows, width, Method == DITHER_ATKINSON, levels);

        if (!trace)
            continue;
        for (int k = 0; k < nrows; k++) {
            U32 *words = Bmp_data[row + static_cast<U32>(k)];
            for (int col = 0; col < width; col++) {
                std::fprintf(debug_fp, "dither: (%d,%d) - 0x%08lx to 0x%08lx\n", col, static_cast<int>(row) + k,
                             static_cast<unsigned long>(words[col]), static_cast<unsigned long>(levels[k][col]));
                words[col] = levels[k][col] ^ invert;
            }
        }
    }
}

// Whether the image's rows are converted in pairs from the top: error
// diffusion, and every method when traced.
static bool by_row_pairs()
{
    return (Bmp_debug_dither && debug_fp) || Method == DITHER_FLOYD || Method == DITHER_ATKINSON;
}

int diffuses_rows() { return Dither_method == DITHER_FLOYD || Dither_method == DITHER_ATKINSON; }

// Ready for an image at the target depth: the tables of its method, and no
// errors carried yet.
void begin_gray(int target_bpp)
{
    const Depth_rules &rules = depth_rules(target_bpp);
    const U32 invert = Invert_colors != lvgl_gray_bytes(target_bpp) ? rules.mask : 0;
    const bool trace = Bmp_debug_dither && debug_fp;
    Method = rules.dithers ? Dither_method : DITHER_NONE;
    if (Method != DITHER_NONE)
        prepare_tables(rules, Threshold, trace ? 0 : invert);
    if (by_row_pairs()) {
        for (U32 row = 0; row < 2; row++) {
            int *cells = cells_of(row);
            for (int x = -Err_pad; x < static_cast<int>(Bmp_width) + Err_pad; x++)
                cells[x] = 0;
        }
    }
}

// Rewrites the band in work with gray levels.  Diffused rows go in the order
// of the image, top first: the rows above were converted just before, their
// errors waiting in the cells.  Pairs may start at any row, the last row of
// a band going alone.  Returns 1.
int convert_colors(int target_bpp)
{
    const Depth_rules &rules = depth_rules(target_bpp);
    const U32 invert = Invert_colors != lvgl_gray_bytes(target_bpp) ? rules.mask : 0;
    const U32 first = Band_first, end = Band_first + Band_count;
    if (by_row_pairs()) {
        if (Gray_method == GRAY_LUMA)
            convert_by_row_pairs<true>(rules, invert, first, end);
        else
            convert_by_row_pairs<false>(rules, invert, first, end);
        return 1;
    }
    if (Bmp_debug_dump)
        note_row_extremes(first, end);
    const U32 threshold = static_cast<U32>(Threshold);
    for (U32 row = first; row < end; row++)
        gray_row(Bmp_data[row], Bmp_width, Method == DITHER_BAYER ? Bayer_row[row & 7] : nullptr, rules,
                 threshold, invert, Gray_method, Bmp_red_shift);
    return 1;
}
