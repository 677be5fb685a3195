// Command-line driver: parses the options, checks them, opens the output and
// carries every input file, in command-line order, through one band loop:
// the reader fills a band of rows, the gray stage converts it, the packer
// packs it and the writer writes it.  An input format is a reader file of
// its own (bmp_reader, png_reader), called from the read stage here.
#include "graypack.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// The input's stream buffer, so that no stream allocates one.
static char In_buf[1 << 16];

// The run's options, set from the command line.
OUTFMT Output_format = OUTFMT_C_SRC;
int Want_image_struct;
int Invert_colors;
int Output_depth;
int Threshold = Default_threshold;
DITHER Dither_method = DITHER_NONE;
GRAY Gray_method = GRAY_AVERAGE;
int Id_basename;
int Id_stem;
const char *Id_prefix = "";
const char *Table_prefix = "";
int Alpha_in_fourth_byte;
int Use_file_colors;
U32 Background_color = Default_background;
int Named_errors;
int Layout_row;
U32 Align_bytes = 1;
const char *Bits_attribute = "";
int Lvgl_version;
int Lvgl_alpha;
int Rotation;
int Flip_h;
int Flip_v;

char Stop_message[Stop_message_size];

// Every option as a run without any starts.
void reset_options()
{
    Output_format = OUTFMT_C_SRC;
    Want_image_struct = 0;
    Invert_colors = 0;
    Output_depth = 0;
    Threshold = Default_threshold;
    Dither_method = DITHER_NONE;
    Gray_method = GRAY_AVERAGE;
    Id_basename = 0;
    Id_stem = 0;
    Id_prefix = "";
    Table_prefix = "";
    Header_out = nullptr;
    Alpha_in_fourth_byte = 0;
    Use_file_colors = 0;
    Background_color = Default_background;
    Named_errors = 0;
    Layout_row = 0;
    Align_bytes = 1;
    Bits_attribute = "";
    Lvgl_version = 0;
    Lvgl_alpha = 0;
    Rotation = 0;
    Flip_h = 0;
    Flip_v = 0;
}

// Set while convert_image_caught runs: where a stop returns to.
static std::jmp_buf *Stop_point;

// The input file that messages are about, while the run checks or converts
// one: with -named_errors each line of such a message starts with its name.
static const char *Message_file;

// A message as the run gives it, into a buffer of the given size: with
// -named_errors and a file in work, its name and ": " before every line.
// Returns the length it would have, or -1 where it cannot be put together.
static int compose_message(char *out, std::size_t size, bool named, const char *fmt, va_list ap)
{
    if (!named || !Named_errors || !Message_file)
        return std::vsnprintf(out, size, fmt, ap);
    static char text[Stop_message_size];
    int whole = std::vsnprintf(text, sizeof text, fmt, ap);
    if (whole < 0 || static_cast<std::size_t>(whole) >= sizeof text)
        return -1;
    std::size_t len = 0;
    for (const char *line = text; *line;) {
        const char *end = std::strchr(line, '\n');
        int n = end ? static_cast<int>(end - line + 1) : static_cast<int>(std::strlen(line));
        int put = std::snprintf(out + len, len < size ? size - len : 0, "%s: %.*s", Message_file, n, line);
        if (put < 0)
            return -1;
        len += static_cast<std::size_t>(put);
        line += n;
    }
    return static_cast<int>(len);
}

// A message on standard error.  One longer than any message about a file
// (an option's value may be any length) is written as it comes.
static void put_message(bool named, const char *fmt, va_list ap)
{
    static char text[2 * Stop_message_size];
    va_list again;
    va_copy(again, ap);
    int n = compose_message(text, sizeof text, named, fmt, ap);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof text) {
        std::fputs(text, stderr);
    } else {
        if (named && Named_errors && Message_file)
            std::fprintf(stderr, "%s: ", Message_file);
        std::vfprintf(stderr, fmt, again);
    }
    va_end(again);
}

