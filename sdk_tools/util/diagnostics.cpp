// Diagnostics for the tool's own developers: trace lines and a text dump of
// the converted raster, all chosen when the tool is built.
#include "graypack.h"

std::FILE *debug_fp;

// A byte just read, at the position it was read from.
void trace_fgetc(std::int64_t pos, int byte)
{
    std::fprintf(debug_fp, "0x%08llx -> 0x%02x (%c)\n", static_cast<unsigned long long>(pos), byte,
                 byte >= 0x20 && byte <= 0x7f ? byte : '.');
}

// A header field just read, in its own format.
void trace_field(const char *fmt, unsigned long value)
{
    std::fprintf(debug_fp, fmt, value);
}

// One ruler of the dump: tens digits every tenth column, units digits on
// even columns, or dashes; seven spaces first.
void col_hdr(std::FILE *fp, int a)
{
    std::fputs("       ", fp);
    for (U32 i = 0; i < Bmp_width; i++) {
        int c;
        if (a == 0)
            c = i % 10 == 0 ? '0' + static_cast<int>((i / 10) % 10) : ' ';
        else if (a == 1)
            c = i % 2 == 0 ? '0' + static_cast<int>(i % 10) : '.';
        else
            c = '-';
        std::fputc(c, fp);
    }
    std::fputc('\n', fp);
}

// The converted raster as letters, 'A' for level 0, between rulers; then the
// diagnostic stream is flushed and let go.  It is standard error itself, so
// it stays open for the messages after the dump.  The row prefix is one
// character narrower than the rulers' indent.
void debug_bmp_dump()
{
    if (!debug_fp)
        return;
    col_hdr(debug_fp, 0);
    col_hdr(debug_fp, 1);
    col_hdr(debug_fp, 2);
    for (U32 r = 0; r < Bmp_height; r++) {
        std::fprintf(debug_fp, "%3d) |", static_cast<int>(r));
        for (U32 c = 0; c < Bmp_width; c++)
            std::fputc('A' + static_cast<int>(Bmp_data[r][c]), debug_fp);
        std::fputs("|\n", debug_fp);
    }
    col_hdr(debug_fp, 2);
    col_hdr(debug_fp, 1);
    col_hdr(debug_fp, 0);
    std::fflush(debug_fp);
    debug_fp = nullptr;
}
