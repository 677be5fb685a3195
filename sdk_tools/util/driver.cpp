// Command-line driver: parses the options, checks them, opens the output and
// runs every input file through the stages in command-line order.
#include "graypack.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#if GRAYPACK_HAVE_POSIX_STAT
#include <sys/stat.h>
#else
#include <filesystem>
#include <system_error>
#endif

// Stream buffers of our own, so that no stream allocates one.
constexpr std::size_t Io_buffer_size = 1 << 16;
static char In_buf[Io_buffer_size];
static char Out_buf[Io_buffer_size];

char Stop_message[Stop_message_size];

// Set while convert_image_caught runs: where a stop returns to.
static std::jmp_buf *Stop_point;

void fatal(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    if (Stop_point) {
        std::vsnprintf(Stop_message, sizeof Stop_message, fmt, ap);
        va_end(ap);
        std::longjmp(*Stop_point, 1);
    }
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::exit(1);  // a normal exit, so output written so far is flushed
}

// A stage returned 0: close its input and stop with the driver's message.
// A caller that catches the stop owns the input and closes it itself.
[[noreturn]] static void stop_stage(std::FILE *fh_in, const char *msg)
{
    if (!Stop_point)
        std::fclose(fh_in);
    fatal("%s", msg);
}

static int output_image_bits(std::FILE *fh_out, const char *bmp_id, int lcd_order, int target_bpp)
{
    if (target_bpp == 2)
        return output_4color_image_bits(fh_out, bmp_id, lcd_order);
    if (target_bpp == 4)
        return output_16color_image_bits(fh_out, bmp_id, lcd_order);
    return output_2color_image_bits(fh_out, bmp_id, lcd_order);
}

// One image from an open input to the output: header, pixels, gray levels,
// then the declarations and the packed bits.
void convert_image(std::FILE *fh_in, std::FILE *fh_out, const char *bmp_id, int lcd_order)
{
    if (!read_bmp_header(fh_in))
        stop_stage(fh_in, "Error reading bmp header!\n");
    if (!read_bmp_data(fh_in))
        stop_stage(fh_in, "Error reading bmp data!\n");
    int target_bpp = Bmp_bpp == 1 ? 1 : 4;
    if (!convert_colors(target_bpp))
        stop_stage(fh_in, "Error converting colors!\n");
    if (Bmp_debug_dump) {
        debug_bmp_dump();
        fatal("dither min %d, max %d\nDone dumping\n", min_dither, max_dither);
    }

    if (Output_format == OUTFMT_C_SRC && !Want_image_struct)
        output_size_constants(fh_out, bmp_id, target_bpp);
    else if (Output_format == OUTFMT_BIN)
        output_bin_header(fh_out, target_bpp);
    int ok = output_image_bits(fh_out, bmp_id, lcd_order, target_bpp);
    if (Output_format == OUTFMT_C_SRC)
        std::fputs("\n", fh_out);
    if (!ok)
        stop_stage(fh_in, "Error during image output!\n");
}

int convert_image_caught(std::FILE *fh_in, std::FILE *fh_out, const char *bmp_id, int lcd_order)
{
    // The stages hold no objects with destructors, so the jump back leaves
    // nothing to unwind.
    std::jmp_buf here;
    Stop_point = &here;
    Stop_message[0] = '\0';
    if (setjmp(here) != 0) {
        Stop_point = nullptr;
        return 1;
    }
    convert_image(fh_in, fh_out, bmp_id, lcd_order);
    Stop_point = nullptr;
    return 0;
}

static void convert_file(std::FILE *fh_out, const char *fname, int lcd_order)
{
    // The identifier has a character for every byte of the name.
    if (std::strlen(fname) > static_cast<std::size_t>(Bmp_id_size - 1))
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
}

#if !GRAYPACK_HAVE_POSIX_STAT
// Whether two existing names are one file, under whatever name or link.
// Two devices or pipes cannot be compared as files: they are one when their
// names resolve to the same path.
static bool same_file(const char *a, const char *b)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    if (!ec)
        return same;
    if (!fs::exists(b, ec))
        return false;
    fs::path pa = fs::canonical(a, ec);
    if (ec)
        return false;
    fs::path pb = fs::canonical(b, ec);
    return !ec && pa == pb;
}
#endif