// A message that stops the run with status 1: written to standard error, or
// kept in Stop_message for the caller of convert_image_caught.
[[noreturn]] static void stop_run(bool named, const char *fmt, va_list ap)
{
    release_png_reader();
    release_block();
    if (Stop_point) {
        compose_message(Stop_message, sizeof Stop_message, named, fmt, ap);
        std::longjmp(*Stop_point, 1);
    }
    put_message(named, fmt, ap);
    discard_outputs();
    std::exit(1);  // a normal exit, so output written in place so far is flushed
}

void fatal(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    stop_run(true, fmt, ap);
}

void fatal_unnamed(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    stop_run(false, fmt, ap);
}

void report(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    put_message(true, fmt, ap);
    va_end(ap);
}

// A write that failed: the run fails, whichever file is in work.
void write_failed()
{
    fatal_unnamed("Error writing output!\n");
}

// A stage returned 0: close its input and stop with the driver's message.
// A caller that catches the stop owns the input and closes it itself.
[[noreturn]] static void stop_stage(std::FILE *fh_in, const char *msg)
{
    if (!Stop_point)
        std::fclose(fh_in);
    fatal("%s", msg);
}

// The target depth of the current image: -depth, else 1 for 1-bit files.
static int target_depth()
{
    return Output_depth ? Output_depth : Bmp_bpp == 1 ? 1 : 4;
}

// The writer stage: what comes before an image's packed rows, the rows, and
// what follows them, in the output form of the run.
static void write_image_start(std::FILE *fh_out, const char *bmp_id, int target_bpp)
{
    if (Output_format == OUTFMT_C_SRC)
        output_c_image_start(fh_out, bmp_id, target_bpp);
    else if (Output_format == OUTFMT_XBM)
        output_xbm_start(fh_out, bmp_id);
    else
        output_bin_header(fh_out, target_bpp);
}

static void write_rows(std::FILE *fh_out, const U8 *bytes, std::size_t n)
{
    if (Output_format == OUTFMT_C_SRC)
        out_bytearray_bytes(fh_out, bytes, n);
    else if (Output_format == OUTFMT_XBM)
        output_xbm_bytes(fh_out, bytes, n);
    else
        output_bin_bytes(fh_out, bytes, n);
}

static void write_image_end(std::FILE *fh_out, const char *bmp_id, int target_bpp)
{
    if (Output_format == OUTFMT_C_SRC)
        output_c_image_end(fh_out, bmp_id, target_bpp);
    else if (Output_format == OUTFMT_XBM)
        output_xbm_end(fh_out);
}

// The reader stage: the band in work, from a BMP or a PNG file.
static void read_band(std::FILE *fh_in, int png)
{
    if (png)
        read_png_data();
    else if (!read_bmp_data(fh_in))
        stop_stage(fh_in, "Error reading bmp data!\n");
}

