// The pixel kernels in both their forms, the plain loops and the vector ones,
// on random rows of every width from 1 to 70 and a few long ones: each form
// must give what a straightforward loop written here from the format gives,
// and so the same as the other, and must write nothing past its row.  Every
// input row ends where its allocation does, so that the sanitizer build
// reports a read past it.  Then the stages that call the kernels (the gray
// conversion, the packer, the C text writer) run over random bands in each
// form.  Where the build or the processor has no vector forms the plain
// loops are still held to the reference.
#include "graypack.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- forms

struct Form {
    const char *name;
    int vector;
};

bool plain_asked()
{
    const char *value = std::getenv("GRAYPACK_PLAIN_KERNELS");
    return value && std::strcmp(value, "1") == 0;
}

// The forms a test runs: the plain loops always, the vector loops where
// they run.
std::vector<Form> forms_to_check()
{
    std::vector<Form> forms = {{"plain", 0}};
    if (vector_kernels_available())
        forms.push_back({"vector", 1});
    else
        std::printf("[   NOTE   ] no vector forms in this build or on this processor: the plain loops alone "
                    "are checked\n");
    return forms;
}

// Puts back the form the run started with, whichever a test chose last.
struct Startup_form {
    Startup_form() = default;
    Startup_form(const Startup_form &) = delete;
    Startup_form &operator=(const Startup_form &) = delete;
    ~Startup_form() { use_vector_kernels(!plain_asked()); }
};

// ---------------------------------------------------------------- checks

// What a test compares: the first few differences shown in full, all of
// them counted, so that a broken loop does not bury the report.
class Differences {
public:
    Differences() = default;
    Differences(const Differences &) = delete;
    Differences &operator=(const Differences &) = delete;
    ~Differences()
    {
        EXPECT_GT(checked_, 0) << "nothing was compared";
        EXPECT_EQ(found_, 0) << found_ << " of " << checked_ << " cases differ";
    }

    template <class Seq>
    void check(const Seq &got, const Seq &want, const std::string &where)
    {
        checked_++;
        if (got == want)
            return;
        if (++found_ > Shown)
            return;
        std::size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at])
            at++;
        std::ostringstream what;
        what << where << ": " << got.size() << " items, " << want.size() << " expected, the first difference at "
             << at;
        if (at < got.size() && at < want.size())
            what << ": 0x" << std::hex << static_cast<unsigned long>(got[at]) << ", expected 0x"
                 << static_cast<unsigned long>(want[at]);
        ADD_FAILURE() << what.str();
    }

private:
    static constexpr int Shown = 8;
    int checked_ = 0;
    int found_ = 0;
};

// ---------------------------------------------------------------- inputs

// Every row width from 1 to 70, then long rows up to the widest image.
std::vector<U32> row_widths()
{
    std::vector<U32> widths;
    for (U32 w = 1; w <= 70; w++)
        widths.push_back(w);
    for (U32 w : {127u, 128u, 129u, 1000u, 1023u, 1024u, 1025u, 4099u, 8191u, 8192u})
        widths.push_back(w);
    return widths;
}

const int Depths[] = {1, 2, 4, 8};

// Past every output: values that no kernel writes, which must stay.
constexpr std::size_t Guard_items = 32;
constexpr U32 Guard_word = 0xA5C3E1F7u;
constexpr U8 Guard_byte = 0x5A;
constexpr char Guard_char = '#';

// n values of type T ending where their allocation ends, starting `lead`
// values into it (so that rows start at other alignments too).
template <class T>
struct Tail_row {
    Tail_row(std::size_t n, std::size_t before) : store(n + before), lead(before) {}
    T *data() { return store.data() + lead; }
    std::vector<T> store;
    std::size_t lead;
};

// A level for the packers: mostly one of the depth's, now and then one
// above the mask (which packs as the mask), up to 2^31 - 1.
U32 random_level(std::mt19937 &rng, const Depth_rules &rules)
{
    static const U32 above[] = {16, 255, 256, 32767, 32768, 65535, 65536, 0x7FFFFFFFu};
    const U32 kind = rng() % 16;
    if (kind == 0)
        return rules.mask + 1 + rng() % 4;
    if (kind == 1)
        return above[rng() % (sizeof above / sizeof above[0])];
    if (kind == 2)
        return rules.mask + 1 + rng() % (0x7FFFFFFFu - rules.mask);
    return rng() % (rules.mask + 1);
}

