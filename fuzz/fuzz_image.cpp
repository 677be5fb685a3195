// Fuzz target over the whole per-image pipeline: header (every layout),
// the size limits, pixel decoding of every depth, compression and row
// order, alpha, gray conversion by either rule at every depth with every
// dithering method and threshold, each packer in C and binary form,
// identifiers (as typed, -basename, -stem, -prefix), messages with and
// without their file's name, and the header's declarations and prefixed
// tables, with or without an attribute on the bits arrays, the picture
// turned and mirrored (-rotate, -flip), the X BitMap text (-to_xbm), and
// LVGL descriptors of either version and kind (-lvgl, -lvgl_alpha).  The
// input's last two bytes choose the options (the third from last a
// threshold, the fourth from last the gray rule and the layout, the fifth
// from last the turn, -to_xbm and -lvgl), so
// every BMP file is a seed as it stands.  A PNG input goes the
// same way through the PNG reader (its option bytes follow the end chunk).
// Built with libFuzzer, as graypack_fuzzer over BMP inputs and as
// graypack_png_fuzzer (GRAYPACK_FUZZ_PNG) over PNG inputs with the mutator
// and feedback of png_mutator.cpp, or as a replay program (GRAYPACK_REPLAY)
// that runs the files named on its command line, of either kind.
#include "graypack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Decoding is bounded to this many pixels so that executions stay fast
// (8192 x 32 is still decoded); a file over the size limits goes on, to be
// refused by them.
constexpr std::uint64_t Fuzz_max_pixels = 256 * 1024;

constexpr std::uint8_t Png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

#if GRAYPACK_FUZZ_PNG
// png_mutator.cpp: what a PNG input's run met, as coverage.
void fuzz_png_feedback(const std::uint8_t *data, std::size_t size, const char *stop_message);
#endif

static U32 le16(const std::uint8_t *p)
{
    return U32{p[0]} | U32{p[1]} << 8;
}

static U32 le32(const std::uint8_t *p)
{
    return le16(p) | le16(p + 2) << 16;
}

static U32 be32(const std::uint8_t *p)
{
    return U32{p[0]} << 24 | U32{p[1]} << 16 | U32{p[2]} << 8 | p[3];
}

