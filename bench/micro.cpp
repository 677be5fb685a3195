// Micro-benchmarks of the stages, one at a time: decoders, gray conversion,
// packers and the byte-array writer, each on a prepared full-width image.
#include "graypack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Each case sets the program's global settings, prepares its input outside the timed loop and then
// calls the stages as the program's own functions. Decoding cases put stored pixel data in File
// and read it through a memory stream; gray and packing cases write colours straight into Bmp_data
// and skip the decoder. The settings are shared by all cases, so convert and pack put back the
// ones that set_image does not cover.
constexpr U32 Width = 1024;
constexpr U32 Height = 1024;

std::vector<U8> File;  // pixel data of the current case, as stored

// Opened on the first call and kept for the whole run, so writers are timed without any disk
// behind them.
std::FILE *sink()
{
    static std::FILE *f = std::fopen("/dev/null", "wb");
    return f;
}

void set_image(U16 bpp, U32 compression)
{
    Bmp_bpp = bpp;
    Bmp_width = Width;
    Bmp_height = Height;
    Bmp_compression = compression;
    // File holds pixel data alone, with no headers before it.
    Bmp_data_offset = 0;
    // Bits rounded up to bytes, then to a multiple of 4. At 1024 pixels each depth used here comes
    // out even (1 bit: 128 bytes, 24 bits: 3072), so rows have no padding and the sizes given to
    // random_bytes match exactly.
    Bmp_rowbytes = ((bpp * Width + 7) / 8 + 3) & ~3u;
    std::strcpy(Bmp_filename, "bench.bmp");
    // A gray ramp: entry 0 is black, entry 255 is 0xFFFFFF.
    for (int k = 0; k < 256; k++)
        Bmp_palette[k] = static_cast<U32>(k) * 0x010101u;
}

void random_bytes(std::size_t n)
{
    // A fixed seed gives the same bytes in every run, so timings can be compared.
    std::mt19937 rng(1);
    File.resize(n);
    for (U8 &b : File)
        b = static_cast<U8>(rng());
}

// Runs of 1 to 64 pixels of one index, encoded as 8-bit run-length records.
void rle8_records()
{
    std::mt19937 rng(2);
    File.clear();
    for (U32 row = 0; row < Height; row++) {
        for (U32 col = 0; col < Width;) {
            U32 run = 1 + rng() % 64;
            // No run crosses a row's end: at column 1000 a run of 40 is cut to 24.
            if (run > Width - col)
                run = Width - col;
            // The count is 1 to 64, never 0, which would start an escape.
            File.push_back(static_cast<U8>(run));
            File.push_back(static_cast<U8>(rng()));
            col += run;
        }
        // Escape 0, 0 ends the row.
        File.push_back(0);
        File.push_back(0);
    }
    // Escape 0, 1 ends the bitmap.
    File.push_back(0);
    File.push_back(1);
}

// File must be filled before the call, and Bmp_masks too for compression 3, as set_image leaves
// both alone.
void decode(benchmark::State &state, U16 bpp, U32 compression)
{
    set_image(bpp, compression);
    for (auto _ : state) {
        // A new stream each time starts reading at the first byte again; opening and closing it is
        // part of the time.
        std::FILE *fh = fmemopen(File.data(), File.size(), "rb");
        plan_bmp_data(fh);
        begin_band(0, Height);
        read_bmp_data(fh);
        std::fclose(fh);
    }
    state.SetItemsProcessed(state.iterations() * Width * Height);
}

void BM_decode_pal8(benchmark::State &state)
{
    random_bytes(Width * Height);
    decode(state, 8, 0);
}

void BM_decode_pal1(benchmark::State &state)
{
    random_bytes(Width / 8 * Height);
    decode(state, 1, 0);
}

void BM_decode_rgb24(benchmark::State &state)
{
    random_bytes(Width * 3 * Height);
    decode(state, 24, 0);
}

void BM_decode_argb32_fields(benchmark::State &state)
{
    random_bytes(Width * 4 * Height);
    // Red, green, blue, then alpha.
    const U32 masks[Num_masks] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    std::copy(masks, masks + Num_masks, Bmp_masks);
    decode(state, 32, 3);
}

void BM_decode_rgb565_fields(benchmark::State &state)
{
    random_bytes(Width * 2 * Height);
    // Five, six and five bits; the zero mask means no alpha.
    const U32 masks[Num_masks] = {0xF800, 0x07E0, 0x001F, 0};
    std::copy(masks, masks + Num_masks, Bmp_masks);
    decode(state, 16, 3);
}

void BM_decode_rle8(benchmark::State &state)
{
    rle8_records();
    decode(state, 8, 1);
}

void fill_colours()
{
    // The whole image is one band, which must be begun before its rows are written.
    begin_band(0, Height);
    std::mt19937 rng(3);
    for (U32 r = 0; r < Height; r++)
        for (U32 c = 0; c < Width; c++)
            Bmp_data[r][c] = rng() & 0xFFFFFF;
}

