// Command-line driver: parses the options, checks them, opens the output and
// runs every input file through the stages in command-line order.
#include "graypack.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Stream buffers of our own, so that no stream allocates one.
constexpr std::size_t Io_buffer_size = 1 << 16;
static char In_buf[Io_buffer_size];
static char Out_buf[Io_buffer_size];

void fatal(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
#ifdef GRAYPACK_FUZZ
    static char msg[2048];
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    fuzz_stop();
#else
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::exit(1);  // a normal exit, so output written so far is flushed
#endif
}

// A stage returned 0: close its input and stop with the driver's message.
[[noreturn]] static void stop_stage(std::FILE *fh_in, const char *msg)
{
#ifndef GRAYPACK_FUZZ
    std::fclose(fh_in);  // the fuzz target closes its own stream
#else
    (void)fh_in;
#endif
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

// Opening the output truncates it: refuse an output that is one of the
// inputs, under whatever name or link.
static void check_output_not_input(const char *fname_out, int nfiles, char *const *fnames)
{
    struct stat out;
    if (stat(fname_out, &out) != 0)
        return;
    for (int i = 0; i < nfiles; i++) {
        struct stat in;
        if (stat(fnames[i], &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            fatal("Output file '%s' is also an input!\n", fname_out);
    }
}

static std::FILE *open_output(const char *fname_out)
{
    std::FILE *fh = stdout;
    if (fname_out) {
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

// Diagnostic builds trace to a stream of their own on standard error,
// unbuffered so that traces and messages keep their order.
static void open_debug_stream()
{
    int fd = dup(STDERR_FILENO);
    if (fd < 0)
        return;
    debug_fp = fdopen(fd, "w");
    if (debug_fp)
        std::setvbuf(debug_fp, nullptr, _IONBF, 0);
    else
        close(fd);
}

void run_graypack(int argc, char **argv)
{
    debug_fp = nullptr;
    if (Bmp_debug_any)
        open_debug_stream();

    const char *progname = argc > 0 ? argv[0] : "graypack";
    int lcd_order = 0;
    int want_arrays = 0;
    const char *fname_out = nullptr;
    Invert_colors = 0;
    Want_image_struct = 0;
    Output_format = OUTFMT_C_SRC;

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
        else if (std::strcmp(opt, "-outfile") == 0) {
            if (i + 1 >= argc)
                fatal("%s needs argument!\n", opt);
            fname_out = argv[++i];
        } else
            fatal("Unknown option: %s\n", opt);
    }
    // Every word from the first non-option on is a file name.
    const int nfiles = argc - i;
    char *const *fnames = argv + i;
    if (nfiles < 1)
        fatal("Usage: %s [-options] filename.bmp [...]\n", progname);
    if (Output_format == OUTFMT_BIN && (want_arrays || nfiles > 1))
        fatal("multi-file/array output only works for 'C' output!\n");
    if (fname_out)
        check_output_not_input(fname_out, nfiles, fnames);

    std::FILE *fh_out = open_output(fname_out);
    for (int k = 0; k < nfiles; k++)
        convert_file(fh_out, fnames[k], lcd_order);
    if (want_arrays && Output_format == OUTFMT_C_SRC)
        output_lookup_tables(fh_out, nfiles, fnames);
    close_output(fh_out, fname_out != nullptr);
    std::exit(0);
}