// Whether the output names one of the inputs, under whatever name or link.
// Input names that do not exist are no file of the run's.
static bool output_is_input(const char *fname_out, int nfiles, char *const *fnames)
{
#if GRAYPACK_HAVE_POSIX_STAT
    // A file is its device and inode numbers, devices and pipes included.
    struct stat out;
    if (stat(fname_out, &out) != 0)
        return false;
    for (int i = 0; i < nfiles; i++) {
        struct stat in;
        if (stat(fnames[i], &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return true;
    }
#else
    std::error_code ec;
    if (!std::filesystem::exists(fname_out, ec))
        return false;
    for (int i = 0; i < nfiles; i++) {
        if (same_file(fname_out, fnames[i]))
            return true;
    }
#endif
    return false;
}

static std::FILE *open_output(const char *fname_out)
{
    std::FILE *fh = stdout;
    if (!fname_out)
        set_binary_stdout();
    else {
        fh = std::fopen(fname_out, "wb");
        if (!fh)
            fatal("Cannot create '%s'!\n", fname_out);
    }
    std::setvbuf(fh, Out_buf, _IOFBF, sizeof Out_buf);
    return fh;
}

// A write that failed anywhere in the run shows up here, in the stream's
// error flag or in the last flush: the run then fails.
static void close_output(std::FILE *fh, bool named)
{
    if (std::fflush(fh) != 0 || std::ferror(fh))
        fatal("Error writing output!\n");
    if (named && std::fclose(fh) != 0)
        fatal("Error writing output!\n");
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
    const char *fname_out = nullptr;
    Invert_colors = 0;
    Want_image_struct = 0;
    Output_format = OUTFMT_C_SRC;
    Alpha_in_fourth_byte = 0;
    Use_file_colors = 0;
    Background_color = Default_background;

    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *opt = argv[i];
        if (std::strcmp(opt, "-lcdorder") == 0)
            lcd_order = 1;
        else if (std::strcmp(opt, "-art_palette") == 0)
            std::fprintf(stderr, "%s: ***WARNING*** -art_palette is OBSOLETE and will go away soon\n",
                         progname);
        else if (std::strcmp(opt, "-array") == 0)
            want_arrays = 1;
        else if (std::strcmp(opt, "-invert_colors") == 0)
            Invert_colors = 1;
        else if (std::strcmp(opt, "-image_struct") == 0)
            Want_image_struct = 1;
        else if (std::strcmp(opt, "-to_c") == 0)
            Output_format = OUTFMT_C_SRC;
        else if (std::strcmp(opt, "-to_bin") == 0)
            Output_format = OUTFMT_BIN;
        else if (std::strcmp(opt, "-outfile") == 0)
            fname_out = option_value(argc, argv, &i);
        else if (std::strcmp(opt, "-alpha") == 0)
            Alpha_in_fourth_byte = 1;
        else if (std::strcmp(opt, "-background") == 0)
            Background_color = parse_colour(option_value(argc, argv, &i));
        else if (std::strcmp(opt, "-file_colors") == 0)
            Use_file_colors = 1;
        else
            fatal("Unknown option: %s\n", opt);
    }
    // Every word from the first non-option on is a file name.
    const int nfiles = argc - i;
    char *const *fnames = argv + i;
    if (nfiles < 1)
        fatal("Usage: %s [-options] filename.bmp [...]\n", progname);
    if (Output_format == OUTFMT_BIN && (want_arrays || nfiles > 1))
        fatal("multi-file/array output only works for 'C' output!\n");
    // Opening the output truncates it.
    if (fname_out && output_is_input(fname_out, nfiles, fnames))
        fatal("Output file '%s' is also an input!\n", fname_out);

    std::FILE *fh_out = open_output(fname_out);
    for (int k = 0; k < nfiles; k++)
        convert_file(fh_out, fnames[k], lcd_order);
    if (want_arrays && Output_format == OUTFMT_C_SRC)
        output_lookup_tables(fh_out, nfiles, fnames);
    close_output(fh_out, fname_out != nullptr);
    std::exit(0);
}