// One image from an open input to the output, band by band: header, then
// for each band its pixels, gray levels and packed rows.  The bands of an
// image that fits one band, of a run-length file, of an interlaced PNG file,
// of a picture that -rotate turns a quarter or that is mirrored top to
// bottom where the reader cannot give the rows the other way up (turned as
// a whole once read, after which the band is the result, of the result's
// size) and of every
// image in a diagnostic build (whose dump shows the whole raster) are the
// whole image.
//
// The packed rows of a band are written as soon as it is packed where the
// reader knows the file holds every row: an uncompressed BMP file whose size
// was checked, read in the order the output needs (LCD order from the
// bottom).  Else they are kept until the last band is in, so that a short
// or damaged file stops the run before any of its output; so are they where
// error diffusion, which walks the image from the top, meets LCD order.
// Pages are written as they are complete; one that two bands share waits for
// the second.  A diagnostic build's dump shows the converted raster instead,
// and stops.
static void convert_stages(std::FILE *fh_in, std::FILE *fh_out, const char *bmp_id, int lcd_order)
{
    const int png = is_png(fh_in);
    U32 band;
    if (png) {
        open_png(fh_in);
        band = png_band_rows();
    } else {
        if (!read_bmp_header(fh_in))
            stop_stage(fh_in, "Error reading bmp header!\n");
        plan_bmp_data(fh_in);
        band = bmp_band_rows(fh_in);
    }
    // Turned whole, or a band at a time: mirrored left to right in the band,
    // top to bottom by the reader.
    // A quarter turn of a picture read band by band is put together band by
    // band, and then converted as one band.
    const bool scatter = scatters_bands(band);
    const bool turned = turns_whole(!png && bmp_rows_either_way());
    if (turned && !scatter)
        band = Bmp_height;
    Bmp_mirror_rows = !turned && mirrors_rows();
    const int target_bpp = target_depth();
    const U32 height = Bmp_height;  // rows as read
    const Depth_rules &rules = depth_rules(target_bpp);
    const Layout_rules &layout = Layout_table[Layout_row];
    const bool pages = layout.pages;
    const U32 page_rows = unit_rows(rules, layout);  // 1 for rows
    const bool keep = png || (lcd_order && diffuses_rows());
    const bool upwards = lcd_order && !keep;
    // Rows read; rows of the output packed; rows or pages written.
    U32 done = 0, packed = 0, written = 0;
    bool started = false;
    do {
        const U32 count = height - done < band ? height - done : band;
        const U32 first = upwards ? height - done - count : done;
        if (scatter)
            begin_scatter_band(first, count);
        else
            begin_band(first, count);
        read_band(fh_in, png);
        if (scatter) {
            scatter_band();
            if (done + count < height) {
                done += count;
                continue;
            }
            end_scatter();
        } else if (turned) {
            orient_picture();
        } else {
            mirror_band();
        }
        // From here on the stages see the picture's output size; the first
        // band converted starts the gray stage.
        if (packed == 0)
            begin_gray(target_bpp);
        if (!convert_colors(target_bpp))
            stop_stage(fh_in, "Error converting colors!\n");
        if (Bmp_debug_dump) {
            debug_bmp_dump();
            fatal("dither min %d, max %d\nDone dumping\n", min_dither, max_dither);
        }
        // Kept rows go where the whole image's output puts them; so do kept
        // pages.  Pages not kept start from the page the band's first row is
        // in, the one the last band left unfinished at the buffer's start.
        const std::size_t row_bytes = bytes_per_row(target_bpp);
        const U32 at = !keep ? 0
                       : pages ? Band_first / page_rows
                       : lcd_order ? Bmp_height - Band_first - Band_count
                                   : Band_first;
        if (!pack_band(target_bpp, lcd_order, Packed_rows + at * row_bytes))
            stop_stage(fh_in, "Error during image output!\n");
        done += count;
        packed += Band_count;
        if (keep && done < height)
            continue;
        if (!started)
            write_image_start(fh_out, bmp_id, target_bpp);
        started = true;
        // Rows or pages complete so far (a page is complete with its last row).
        const U32 units_done = !pages ? packed
                               : packed == Bmp_height ? unit_count(rules, layout, Bmp_height)
                                                      : packed / page_rows;
        write_rows(fh_out, Packed_rows, (units_done - written) * row_bytes);
        if (pages && !keep && packed < Bmp_height && packed % page_rows != 0)
            std::memmove(Packed_rows, Packed_rows + (units_done - written) * row_bytes, row_bytes);
        written = units_done;
    } while (done < height);
    write_image_end(fh_out, bmp_id, target_bpp);
}

void convert_image(std::FILE *fh_in, std::FILE *fh_out, const char *bmp_id, int lcd_order)
{
    convert_stages(fh_in, fh_out, bmp_id, lcd_order);
    restore_raster_layout();
}

int convert_image_caught(std::FILE *fh_in, std::FILE *fh_out, const char *bmp_id, int lcd_order)
{
    // The stages hold no objects with destructors, so the jump back leaves
    // nothing to unwind.
    std::jmp_buf here;
    Stop_point = &here;
    Stop_message[0] = '\0';
    Message_file = Bmp_filename;
    if (setjmp(here) != 0) {
        Stop_point = nullptr;
        Message_file = nullptr;
        restore_raster_layout();
        return 1;
    }
    convert_image(fh_in, fh_out, bmp_id, lcd_order);
    Stop_point = nullptr;
    Message_file = nullptr;
    return 0;
}