// A colour word for the gray conversion: any 32 bits, or now and then a
// gray beside the threshold, where the rule decides by one.
U32 random_color(std::mt19937 &rng, U32 threshold)
{
    if (rng() % 8 == 0) {
        const int v = clamp_value(static_cast<int>(threshold) - 1 + static_cast<int>(rng() % 3));
        return (rng() & 0xFF000000u) | static_cast<U32>(v) * 0x010101u;
    }
    return rng();
}

U32 random_threshold(std::mt19937 &rng)
{
    static const U32 edges[] = {0, 1, 127, 128, 129, 254, 255};
    return rng() % 4 == 0 ? edges[rng() % 7] : rng() % 256;
}

// ---------------------------------------------------------------- the reference

// A 24-bit pixel, blue green red in the file, as its colour word: red in
// bits 0-7, green in 8-15, blue in 16-23, the top byte 0.
U32 reference_color(const U8 *p)
{
    return static_cast<U32>(p[0]) << 16 | static_cast<U32>(p[1]) << 8 | static_cast<U32>(p[2]);
}

// The average of the three components, rounded down.
int reference_average(U32 word)
{
    const int r = static_cast<int>(word & 0xFF);
    const int g = static_cast<int>((word >> 8) & 0xFF);
    const int b = static_cast<int>((word >> 16) & 0xFF);
    return (r + g + b) / 3;
}

// How a case takes the gray of a word: the average, or the luma with red in
// the low byte (a 24-bit file's words) or in the third (colour-table words).
struct Gray_rule {
    const char *name;
    GRAY gray;
    int red_shift;
};
const Gray_rule Gray_rules[] = {
    {"average", GRAY_AVERAGE, 0}, {"luma, red low", GRAY_LUMA, 0}, {"luma, red high", GRAY_LUMA, 16}};