// Whether the image the header describes is within the limits but larger
// than the fuzzer should decode: the core header has 16-bit sizes, and a
// negative height is a top-down image of that many rows.  quarter: the
// picture is turned a quarter, so that the limits hold for it the other way
// round.  A PNG file's
// sizes are the first fields of its first chunk, the header, big-endian.
static bool too_slow(const std::uint8_t *data, std::size_t size, bool png, bool quarter)
{
    if (size < (png ? 24u : 26u))
        return false;
    U32 width, height;
    if (png) {
        width = be32(data + 16);
        height = be32(data + 20);
    } else if (le32(data + 14) == 12) {
        width = le16(data + 18);
        height = le16(data + 20);
    } else {
        width = le32(data + 18);
        height = le32(data + 22);
        if (static_cast<std::int32_t>(height) < 0)
            height = 0u - height;
    }
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (quarter) {
        const U32 t = width;
        width = height;
        height = t;
    }
    return pixels > Fuzz_max_pixels && width <= static_cast<U32>(Bmp_max_width) &&
           height <= static_cast<U32>(Bmp_max_height) && pixels <= static_cast<std::uint64_t>(Bmp_max_pixels);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static std::FILE *sink = std::fopen("/dev/null", "wb");
    if (size == 0 || size > (1u << 22))
        return 0;
    const bool png = size >= sizeof Png_signature && std::memcmp(data, Png_signature, sizeof Png_signature) == 0;
    // The fifth byte from the end: -rotate, -flip and -to_xbm.
    const std::uint8_t turn = size >= 5 ? data[size - 5] : 0;
    const int rotations[] = {0, 90, 180, 270};
    Rotation = rotations[turn & 3];
    if (too_slow(data, size, png, Rotation == 90 || Rotation == 270))
        return 0;

    const std::uint8_t options = data[size - 1];
    int lcd_order = options & 1;
    Invert_colors = (options >> 1) & 1;
    Output_format = (options >> 2) & 1 ? OUTFMT_BIN : OUTFMT_C_SRC;
    Want_image_struct = (options >> 3) & 1;
    Alpha_in_fourth_byte = (options >> 4) & 1;
    Use_file_colors = (options >> 5) & 1;
    Background_color = (options >> 6) & 1 ? 0x00204080 : Default_background;
    const std::uint8_t output = size >= 2 ? data[size - 2] : 0;
    const int depths[] = {0, 1, 2, 4};
    Output_depth = depths[output & 3];
    Dither_method = static_cast<DITHER>((output >> 2) & 3);
    Threshold = (output >> 4) & 1 && size >= 3 ? data[size - 3] : Default_threshold;
    Header_out = (output >> 5) & 1 ? sink : nullptr;
    Id_basename = (output >> 6) & 1;
    Id_prefix = (output >> 7) & 1 ? "p_" : "";
    Table_prefix = Id_prefix;
    Id_stem = (options >> 7) & 1;
    Named_errors = Id_stem ^ Id_basename;
    // The fourth byte from the end: -gray, -depth 8, -layout, -bitorder,
    // -align and -attribute.  The combinations the option checks refuse
    // (pages at depth 8 or in LCD order) stay rows.
    const std::uint8_t layout = size >= 4 ? data[size - 4] : 0;
    Gray_method = layout & 1 ? GRAY_LUMA : GRAY_AVERAGE;
    if ((layout >> 1) & 1)
        Output_depth = 8;
    const int pages = (layout >> 2) & 1 && Output_depth != 8 && !lcd_order;
    const int lsb_first = (layout >> 3) & 1 ? (layout >> 4) & 1 : pages;
    Layout_row = static_cast<int>(&layout_rules(pages, lsb_first) - Layout_table);
    Align_bytes = Align_values[(layout >> 5) & 3];
    Bits_attribute = (layout >> 7) & 1 ? "__attribute__((section(\".rodata.icons\")))" : "";
    Flip_h = (turn >> 2) & 1;
    Flip_v = (turn >> 3) & 1;
    // Bit 4: -to_xbm, with what the option checks make of a run of it: depth
    // 1, rows with the first pixel in the least significant bit, no padding,
    // normal order, no IMAGE definition, header or attribute.
    if ((turn >> 4) & 1) {
        Output_format = OUTFMT_XBM;
        Output_depth = 1;
        Layout_row = static_cast<int>(&layout_rules(0, 1) - Layout_table);
        Align_bytes = 1;
        lcd_order = 0;
        Want_image_struct = 0;
        Header_out = nullptr;
        Bits_attribute = "";
    }
    // Bits 5-7 of the fifth byte from the end: -lvgl 8 or 9 and
    // -lvgl_alpha, with what the option checks ask of them: C output, no
    // IMAGE definitions, rows with the first pixel in the top bits, no LCD
    // order, and for version 8 no padding.  Not with -to_xbm, which the
    // checks refuse them with.
    const int lvgl_versions[] = {0, 8, 9, 9};
    Lvgl_version = (turn >> 4) & 1 ? 0 : lvgl_versions[(turn >> 5) & 3];
    Lvgl_alpha = Lvgl_version && (turn >> 7) & 1;
    if (Lvgl_version) {
        Output_format = OUTFMT_C_SRC;
        Want_image_struct = 0;
        Layout_row = 0;
        lcd_order = 0;
        if (!lvgl_version_rules(Lvgl_version).has_stride)
            Align_bytes = 1;
    }
    std::strcpy(Bmp_filename, png ? "fuzz.png" : "fuzz.bmp");

    // An identifier from a name made of the input's bytes before the option
    // bytes, and the duplicate check between it and the same name in another
    // directory.
    char name[24] = "dir\\";
    std::size_t n = 4;
    for (std::size_t k = size > 19 ? size - 19 : 0; k + 2 < size && n + 1 < sizeof name; k++)
        name[n++] = data[k] ? static_cast<char>(data[k]) : '.';
    name[n] = '\0';
    char other[sizeof name + 4] = "sub/";
    std::strcat(other, name);
    char *names[] = {name, other};
    char bmp_id[Bmp_id_size];
    gen_bmp_id(name, bmp_id);
    if (identifier_length(name) > static_cast<std::size_t>(Bmp_id_size - 1) ||
        find_duplicate_identifier(2, names) != (Id_basename || Id_stem ? 1 : -1))
        __builtin_trap();
    if (Header_out)
        output_header_start(Header_out, "fuzz/out.h");

    // fmemopen wants a writable buffer even for reading.
    static std::uint8_t copy[1u << 22];
    std::memcpy(copy, data, size);
    std::FILE *fh = fmemopen(copy, size, "rb");
    if (!fh)
        return 0;
    // A stop ends this input only; its message matters only to the PNG
    // target's feedback.
    const int stopped = convert_image_caught(fh, sink, bmp_id, lcd_order);
    std::fclose(fh);
#if GRAYPACK_FUZZ_PNG
    if (png)
        fuzz_png_feedback(data, size, stopped ? Stop_message : nullptr);
#else
    (void)stopped;
#endif
    if (Header_out) {
        output_header_tables(Header_out, 1);
        output_header_end(Header_out);
        Header_out = nullptr;
    }
    return 0;
}

#ifdef GRAYPACK_REPLAY
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

static int replay_file(const std::string &name)
{
    static std::uint8_t buf[1u << 22];
    std::FILE *f = std::fopen(name.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", name.c_str());
        return 0;
    }
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    LLVMFuzzerTestOneInput(buf, n);
    return 1;
}

// Runs every file named on the command line, and every file in each
// directory named, through the target once.
int main(int argc, char **argv)
{
    int count = 0;
    for (int i = 1; i < argc; i++) {
        std::error_code ec;
        if (std::filesystem::is_directory(argv[i], ec)) {
            for (const auto &entry : std::filesystem::directory_iterator(argv[i])) {
                if (!replay_file(entry.path().string()))
                    return 1;
                count++;
            }
        } else {
            if (!replay_file(argv[i]))
                return 1;
            count++;
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
#endif