// Whether the identifiers follow -basename, -stem or -prefix, and are
// checked before the run writes anything.
static bool identifiers_checked() { return Id_basename || Id_stem || Id_prefix[0] != '\0'; }

static void convert_file(std::FILE *fh_out, const char *fname, int lcd_order)
{
    // As typed, the identifier has a character for every byte of the name;
    // otherwise it was checked before the run and the name needs only room.
    std::size_t longest = static_cast<std::size_t>(identifiers_checked() ? Bmp_filename_size : Bmp_id_size) - 1;
    Message_file = fname;
    if (std::strlen(fname) > longest)
        fatal("File name too long: %s\n", fname);
    std::strcpy(Bmp_filename, fname);

    std::FILE *fh_in = std::fopen(fname, "rb");
    if (!fh_in)
        fatal("Cant open '%s'!\n", fname);
    std::setvbuf(fh_in, In_buf, _IOFBF, sizeof In_buf);

    char bmp_id[Bmp_id_size];
    gen_bmp_id(fname, bmp_id);
    convert_image(fh_in, fh_out, bmp_id, lcd_order);
    std::fclose(fh_in);
    Message_file = nullptr;
}

// The word after the option at argv[*i], whatever it looks like; the option
// as the last word stops the run.
static const char *option_value(int argc, char **argv, int *i)
{
    if (*i + 1 >= argc)
        fatal("%s needs argument!\n", argv[*i]);
    return argv[++*i];
}

// RRGGBB: six hex digits, either case.
static U32 parse_colour(const char *text)
{
    U32 colour = 0;
    int n = 0;
    for (; text[n]; n++) {
        char c = text[n];
        int digit = c >= '0' && c <= '9' ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0 || n >= 6)
            fatal("Bad colour: %s\n", text);
        colour = colour << 4 | static_cast<U32>(digit);
    }
    if (n != 6)
        fatal("Bad colour: %s\n", text);
    return colour;
}

// -depth: 1, 2, 4 or 8.
static int parse_depth(const char *text)
{
    for (const Depth_rules &rules : Depth_table) {
        if (text[0] == '0' + rules.depth && text[1] == '\0')
            return rules.depth;
    }
    fatal("Bad depth: %s\n", text);
}

// -rotate: 0, 90, 180 or 270, degrees clockwise.
static int parse_rotation(const char *text)
{
    static const struct {
        const char *word;
        int degrees;
    } turns[] = {{"0", 0}, {"90", 90}, {"180", 180}, {"270", 270}};
    for (const auto &t : turns) {
        if (std::strcmp(text, t.word) == 0)
            return t.degrees;
    }
    fatal("Bad rotation: %s\n", text);
}

// -flip: h (left to right) or v (top to bottom); each may be given, and
// giving one again changes nothing.
static void parse_flip(const char *text)
{
    if (std::strcmp(text, "h") == 0)
        Flip_h = 1;
    else if (std::strcmp(text, "v") == 0)
        Flip_v = 1;
    else
        fatal("Bad flip: %s\n", text);
}

// -threshold: one to three decimal digits, 0 to 255.
static int parse_threshold(const char *text)
{
    int value = 0, n = 0;
    for (; text[n] >= '0' && text[n] <= '9' && n < 4; n++)
        value = value * 10 + (text[n] - '0');
    if (n == 0 || n > 3 || text[n] != '\0' || value > 255)
        fatal("Bad threshold: %s\n", text);
    return value;
}

static DITHER parse_dither(const char *text)
{
    static const struct {
        const char *name;
        DITHER method;
    } methods[] = {{"none", DITHER_NONE}, {"floyd", DITHER_FLOYD}, {"atkinson", DITHER_ATKINSON}, {"bayer", DITHER_BAYER}};
    for (const auto &m : methods) {
        if (std::strcmp(text, m.name) == 0)
            return m.method;
    }
    fatal("Bad dither: %s\n", text);
}