void convert(benchmark::State &state, DITHER method)
{
    set_image(24, 0);
    Dither_method = method;
    for (auto _ : state) {
        // Every iteration starts from the same colours, and refilling them is not timed.
        state.PauseTiming();
        fill_colours();
        begin_gray(4);
        state.ResumeTiming();
        convert_colors(4);
    }
    // pack does not set the dithering method, so its conversions rely on this reset.
    Dither_method = DITHER_NONE;
    state.SetItemsProcessed(state.iterations() * Width * Height);
}

void BM_convert_colors(benchmark::State &state) { convert(state, DITHER_NONE); }
void BM_dither_floyd(benchmark::State &state) { convert(state, DITHER_FLOYD); }
void BM_dither_atkinson(benchmark::State &state) { convert(state, DITHER_ATKINSON); }
void BM_dither_bayer(benchmark::State &state) { convert(state, DITHER_BAYER); }

// Conversion to gray happens once, before the loop; only packing and writing are timed.
void pack(benchmark::State &state, int depth, OUTFMT format, int lcd_order, int layout_row = 0, U32 align = 1)
{
    Layout_row = layout_row;
    Align_bytes = align;
    set_image(24, 0);
    fill_colours();
    begin_gray(depth);
    convert_colors(depth);
    Output_format = format;
    // Taken after layout, alignment and image size are set.
    const std::size_t nbytes = image_bytes(depth);
    for (auto _ : state) {
        pack_band(depth, lcd_order, Packed_rows);
        if (format == OUTFMT_C_SRC) {
            begin_image_bits(sink(), "bench_bmp");
            out_bytearray_bytes(sink(), Packed_rows, nbytes);
            end_image_bits(sink(), "bench_bmp", depth);
        } else {
            output_bin_bytes(sink(), Packed_rows, nbytes);
        }
    }
    // Globals outlive the benchmark, and the library may call it several times while settling the
    // iteration count.
    Output_format = OUTFMT_C_SRC;
    Layout_row = 0;
    Align_bytes = 1;
    state.SetItemsProcessed(state.iterations() * Width * Height);
}

// The layouts against rows (Layout_table's rows: 0 rows msb, 1 rows lsb,
// 2 pages lsb, 3 pages msb), binary, at depths 1 and 4, and 8-bit gray.
void BM_pack_2color_bin_rows_lsb(benchmark::State &state) { pack(state, 1, OUTFMT_BIN, 0, 1); }
void BM_pack_2color_bin_pages(benchmark::State &state) { pack(state, 1, OUTFMT_BIN, 0, 2); }
void BM_pack_2color_bin_pages_msb(benchmark::State &state) { pack(state, 1, OUTFMT_BIN, 0, 3); }
// 1024 one-bit pixels take 128 bytes, already a multiple of 8.
void BM_pack_2color_bin_align8(benchmark::State &state) { pack(state, 1, OUTFMT_BIN, 0, 0, 8); }
void BM_pack_16color_bin_rows_lsb(benchmark::State &state) { pack(state, 4, OUTFMT_BIN, 0, 1); }
void BM_pack_16color_bin_pages(benchmark::State &state) { pack(state, 4, OUTFMT_BIN, 0, 2); }
void BM_pack_256gray_bin(benchmark::State &state) { pack(state, 8, OUTFMT_BIN, 0); }

void BM_pack_16color_bin(benchmark::State &state) { pack(state, 4, OUTFMT_BIN, 0); }
void BM_pack_16color_bin_lcd(benchmark::State &state) { pack(state, 4, OUTFMT_BIN, 1); }
void BM_pack_2color_bin(benchmark::State &state) { pack(state, 1, OUTFMT_BIN, 0); }
void BM_pack_16color_c(benchmark::State &state) { pack(state, 4, OUTFMT_C_SRC, 0); }

void BM_bytearray_c(benchmark::State &state)
{
    // 524288 bytes, as many as the image takes at 4 bits per pixel, so this shows the text
    // writer's share without packing.
    random_bytes(Width * Height / 2);
    Output_format = OUTFMT_C_SRC;
    for (auto _ : state) {
        // Each round starts the array afresh and flushes its last line, so no output state carries
        // over.
        init_bytearray_out();
        out_bytearray_bytes(sink(), File.data(), File.size());
        flush_bytearray_line(sink());
    }
    // Counts the bytes put in, not the characters of text written.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(File.size()));
}

BENCHMARK(BM_decode_pal1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_pal8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_rgb24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_argb32_fields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_rgb565_fields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_rle8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_convert_colors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dither_floyd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dither_atkinson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dither_bayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_2color_bin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_16color_bin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_16color_bin_lcd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_16color_c)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_2color_bin_rows_lsb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_2color_bin_pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_2color_bin_pages_msb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_2color_bin_align8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_16color_bin_rows_lsb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_16color_bin_pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_256gray_bin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bytearray_c)->Unit(benchmark::kMillisecond);

}  // namespace

// Outside the unnamed namespace, because it defines the program's main.
BENCHMARK_MAIN();