// (299 R + 587 G + 114 B + 500) / 1000, red in the byte at red_shift and
// blue in the byte at the other end.
int reference_luma(U32 word, int red_shift)
{
    const int low = static_cast<int>(word & 0xFF);
    const int g = static_cast<int>((word >> 8) & 0xFF);
    const int high = static_cast<int>((word >> 16) & 0xFF);
    const int r = red_shift == 0 ? low : high, b = red_shift == 0 ? high : low;
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

int reference_gray(U32 word, const Gray_rule &rule)
{
    return rule.gray == GRAY_LUMA ? reference_luma(word, rule.red_shift) : reference_average(word);
}

// A pixel's level: at depth 1 dark (1) below the threshold; else alone its
// gray's top bits inverted, by the pattern the level whose gray
// 255 - L * step lies nearest the value plus its offset, clamped (a tie
// would go to the lighter level).
U32 reference_level(U32 word, const int *offset, const Depth_rules &rules, U32 threshold,
                    const Gray_rule &rule = Gray_rules[0])
{
    int c = reference_gray(word, rule);
    if (offset) {
        c += *offset;
        c = c < 0 ? 0 : c > 255 ? 255 : c;
    }
    if (rules.depth == 1)
        return static_cast<U32>(c) < threshold ? 1 : 0;
    const int levels = 1 << rules.depth;
    if (!offset)
        return static_cast<U32>(levels - 1 - c / (256 / levels));
    int best = 0;
    for (int level = 1; level < levels; level++) {
        if (std::abs(c - (255 - level * rules.step)) < std::abs(c - (255 - best * rules.step)))
            best = level;
    }
    return static_cast<U32>(best);
}

// n levels into a byte, pixel i in the bits from 8 - depth * (i + 1) up
// (lsb: from depth * i up), a level above the mask as the mask; bits no
// pixel fills are 0.
U8 reference_byte(const U32 *levels, int n, const Depth_rules &rules, int lsb = 0)
{
    const U32 mask = (1u << rules.depth) - 1;
    U32 byte = 0;
    for (int i = 0; i < n; i++)
        byte |= (levels[i] > mask ? mask : levels[i]) << (lsb ? rules.depth * i : 8 - rules.depth * (i + 1));
    return static_cast<U8>(byte);
}

std::string reference_item(U8 byte)
{
    char item[8];
    std::snprintf(item, sizeof item, "0x%2.2x, ", byte);
    return item;
}

// The 8 x 8 ordered matrix, M2n = [[4Mn, 4Mn + 2], [4Mn + 3, 4Mn + 1]] built
// up from M1 = [0].
std::vector<std::vector<int>> bayer_matrix()
{
    std::vector<std::vector<int>> m = {{0}};
    while (m.size() < 8) {
        const std::size_t n = m.size();
        std::vector<std::vector<int>> next(2 * n, std::vector<int>(2 * n));
        for (std::size_t y = 0; y < n; y++) {
            for (std::size_t x = 0; x < n; x++) {
                next[y][x] = 4 * m[y][x];
                next[y][x + n] = 4 * m[y][x] + 2;
                next[y + n][x] = 4 * m[y][x] + 3;
                next[y + n][x + n] = 4 * m[y][x] + 1;
            }
        }
        m = next;
    }
    return m;
}

// Row y mod 8 of the pattern's offsets along a whole row of the widest
// image: (2M - 63) * step / 128 for the matrix entry M.
std::vector<int> bayer_offsets(int phase, const Depth_rules &rules)
{
    static const std::vector<std::vector<int>> m = bayer_matrix();
    std::vector<int> row(Bmp_max_width);
    for (std::size_t x = 0; x < row.size(); x++)
        row[x] = (2 * m[static_cast<std::size_t>(phase)][x % 8] - 63) * rules.step / 128;
    return row;
}

// ---------------------------------------------------------------- the kernels

// The offsets of a gray row case: none (-1), a phase of the pattern (0-7),
// random ones in the pattern's range (8).
std::string offsets_name(int phase)
{
    if (phase < 0)
        return "none";
    return phase < 8 ? "of phase " + std::to_string(phase) : "random";
}

TEST(Kernels, TwentyFourBitRowsOfEveryWidth)
{
    Startup_form startup;
    const std::vector<Form> forms = forms_to_check();
    Differences diff;
    std::mt19937 rng(24);
    std::vector<U32> widths = row_widths();
    for (const Form &form : forms) {
        use_vector_kernels(form.vector);
        for (U32 width : widths) {
            for (std::size_t lead = 0; lead < 4; lead++) {
                Tail_row<U8> pixels(3 * std::size_t{width}, lead);
                for (std::size_t i = 0; i < 3 * std::size_t{width}; i++)
                    pixels.data()[i] = static_cast<U8>(rng());
                std::vector<U32> want(width + Guard_items, Guard_word);
                for (U32 col = 0; col < width; col++)
                    want[col] = reference_color(pixels.data() + 3 * col);
                std::vector<U32> got(width + Guard_items, Guard_word);
                rgb24_row(pixels.data(), got.data(), width);
                diff.check(got, want,
                           std::string(form.name) + ", width " + std::to_string(width) + ", from byte " +
                               std::to_string(lead));
            }
        }
    }
}

TEST(Kernels, GrayRowsAloneAndByEveryPhaseOfThePattern)
{
    Startup_form startup;
    const std::vector<Form> forms = forms_to_check();
    Differences diff;
    std::mt19937 rng(8);
    std::vector<U32> widths = row_widths();
    for (const Form &form : forms) {
        use_vector_kernels(form.vector);
        for (int depth : Depths) {
            const Depth_rules &rules = depth_rules(depth);
            const int reach = 63 * rules.step / 128;  // the pattern's offsets lie in -reach .. reach
            for (U32 width : widths) {
                for (int phase = -1; phase <= 8; phase++) {
                    std::vector<int> offsets;
                    if (phase >= 0 && phase < 8) {
                        offsets = bayer_offsets(phase, rules);
                        offsets.resize(width);
                    } else if (phase == 8) {
                        for (U32 col = 0; col < width; col++)
                            offsets.push_back(static_cast<int>(rng() % static_cast<U32>(2 * reach + 1)) - reach);
                    }
                    const int *off = offsets.empty() ? nullptr : offsets.data();
                    for (int pass = 0; pass < 2 * 3; pass++) {
                        const Gray_rule &rule = Gray_rules[pass % 3];
                        const U32 threshold = random_threshold(rng);
                        const U32 invert = rng() % 2 ? rules.mask : 0;
                        std::vector<U32> words(width);
                        for (U32 &w : words)
                            w = random_color(rng, threshold);
                        std::vector<U32> want(width + Guard_items, Guard_word);
                        for (U32 col = 0; col < width; col++)
                            want[col] =
                                reference_level(words[col], off ? off + col : nullptr, rules, threshold, rule) ^ invert;
                        const std::string where = std::string(form.name) + ", " + rule.name + ", depth " +
                                                  std::to_string(depth) + ", width " + std::to_string(width) +
                                                  ", offsets " + offsets_name(phase) + ", threshold " +
                                                  std::to_string(threshold) + ", invert " + std::to_string(invert);
                        // The words with guards past the row, then words and
                        // offsets exactly as long as the row.
                        std::vector<U32> guarded = words;
                        guarded.resize(width + Guard_items, Guard_word);
                        gray_row(guarded.data(), width, off, rules, threshold, invert, rule.gray, rule.red_shift);
                        diff.check(guarded, want, where + ", guarded");
                        std::vector<U32> exact = words;
                        gray_row(exact.data(), width, off, rules, threshold, invert, rule.gray, rule.red_shift);
                        diff.check(exact, std::vector<U32>(want.begin(), want.begin() + width), where);
                    }
                }
            }
        }
    }
}

// The luma of every colour, in both forms and for red at either end of the
// word: the colours of each luma L in rows of their own, at depth 1 with
// the threshold L (every one light) and L + 1 (every one dark), so that the
// level shows whether the luma is exactly L.  The fourth byte is random.
TEST(Kernels, LumaOfEveryColour)
{
    Startup_form startup;
    const std::vector<Form> forms = forms_to_check();
    const Depth_rules &rules = depth_rules(1);
    std::mt19937 rng(299);
    for (int red_shift : {0, 16}) {
        std::vector<std::vector<U32>> by_luma(256);
        for (U32 c = 0; c < (1u << 24); c++)
            by_luma[static_cast<std::size_t>(reference_luma(c, red_shift))].push_back(c | (rng() & 0xFF000000u));
        for (const Form &form : forms) {
            use_vector_kernels(form.vector);
            Differences diff;
            for (U32 luma = 0; luma < 256; luma++) {
                const std::vector<U32> &colours = by_luma[luma];
                const U32 n = static_cast<U32>(colours.size());
                for (U32 threshold : {luma, luma + 1}) {
                    std::vector<U32> words = colours;
                    gray_row(words.data(), n, nullptr, rules, threshold, 0, GRAY_LUMA, red_shift);
                    diff.check(words, std::vector<U32>(n, threshold > luma ? 1 : 0),
                               std::string(form.name) + ", red at bit " + std::to_string(red_shift) + ", luma " +
                                   std::to_string(luma) + ", threshold " + std::to_string(threshold));
                }
            }
        }
    }
}

TEST(Kernels, PackedBytesOfEveryLength)
{
    Startup_form startup;
    const std::vector<Form> forms = forms_to_check();
    Differences diff;
    std::mt19937 rng(1);
    std::vector<U32> lengths = row_widths();
    for (const Form &form : forms) {
        use_vector_kernels(form.vector);
        for (int depth : Depths) {
            const Depth_rules &rules = depth_rules(depth);
            const std::size_t ppb = static_cast<std::size_t>(rules.pixels_per_byte);
            for (int lsb = 0; lsb < 2; lsb++)
            for (U32 n : lengths) {
                for (int pass = 0; pass < 3; pass++) {
                    Tail_row<U32> levels(n * ppb, static_cast<std::size_t>(pass));
                    for (std::size_t i = 0; i < n * ppb; i++)
                        levels.data()[i] = random_level(rng, rules);
                    std::vector<U8> want(n + Guard_items, Guard_byte);
                    for (U32 j = 0; j < n; j++)
                        want[j] = reference_byte(levels.data() + j * ppb, rules.pixels_per_byte, rules, lsb);
                    std::vector<U8> got(n + Guard_items, Guard_byte);
                    pack_bytes(levels.data(), got.data(), n, rules, lsb);
                    diff.check(got, want,
                               std::string(form.name) + ", depth " + std::to_string(depth) + ", " +
                                   std::to_string(n) + " bytes, pass " + std::to_string(pass) + (lsb ? ", lsb" : ""));
                }
            }
        }
    }
}

// A row into its page's bytes: every depth with pages, every field of the
// byte, first row or added to bytes already there, every length, levels
// above the mask among them.
TEST(Kernels, PageRowsOfEveryLengthAndField)
{
    Startup_form startup;
    const std::vector<Form> forms = forms_to_check();
    Differences diff;
    std::mt19937 rng(9);
    std::vector<U32> lengths = row_widths();
    for (const Form &form : forms) {
        use_vector_kernels(form.vector);
        for (int depth : {1, 2, 4}) {
            const Depth_rules &rules = depth_rules(depth);
            for (U32 n : lengths) {
                for (int i = 0; i < rules.pixels_per_byte; i++) {
                    for (int first = 0; first < 2; first++) {
                        const int shift = i * depth;
                        Tail_row<U32> levels(n, static_cast<std::size_t>(i % 3));
                        std::vector<U8> got(n + Guard_items, Guard_byte);
                        for (U32 x = 0; x < n; x++) {
                            levels.data()[x] = x % 7 == 3 ? rules.mask + 1 + rng() % 1000 : random_level(rng, rules);
                            got[x] = static_cast<U8>(rng());
                        }
                        std::vector<U8> want = got;
                        for (U32 x = 0; x < n; x++) {
                            const U32 level = levels.data()[x] > rules.mask ? rules.mask : levels.data()[x];
                            want[x] = static_cast<U8>((first ? 0 : want[x]) | level << shift);
                        }
                        pack_page_row(levels.data(), got.data(), n, rules, shift, first);
                        diff.check(got, want,
                                   std::string(form.name) + ", depth " + std::to_string(depth) + ", " +
                                       std::to_string(n) + " columns, field " + std::to_string(i) +
                                       (first ? ", first row" : ""));
                    }
                }
            }
        }
    }
}

// The partial byte at a row's end has a plain form alone: every level of
// the depth and the first few above its mask in every place, beside random
// levels.
TEST(Kernels, RowEndBytesFromTheirMostSignificantBits)
{
    Differences diff;
    std::mt19937 rng(2);
    for (int depth : Depths) {
        const Depth_rules &rules = depth_rules(depth);
        std::vector<U32> values;
        for (U32 v = 0; v <= rules.mask + 2; v++)
            values.push_back(v);
        for (U32 v : {255u, 256u, 65536u, 0x7FFFFFFFu})
            values.push_back(v);
        for (int lsb = 0; lsb < 2; lsb++)
        for (int n = 1; n <= rules.pixels_per_byte; n++) {
            for (int at = 0; at < n; at++) {
                for (U32 v : values) {
                    Tail_row<U32> levels(static_cast<std::size_t>(n), 0);
                    for (int i = 0; i < n; i++)
                        levels.data()[i] = i == at ? v : random_level(rng, rules);
                    const std::vector<int> got = {pack_byte(levels.data(), n, rules, lsb)};
                    const std::vector<int> want = {reference_byte(levels.data(), n, rules, lsb)};
                    diff.check(got, want,
                               "depth " + std::to_string(depth) + ", " + std::to_string(n) + " levels, " +
                                   std::to_string(v) + " at " + std::to_string(at) + (lsb ? ", lsb" : ""));
                }
            }
        }
        const std::vector<int> none = {pack_byte(nullptr, 0, rules, 0)};
        diff.check(none, std::vector<int>{0}, "depth " + std::to_string(depth) + ", no levels");
    }
}

TEST(Kernels, HexLinesOfEveryByteInEveryPlace)
{
    Startup_form startup;
    const std::vector<Form> forms = forms_to_check();
    Differences diff;
    std::mt19937 rng(16);
    for (const Form &form : forms) {
        use_vector_kernels(form.vector);
        // Line k holds k, k + 1, ... k + 7 (mod 256): every value in every
        // place; then random lines.
        for (int line = 0; line < 256 + 512; line++) {
            Tail_row<U8> bytes(Hex_line_items, 0);
            for (int k = 0; k < Hex_line_items; k++)
                bytes.data()[k] = static_cast<U8>(line < 256 ? line + k : static_cast<int>(rng()));
            std::string want = "\t";
            for (int k = 0; k < Hex_line_items; k++)
                want += reference_item(bytes.data()[k]);
            want += "\n";
            want.append(Guard_items, Guard_char);
            std::string got(Hex_line_len + Guard_items, Guard_char);
            hex_line(&got[0], bytes.data());
            diff.check(got, want, std::string(form.name) + ", line " + std::to_string(line));
        }
    }
}

// ---------------------------------------------------------------- the stages

// The run's settings and the raster as they were, after a test of a stage.
struct Stage_settings {
    Stage_settings() = default;
    Stage_settings(const Stage_settings &) = delete;
    Stage_settings &operator=(const Stage_settings &) = delete;
    ~Stage_settings()
    {
        Dither_method = DITHER_NONE;
        Gray_method = GRAY_AVERAGE;
        Threshold = Default_threshold;
        Invert_colors = 0;
        restore_raster_layout();
    }
};

// A band of `count` rows from row `first` of an image `width` wide, as the
// run lays it out.
void set_band(U32 width, U32 first, U32 count)
{
    Bmp_width = width;
    Bmp_height = first + count;
    begin_band(first, count);
}

// The band packed as the format has it: normal order top row first, bytes
// left to right, a partial group last from the top bits; LCD order bottom
// row first, the full groups of columns W mod P on right to left, then the
// partial group of columns 0 .. W mod P - 1.
std::vector<U8> reference_band(const Depth_rules &rules, int lcd_order)
{
    const U32 ppb = static_cast<U32>(rules.pixels_per_byte);
    const U32 full = Bmp_width / ppb, rest = Bmp_width % ppb;
    std::vector<U8> bytes;
    for (U32 k = 0; k < Band_count; k++) {
        const U32 *row = Bmp_data[lcd_order ? Band_first + Band_count - 1 - k : Band_first + k];
        if (!lcd_order) {
            for (U32 j = 0; j < full; j++)
                bytes.push_back(reference_byte(row + j * ppb, rules.pixels_per_byte, rules));
            if (rest)
                bytes.push_back(reference_byte(row + full * ppb, static_cast<int>(rest), rules));
            continue;
        }
        for (U32 j = full; j-- > 0;)
            bytes.push_back(reference_byte(row + rest + j * ppb, rules.pixels_per_byte, rules));
        if (rest)
            bytes.push_back(reference_byte(row, static_cast<int>(rest), rules));
    }
    return bytes;
}

TEST(KernelStages, PackedBandsInBothOrders)
{
    Startup_form startup;
    const std::vector<Form> forms = forms_to_check();
    Stage_settings settings;
    Differences diff;
    std::mt19937 rng(4);
    std::vector<U32> widths = row_widths();
    for (int depth : Depths) {
        const Depth_rules &rules = depth_rules(depth);
        for (U32 width : widths) {
            set_band(width, 2, 3);
            for (U32 k = 0; k < Band_count; k++)
                for (U32 col = 0; col < width; col++)
                    Bmp_data[Band_first + k][col] = random_level(rng, rules);
            for (int lcd_order = 0; lcd_order < 2; lcd_order++) {
                std::vector<U8> want = reference_band(rules, lcd_order);
                want.resize(want.size() + Guard_items, Guard_byte);
                for (const Form &form : forms) {
                    use_vector_kernels(form.vector);
                    std::vector<U8> got(std::size_t{Band_count} * bytes_per_row(depth) + Guard_items, Guard_byte);
                    EXPECT_EQ(pack_band(depth, lcd_order, got.data()), 1);
                    diff.check(got, want,
                               std::string(form.name) + ", depth " + std::to_string(depth) + ", width " +
                                   std::to_string(width) + (lcd_order ? ", LCD order" : ", normal order"));
                }
            }
        }
    }
}

TEST(KernelStages, GrayBandsAloneAndOrdered)
{
    Startup_form startup;
    const std::vector<Form> forms = forms_to_check();
    Stage_settings settings;
    Differences diff;
    std::mt19937 rng(32);
    std::vector<U32> widths = row_widths();
    constexpr U32 Rows = 9;  // from any first row, every phase of the pattern
    for (DITHER method : {DITHER_NONE, DITHER_BAYER}) {
        for (int depth : Depths) {
            const Depth_rules &rules = depth_rules(depth);
            std::vector<std::vector<int>> phases;
            for (int phase = 0; phase < 8; phase++)
                phases.push_back(bayer_offsets(phase, rules));
            for (U32 width : widths) {
                const U32 first = rng() % 8;
                const Gray_rule &rule = Gray_rules[rng() % 3];
                Dither_method = method;
                Gray_method = rule.gray;
                Bmp_red_shift = rule.red_shift;
                Threshold = static_cast<int>(random_threshold(rng));
                Invert_colors = static_cast<int>(rng() % 2);
                const U32 invert = Invert_colors ? rules.mask : 0;
                std::vector<U32> words(std::size_t{Rows} * width);
                for (U32 &w : words)
                    w = random_color(rng, static_cast<U32>(Threshold));
                std::vector<U32> want;
                for (U32 k = 0; k < Rows; k++) {
                    const std::vector<int> &offsets = phases[(first + k) % 8];
                    for (U32 col = 0; col < width; col++)
                        want.push_back(reference_level(words[k * width + col],
                                                       method == DITHER_BAYER ? &offsets[col] : nullptr, rules,
                                                       static_cast<U32>(Threshold), rule) ^
                                       invert);
                }
                want.resize(want.size() + Guard_items, Guard_word);
                for (const Form &form : forms) {
                    use_vector_kernels(form.vector);
                    set_band(width, first, Rows);
                    // The band's rows lie one after another: the words past
                    // its last row are the guard.
                    U32 *band = Bmp_data[first];
                    std::copy(words.begin(), words.end(), band);
                    std::fill(band + words.size(), band + words.size() + Guard_items, Guard_word);
                    begin_gray(depth);
                    EXPECT_EQ(convert_colors(depth), 1);
                    diff.check(std::vector<U32>(band, band + want.size()), want,
                               std::string(form.name) + (method == DITHER_BAYER ? ", ordered" : ", alone") +
                                   ", " + rule.name + ", depth " + std::to_string(depth) + ", width " +
                                   std::to_string(width) +
                                   ", from row " + std::to_string(first) + ", threshold " +
                                   std::to_string(Threshold) + ", invert " + std::to_string(Invert_colors));
                    restore_raster_layout();
                }
            }
        }
    }
}

// The C text of a run of bytes after `lead` items already on the line:
// whole lines go through the line kernel, the rest item by item.
TEST(KernelStages, ByteArrayTextOfEveryLength)
{
    Startup_form startup;
    const std::vector<Form> forms = forms_to_check();
    Differences diff;
    std::mt19937 rng(50);
    std::vector<U32> lengths = row_widths();
    for (U32 n : {0u, 4095u, 4096u, 5000u})
        lengths.push_back(n);
    for (U32 n : lengths) {
        for (int lead = 0; lead < Hex_line_items; lead++) {
            std::vector<U8> all(static_cast<std::size_t>(lead) + n);
            for (U8 &b : all)
                b = static_cast<U8>(rng());
            std::string want;
            for (std::size_t i = 0; i < all.size(); i++) {
                if (i % Hex_line_items == 0)
                    want += "\t";
                want += reference_item(all[i]);
                if (i % Hex_line_items == Hex_line_items - 1)
                    want += "\n";
            }
            if (all.size() % Hex_line_items != 0)
                want += "\n";
            for (const Form &form : forms) {
                use_vector_kernels(form.vector);
                std::FILE *fh = std::tmpfile();
                ASSERT_NE(fh, nullptr);
                Tail_row<U8> run(n, 0);
                std::copy(all.begin() + lead, all.end(), run.data());
                init_bytearray_out();
                for (int i = 0; i < lead; i++)
                    out_bytearray_byte(fh, all[static_cast<std::size_t>(i)]);
                out_bytearray_bytes(fh, run.data(), n);
                flush_bytearray_line(fh);
                const std::string got = stream_text(fh);
                std::fclose(fh);
                diff.check(got, want,
                           std::string(form.name) + ", " + std::to_string(lead) + " items, then " +
                               std::to_string(n) + " bytes");
            }
        }
    }
}

}  // namespace