static GRAY parse_gray(const char *text)
{
    static const struct {
        const char *name;
        GRAY rule;
    } rules[] = {{"average", GRAY_AVERAGE}, {"luma", GRAY_LUMA}};
    for (const auto &r : rules) {
        if (std::strcmp(text, r.name) == 0)
            return r.rule;
    }
    fatal("Bad gray: %s\n", text);
}

// -layout: rows or pages, as Layout_table names them.
static int parse_layout(const char *text)
{
    for (const Layout_rules &layout : Layout_table) {
        if (std::strcmp(text, layout.name) == 0)
            return layout.pages;
    }
    fatal("Bad layout: %s\n", text);
}

// -bitorder: msb or lsb, where the first pixel of a byte sits.
static int parse_bit_order(const char *text)
{
    if (std::strcmp(text, "msb") == 0)
        return 0;
    if (std::strcmp(text, "lsb") == 0)
        return 1;
    fatal("Bad bit order: %s\n", text);
}

// -align: 1, 2, 4 or 8 bytes.
static U32 parse_align(const char *text)
{
    for (U32 align : Align_values) {
        if (text[0] == static_cast<char>('0' + align) && text[1] == '\0')
            return align;
    }
    fatal("Bad alignment: %s\n", text);
}

// -lvgl: 8 or 9, a version of Lvgl_versions.
static int parse_lvgl_version(const char *text)
{
    for (const Lvgl_version_rules &v : Lvgl_versions) {
        if (text[0] == '0' + v.version && text[1] == '\0')
            return v.version;
    }
    fatal("Bad LVGL version: %s\n", text);
}

// -prefix: a letter or '_', then letters, digits and '_'.
static const char *parse_prefix(const char *text)
{
    for (int n = 0;; n++) {
        char c = text[n];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (c == '\0' && n > 0)
            return text;
        if (!letter && !(n > 0 && c >= '0' && c <= '9'))
            fatal("Bad prefix: %s\n", text);
    }
}

// -attribute: 1 to 99 printable ASCII characters, none of them ';', '{' or
// '}' and no comment opener or closer, so that the text stays inside the
// declaration it is put in.
static const char *parse_attribute(const char *text)
{
    std::size_t n = 0;
    for (; text[n] && n < Attribute_max; n++) {
        char c = text[n];
        char next = text[n + 1];
        if (c < ' ' || c > '~' || c == ';' || c == '{' || c == '}' || (c == '/' && (next == '*' || next == '/')) ||
            (c == '*' && next == '/'))
            fatal("Bad attribute: %s\n", text);
    }
    if (n == 0 || text[n] != '\0')
        fatal("Bad attribute: %s\n", text);
    return text;
}

