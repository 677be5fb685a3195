// The run's output files: the checks that keep them off the inputs and off
// each other, their opening, and how a run ends them.
//
// Without -header the C source or binary file is written in place, and a
// failed run leaves what was written (the complete images before the
// failure included).  With -header the C source file and the header are
// written under temporary names beside their paths (the path, ".tmp" and a
// number) and renamed into place only when the last image converted, so that
// a failed run, or one ended by SIGINT, SIGTERM or SIGHUP, leaves both paths
// as they were.  A header whose text did not change is left as it was, its
// time included, so that nothing that includes it is rebuilt.  A path that
// names something other than a regular file (a device, a pipe, a link) is
// written in place.
#include "graypack.h"

#include <csignal>
#include <cstring>
#if GRAYPACK_HAVE_POSIX_STAT
#include <sys/stat.h>
#else
#include <filesystem>
#include <system_error>
#endif

std::FILE *Header_out;

constexpr std::size_t Io_buffer_size = 1 << 16;
static char Out_buf[Io_buffer_size];
static char Header_buf[1 << 14];

// The two files a run with -header writes.
enum OUTFILE { OUTFILE_SOURCE, OUTFILE_HEADER, NUM_OUTFILES };
constexpr int Temp_names_max = 1000;          // path.tmp0 to path.tmp999
constexpr std::size_t Path_room = 4096 + 16;  // a path and the temporary suffix
static const char *Out_path[NUM_OUTFILES];    // as given; nullptr: not a file
static char Temp_path[NUM_OUTFILES][Path_room];  // written there; "": in place
static std::FILE *Out_fh[NUM_OUTFILES];

// Whether a name exists, as a file, directory, device or pipe.
static bool name_exists(const char *name)
{
#if GRAYPACK_HAVE_POSIX_STAT
    struct stat st;
    return stat(name, &st) == 0;
#else
    std::error_code ec;
    return std::filesystem::exists(name, ec);
#endif
}

// Whether a name is taken, by anything a link included, even one to nowhere.
static bool name_taken(const char *name)
{
#if GRAYPACK_HAVE_POSIX_STAT
    struct stat st;
    return lstat(name, &st) == 0;
#else
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
#endif
}

// Whether a name is a regular file: itself, a link not counting, or through
// links (a failed run may remove a header written in place there).
static bool is_regular_file(const char *name, bool through_links)
{
#if GRAYPACK_HAVE_POSIX_STAT
    struct stat st;
    return (through_links ? stat(name, &st) : lstat(name, &st)) == 0 && S_ISREG(st.st_mode);
#else
    namespace fs = std::filesystem;
    std::error_code ec;
    return fs::is_regular_file(through_links ? fs::status(name, ec) : fs::symlink_status(name, ec));
#endif
}

// Whether two names are one existing file, under whatever name or link.
static bool same_file(const char *a, const char *b)
{
#if GRAYPACK_HAVE_POSIX_STAT
    // A file is its device and inode numbers, devices and pipes included.
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    // Two devices or pipes cannot be compared as files: they are one when
    // their names resolve to the same path.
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
#endif
}

