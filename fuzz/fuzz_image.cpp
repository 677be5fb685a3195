// Fuzz target over the whole per-image pipeline: header, pixel decoding of
// every depth and compression, gray conversion and each packer, in C and
// binary form.  The input's last byte chooses the options, so every BMP file
// is a seed as it stands.  Built with libFuzzer, or as a replay program
// (GRAYPACK_REPLAY) that runs the files named on its command line.
#include "graypack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Decoding is bounded to this many pixels so that executions stay fast; the
// size limits themselves are covered by the tests.
constexpr std::uint64_t Fuzz_max_pixels = 256 * 1024;

static U32 le32(const std::uint8_t *p)
{
    return U32{p[0]} | U32{p[1]} << 8 | U32{p[2]} << 16 | U32{p[3]} << 24;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static std::FILE *sink = std::fopen("/dev/null", "wb");
    if (size == 0 || size > (1u << 22))
        return 0;
    if (size >= 26 && std::uint64_t{le32(data + 18)} * le32(data + 22) > Fuzz_max_pixels &&
        le32(data + 18) <= static_cast<U32>(Bmp_max_width) && le32(data + 22) <= static_cast<U32>(Bmp_max_height))
        return 0;

    const std::uint8_t options = data[size - 1];
    const int lcd_order = options & 1;
    Invert_colors = (options >> 1) & 1;
    Output_format = (options >> 2) & 1 ? OUTFMT_BIN : OUTFMT_C_SRC;
    Want_image_struct = (options >> 3) & 1;
    std::strcpy(Bmp_filename, "fuzz.bmp");

    // fmemopen wants a writable buffer even for reading.
    static std::uint8_t copy[1u << 22];
    std::memcpy(copy, data, size);
    std::FILE *fh = fmemopen(copy, size, "rb");
    if (!fh)
        return 0;
    // A stop ends this input only; its message is not needed.
    convert_image_caught(fh, sink, "fuzz_bmp", lcd_order);
    std::fclose(fh);
    return 0;
}

#ifdef GRAYPACK_REPLAY
#include <cstdio>

// Runs every file named on the command line through the target once.
int main(int argc, char **argv)
{
    static std::uint8_t buf[1u << 22];
    for (int i = 1; i < argc; i++) {
        std::FILE *f = std::fopen(argv[i], "rb");
        if (!f) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        LLVMFuzzerTestOneInput(buf, n);
    }
    std::printf("replayed %d inputs\n", argc - 1);
    return 0;
}
#endif