// The options, in the order --help lists them.  The parser finds a word
// here; an option with a value takes the next word, whatever it looks like.
enum OPTION {
    OPT_TO_C, OPT_TO_BIN, OPT_TO_XBM, OPT_OUTFILE, OPT_HEADER, OPT_DEPTH, OPT_THRESHOLD, OPT_DITHER, OPT_GRAY,
    OPT_ROTATE, OPT_FLIP, OPT_LCDORDER, OPT_LAYOUT, OPT_BITORDER, OPT_ALIGN, OPT_INVERT, OPT_IMAGE_STRUCT, OPT_ARRAY,
    OPT_LVGL, OPT_LVGL_ALPHA,
    OPT_BASENAME, OPT_STEM, OPT_PREFIX, OPT_TABLE_PREFIX, OPT_ATTRIBUTE, OPT_ALPHA, OPT_BACKGROUND, OPT_FILE_COLORS,
    OPT_NAMED_ERRORS, OPT_ART_PALETTE,
    OPT_HELP, OPT_VERSION
};
struct Option_entry {
    const char *name;
    const char *value;  // what the value is, for --help; nullptr: none
    OPTION id;
    const char *help;
};
constexpr Option_entry Options[] = {
    {"-to_c", nullptr, OPT_TO_C, "C source (the default)"},
    {"-to_bin", nullptr, OPT_TO_BIN, "a binary image file instead: one image, no -array"},
    {"-to_xbm", nullptr, OPT_TO_XBM, "an X BitMap file instead: one image at depth 1, no -array"},
    {"-outfile", "FILE", OPT_OUTFILE, "write to FILE instead of standard output"},
    {"-header", "FILE", OPT_HEADER, "also write FILE, a C header declaring what the C source defines"},
    {"-depth", "1|2|4|8", OPT_DEPTH, "bits per pixel of every image (default 1 for 1-bit files, else 4)"},
    {"-threshold", "N", OPT_THRESHOLD, "at depth 1, averages from N (0-255, default 128) up are light"},
    {"-dither", "METHOD", OPT_DITHER, "none (the default), floyd, atkinson or bayer"},
    {"-gray", "average|luma", OPT_GRAY, "gray of a colour: the average of R, G, B (the default) or their luma"},
    {"-rotate", "0|90|180|270", OPT_ROTATE, "turn the picture clockwise by so many degrees, before -flip"},
    {"-flip", "h|v", OPT_FLIP, "mirror it left to right (h) or top to bottom (v); both may be given"},
    {"-lcdorder", nullptr, OPT_LCDORDER, "rows bottom first, bytes right to left, as the LCD takes them"},
    {"-layout", "rows|pages", OPT_LAYOUT, "rows (the default) or pages of 8 / depth rows, a byte per column"},
    {"-bitorder", "msb|lsb", OPT_BITORDER, "first pixel of a byte in its top or low bits (default msb, pages lsb)"},
    {"-align", "1|2|4|8", OPT_ALIGN, "pad each row or page with 0 bytes to a multiple of N bytes (default 1)"},
    {"-invert_colors", nullptr, OPT_INVERT, "invert every level"},
    {"-image_struct", nullptr, OPT_IMAGE_STRUCT, "an IMAGE definition per image instead of size constants"},
    {"-array", nullptr, OPT_ARRAY, "lookup tables over all images of the run"},
    {"-lvgl", "8|9", OPT_LVGL, "an LVGL image descriptor and map per image, for LVGL 8 or 9"},
    {"-lvgl_alpha", nullptr, OPT_LVGL_ALPHA, "with -lvgl: the alpha formats, each level an opacity"},
    {"-basename", nullptr, OPT_BASENAME, "identifiers from the file names without their directories"},
    {"-stem", nullptr, OPT_STEM, "identifiers from the file names without directories and last extension"},
    {"-prefix", "P", OPT_PREFIX, "put P in front of every identifier"},
    {"-table_prefix", "P", OPT_TABLE_PREFIX, "put P in front of Num_bitmaps and the names of the -array tables"},
    {"-attribute", "TEXT", OPT_ATTRIBUTE, "write TEXT after the ] of every bits array, in the C source and the header"},
    {"-alpha", nullptr, OPT_ALPHA, "the fourth byte of uncompressed 32-bit pixels is alpha; run-length gaps are transparent"},
    {"-background", "RRGGBB", OPT_BACKGROUND, "the colour alpha is laid over (default FFFFFF)"},
    {"-file_colors", nullptr, OPT_FILE_COLORS, "1-bit files without a colour count use their own colours"},
    {"-named_errors", nullptr, OPT_NAMED_ERRORS, "start every message about an input file with its name"},
    {"-art_palette", nullptr, OPT_ART_PALETTE, "obsolete: ignored, with a warning"},
    {"--help", nullptr, OPT_HELP, "show this help and exit"},
    {"-h", nullptr, OPT_HELP, "the same as --help"},
    {"--version", nullptr, OPT_VERSION, "show the version and exit"},
};

constexpr char Usage_line[] = "Usage: %s [-options] filename.bmp [...]\n";