// Whether a file the run writes names one of the inputs, under whatever
// name or link.  Input names that do not exist are no file of the run's.
bool output_is_input(const char *fname_out, int nfiles, char *const *fnames)
{
#if GRAYPACK_HAVE_POSIX_STAT
    struct stat out;
    if (stat(fname_out, &out) != 0)
        return false;
    for (int i = 0; i < nfiles; i++) {
        struct stat in;
        if (stat(fnames[i], &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return true;
    }
#else
    if (!name_exists(fname_out))
        return false;
    for (int i = 0; i < nfiles; i++) {
        if (same_file(fname_out, fnames[i]))
            return true;
    }
#endif
    return false;
}

// Whether two files the run is to write are one.  Where neither exists yet,
// they are one when their file parts are equal and their directories one.
bool same_output(const char *a, const char *b)
{
    if (same_file(a, b))
        return true;
    if (name_exists(a) || name_exists(b) || std::strcmp(file_part(a), file_part(b)) != 0)
        return false;
    char dirs[2][Bmp_filename_size];
    const char *names[2] = {a, b};
    for (int k = 0; k < 2; k++) {
        std::size_t len = static_cast<std::size_t>(file_part(names[k]) - names[k]);
        if (len >= sizeof dirs[k])
            return false;
        std::memcpy(dirs[k], names[k], len);
        dirs[k][len] = '\0';
        if (len == 0)
            std::strcpy(dirs[k], ".");
    }
    return same_file(dirs[0], dirs[1]);
}

// A run ended by a signal removes its temporary files, then ends as the
// signal would have ended it.
static void remove_temp_files()
{
    for (char *temp : Temp_path) {
        if (temp[0] != '\0')
            std::remove(temp);
    }
}

extern "C" void stop_on_signal(int sig)
{
    remove_temp_files();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

static void catch_stop_signals()
{
    std::signal(SIGINT, stop_on_signal);
    std::signal(SIGTERM, stop_on_signal);
#ifdef SIGHUP
    std::signal(SIGHUP, stop_on_signal);
#endif
}

// The first number n for which no path.tmp<n> of either file is taken.  Both
// files take the same number, so that their temporary names are one file
// exactly where their paths are (on a file system that ignores case), which
// the check after opening them sees.
static int free_temp_number(const char *const paths[NUM_OUTFILES])
{
    for (int n = 0; n < Temp_names_max; n++) {
        bool taken = false;
        for (int k = 0; k < NUM_OUTFILES; k++) {
            char name[Path_room];
            if (paths[k]) {
                std::snprintf(name, sizeof name, "%s.tmp%d", paths[k], n);
                taken = taken || name_taken(name);
            }
        }
        if (!taken)
            return n;
    }
    return -1;
}

// Opens one output file for writing: under its temporary name when it is
// staged and its path is free or a regular file, else in place.  A file the
// run could not write in place is refused as before; where no temporary
// file can be made beside it (a directory the run cannot write to), the
// file is written in place.
static std::FILE *open_file(int k, const char *path, int temp_number)
{
    Temp_path[k][0] = '\0';
    std::FILE *fh = nullptr;
    if (temp_number >= 0 && (!name_taken(path) || is_regular_file(path, false))) {
        if (name_taken(path)) {
            std::FILE *old = std::fopen(path, "r+b");  // writable, left as it is
            if (!old)
                fatal_unnamed("Cannot create '%s'!\n", path);
            std::fclose(old);
        }
        if (std::strlen(path) + 16 <= Path_room) {
            std::snprintf(Temp_path[k], Path_room, "%s.tmp%d", path, temp_number);
            fh = std::fopen(Temp_path[k], "wb");
            if (!fh)
                Temp_path[k][0] = '\0';
        }
    }
    if (!fh)
        fh = std::fopen(path, "wb");
    if (!fh)
        fatal_unnamed("Cannot create '%s'!\n", path);
    Out_path[k] = path;
    Out_fh[k] = fh;
    return fh;
}

// The header is opened before the output, so that a header that cannot be
// created leaves no output behind; then the C source's first line includes
// it (after LVGL's include, with -lvgl).  Returns the output stream: the -outfile file or standard output.
std::FILE *open_outputs(const char *fname_out, const char *header_path)
{
    int temp_number = -1;
    if (header_path) {
        const char *paths[NUM_OUTFILES] = {fname_out, header_path};
        temp_number = free_temp_number(paths);
        if (temp_number < 0)
            fatal_unnamed("Cannot create '%s'!\n", header_path);
        catch_stop_signals();
        Header_out = open_file(OUTFILE_HEADER, header_path, temp_number);
        std::setvbuf(Header_out, Header_buf, _IOFBF, sizeof Header_buf);
        output_header_start(Header_out, header_path);
    }
    std::FILE *fh = stdout;
    if (!fname_out)
        set_binary_stdout();
    else
        fh = open_file(OUTFILE_SOURCE, fname_out, temp_number);
    std::setvbuf(fh, Out_buf, _IOFBF, sizeof Out_buf);
    if (header_path) {
        // Both created, they show whether the header's name is another name
        // of the output (a file system that ignores case), or a file written
        // in place is a link to the other's path; the refused run removes
        // what it staged.
        const char *names[NUM_OUTFILES];
        for (int k = 0; k < NUM_OUTFILES; k++)
            names[k] = Temp_path[k][0] != '\0' ? Temp_path[k] : Out_path[k];
        if (fname_out && (same_file(names[OUTFILE_HEADER], names[OUTFILE_SOURCE]) ||
                          same_file(names[OUTFILE_HEADER], fname_out) || same_file(header_path, names[OUTFILE_SOURCE])))
            fatal_unnamed("Output file '%s' is also an input!\n", header_path);
    }
    if (Lvgl_version)
        output_lvgl_source_start(fh);
    if (header_path)
        output_header_include(fh, header_path);
    return fh;
}

// Whether two files hold the same bytes.
static bool same_text(const char *a, const char *b)
{
    static char blocks[2][1 << 14];
    std::FILE *fa = std::fopen(a, "rb");
    std::FILE *fb = fa ? std::fopen(b, "rb") : nullptr;
    bool same = fb != nullptr;
    while (same) {
        std::size_t na = std::fread(blocks[0], 1, sizeof blocks[0], fa);
        std::size_t nb = std::fread(blocks[1], 1, sizeof blocks[1], fb);
        same = na == nb && std::memcmp(blocks[0], blocks[1], na) == 0 && !std::ferror(fa) && !std::ferror(fb);
        if (na < sizeof blocks[0])
            break;
    }
    if (fb)
        std::fclose(fb);
    if (fa)
        std::fclose(fa);
    return same;
}

// Closes an output stream, which shows any write that failed: in its error
// flag or in the last flush.  Standard output stays open.
static void close_stream(std::FILE *fh)
{
    if (std::fflush(fh) != 0 || std::ferror(fh))
        write_failed();
    if (fh != stdout) {
        for (std::FILE *&open : Out_fh) {
            if (open == fh)
                open = nullptr;
        }
        if (std::fclose(fh) != 0)
            write_failed();
    }
}

// Moves a temporary file over its path.
static bool rename_over(const char *from, const char *to)
{
#if GRAYPACK_HAVE_POSIX_STAT
    return std::rename(from, to) == 0;
#else
    // std::rename keeps an existing file on some systems.
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return !ec;
#endif
}

// The end of a run that converted every image: the header's tables and end,
// both streams closed, and the files put in place, the header first.
void close_outputs(std::FILE *fh_out, int nfiles, int want_arrays)
{
    close_stream(fh_out);
    if (Header_out) {
        if (want_arrays)
            output_header_tables(Header_out, nfiles);
        output_header_end(Header_out);
        std::FILE *fh = Header_out;
        Header_out = nullptr;
        Out_fh[OUTFILE_HEADER] = fh;
        close_stream(fh);
    }
    const OUTFILE order[] = {OUTFILE_HEADER, OUTFILE_SOURCE};
    for (OUTFILE k : order) {
        char *temp = Temp_path[k];
        if (temp[0] == '\0')
            continue;
        if (k == OUTFILE_HEADER && same_text(temp, Out_path[k]))
            std::remove(temp);
        else if (!rename_over(temp, Out_path[k]))
            fatal_unnamed("Cannot create '%s'!\n", Out_path[k]);
        temp[0] = '\0';
    }
}

// The end of a failed run: staged files removed, a header written in place
// removed where it is a regular file; output written in place stays.
void discard_outputs()
{
    if (Header_out)
        Out_fh[OUTFILE_HEADER] = Header_out;
    Header_out = nullptr;
    for (int k = 0; k < NUM_OUTFILES; k++) {
        const bool staged = Temp_path[k][0] != '\0';
        if (Out_fh[k] && (staged || k == OUTFILE_HEADER))
            std::fclose(Out_fh[k]);
        if (staged || Out_fh[k])
            Out_fh[k] = nullptr;
        if (staged)
            std::remove(Temp_path[k]);
        else if (k == OUTFILE_HEADER && Out_path[k] && is_regular_file(Out_path[k], true))
            std::remove(Out_path[k]);
        Temp_path[k][0] = '\0';
        Out_path[k] = nullptr;
    }
}