[[noreturn]] static void show_help(const char *progname)
{
    set_binary_stdout();
    std::printf(Usage_line, progname);
    std::puts("Options:");
    for (const Option_entry &o : Options) {
        char word[32];
        std::snprintf(word, sizeof word, "%s%s%s", o.name, o.value ? " " : "", o.value ? o.value : "");
        std::printf("  %-20s %s\n", word, o.help);
    }
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

[[noreturn]] static void show_version()
{
    set_binary_stdout();
    std::printf("graypack %s\nPNG input: %s\n", GRAYPACK_VERSION, Png_input_built ? "yes" : "no");
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

static const Option_entry *find_option(const char *word)
{
    for (const Option_entry &o : Options) {
        if (std::strcmp(word, o.name) == 0)
            return &o;
    }
    return nullptr;
}

void run_graypack(int argc, char **argv)
{
    // Diagnostic builds trace to standard error itself, unbuffered, so that
    // traces and messages keep their order.
    debug_fp = nullptr;
    if (Bmp_debug_any)
        debug_fp = stderr;

    const char *progname = argc > 0 ? argv[0] : "graypack";
    int lcd_order = 0;
    int want_arrays = 0;
    int pages = 0;
    int lsb_first = -1;  // -1: the layout's own
    const char *fname_out = nullptr;
    const char *header_path = nullptr;
    reset_options();

    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const Option_entry *o = find_option(argv[i]);
        if (!o)
            fatal("Unknown option: %s\n", argv[i]);
        const char *value = o->value ? option_value(argc, argv, &i) : nullptr;
        switch (o->id) {
        case OPT_TO_C: Output_format = OUTFMT_C_SRC; break;
        case OPT_TO_BIN: Output_format = OUTFMT_BIN; break;
        case OPT_TO_XBM: Output_format = OUTFMT_XBM; break;
        case OPT_OUTFILE: fname_out = value; break;
        case OPT_HEADER: header_path = value; break;
        case OPT_DEPTH: Output_depth = parse_depth(value); break;
        case OPT_THRESHOLD: Threshold = parse_threshold(value); break;
        case OPT_DITHER: Dither_method = parse_dither(value); break;
        case OPT_GRAY: Gray_method = parse_gray(value); break;
        case OPT_ROTATE: Rotation = parse_rotation(value); break;
        case OPT_FLIP: parse_flip(value); break;
        case OPT_LCDORDER: lcd_order = 1; break;
        case OPT_LAYOUT: pages = parse_layout(value); break;
        case OPT_BITORDER: lsb_first = parse_bit_order(value); break;
        case OPT_ALIGN: Align_bytes = parse_align(value); break;
        case OPT_INVERT: Invert_colors = 1; break;
        case OPT_IMAGE_STRUCT: Want_image_struct = 1; break;
        case OPT_ARRAY: want_arrays = 1; break;
        case OPT_LVGL: Lvgl_version = parse_lvgl_version(value); break;
        case OPT_LVGL_ALPHA: Lvgl_alpha = 1; break;
        case OPT_BASENAME: Id_basename = 1; break;
        case OPT_STEM: Id_stem = 1; break;
        case OPT_PREFIX: Id_prefix = parse_prefix(value); break;
        case OPT_TABLE_PREFIX: Table_prefix = parse_prefix(value); break;
        case OPT_ATTRIBUTE: Bits_attribute = parse_attribute(value); break;
        case OPT_ALPHA: Alpha_in_fourth_byte = 1; break;
        case OPT_BACKGROUND: Background_color = parse_colour(value); break;
        case OPT_FILE_COLORS: Use_file_colors = 1; break;
        case OPT_NAMED_ERRORS: Named_errors = 1; break;
        case OPT_ART_PALETTE:
            std::fprintf(stderr, "%s: ***WARNING*** -art_palette is OBSOLETE and will go away soon\n",
                         progname);
            break;
        case OPT_HELP: show_help(progname);
        case OPT_VERSION: show_version();
        }
    }
    // Every word from the first non-option on is a file name.
    const int nfiles = argc - i;
    char *const *fnames = argv + i;
    if (nfiles < 1)
        fatal(Usage_line, progname);
    if (Output_format != OUTFMT_C_SRC && (want_arrays || nfiles > 1))
        fatal("multi-file/array output only works for 'C' output!\n");
    if (header_path && Output_format != OUTFMT_C_SRC)
        fatal("-header needs C output\n");
    // An X BitMap is 1 bit per pixel in rows, the first pixel of a byte in
    // its least significant bit: without -depth the run is at depth 1, and
    // what would give another layout is refused.
    if (Output_format == OUTFMT_XBM) {
        if (Output_depth != 0 && Output_depth != 1)
            fatal("-to_xbm needs depth 1\n");
        Output_depth = 1;
        if (pages || lsb_first == 0 || Align_bytes != 1 || lcd_order)
            fatal("-to_xbm writes rows, least significant bit first\n");
        lsb_first = 1;
        if (Want_image_struct)
            fatal("-image_struct needs C output\n");
    }
    if (pages && Output_depth == 8)
        fatal("-layout pages needs depth 1, 2 or 4\n");
    if (pages && lcd_order)
        fatal("-lcdorder needs -layout rows\n");
    Layout_row = static_cast<int>(&layout_rules(pages, lsb_first < 0 ? pages : lsb_first) - Layout_table);
    if (Bits_attribute[0] && Output_format != OUTFMT_C_SRC)
        fatal("-attribute needs C output\n");
    // LVGL reads rows, the first pixel of a byte in its top bits; version 8
    // takes the rows unpadded, having no stride.
    if (Lvgl_alpha && !Lvgl_version)
        fatal("-lvgl_alpha needs -lvgl\n");
    if (Lvgl_version) {
        if (Output_format != OUTFMT_C_SRC)
            fatal("-lvgl needs C output\n");
        if (want_arrays || Want_image_struct)
            fatal("-lvgl writes its own descriptors\n");
        if (pages)
            fatal("-lvgl needs -layout rows\n");
        if (lsb_first == 1)
            fatal("-lvgl needs -bitorder msb\n");
        if (lcd_order)
            fatal("-lvgl does not take -lcdorder\n");
        if (!lvgl_version_rules(Lvgl_version).has_stride && Align_bytes > 1)
            fatal("-lvgl %d needs -align 1\n", Lvgl_version);
    }
    if (identifiers_checked()) {
        for (int k = 0; k < nfiles; k++) {
            Message_file = fnames[k];
            if (std::strlen(fnames[k]) >= static_cast<std::size_t>(Bmp_filename_size))
                fatal("File name too long: %s\n", fnames[k]);
            if (identifier_length(fnames[k]) > static_cast<std::size_t>(Bmp_id_size - 1)) {
                char part[Bmp_filename_size];  // the name fits, as checked
                gen_name_part(fnames[k], part, sizeof part);
                fatal("Identifier too long: %s%s\n", Id_prefix, part);
            }
        }
        Message_file = nullptr;
        int dup = find_duplicate_identifier(nfiles, fnames);
        if (dup >= 0) {
            char bmp_id[Bmp_id_size];
            gen_bmp_id(fnames[dup], bmp_id);
            Message_file = fnames[dup];
            fatal("Duplicate identifier: %s\n", bmp_id);
        }
    }
    if (want_arrays && std::strlen(Table_prefix) + std::strlen(longest_table_name()) > static_cast<std::size_t>(Bmp_id_size - 1))
        fatal("Identifier too long: %s%s\n", Table_prefix, longest_table_name());
    // Opening an output truncates it.
    if (fname_out && output_is_input(fname_out, nfiles, fnames))
        fatal("Output file '%s' is also an input!\n", fname_out);
    if (header_path && (output_is_input(header_path, nfiles, fnames) ||
                        (fname_out && same_output(header_path, fname_out))))
        fatal("Output file '%s' is also an input!\n", header_path);

    std::FILE *fh_out = open_outputs(fname_out, header_path);
    for (int k = 0; k < nfiles; k++)
        convert_file(fh_out, fnames[k], lcd_order);
    if (want_arrays && Output_format == OUTFMT_C_SRC)
        output_lookup_tables(fh_out, nfiles, fnames);
    close_outputs(fh_out, nfiles, want_arrays);
    std::exit(0);
}
