// C source output, and only here: identifiers, the byte-array writer
// through which every packed byte of C source passes, an image's size
// constants and declarations, the lookup tables and the header of the run.
#include "graypack.h"

#include <cstring>

int Ba_col = -1;

constexpr int Ba_items_per_line = Hex_line_items;

static bool is_id_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The part of a path after its last '/' or '\', whichever system wrote it.
const char *file_part(const char *path)
{
    const char *part = path;
    for (const char *p = path; *p; p++) {
        if (*p == '/' || *p == '\\')
            part = p + 1;
    }
    return part;
}

// What an image's identifier is made from: the name as typed, with
// -basename its file part, with -stem its file part without the last
// extension (a '.' that starts the file part starts no extension).  Returns
// the text's length.
static std::size_t id_source(const char *bmp_fname, const char **text)
{
    const char *part = Id_basename || Id_stem ? file_part(bmp_fname) : bmp_fname;
    std::size_t len = std::strlen(part);
    if (Id_stem) {
        const char *dot = std::strrchr(part, '.');
        if (dot && dot != part)
            len = static_cast<std::size_t>(dot - part);
    }
    *text = part;
    return len;
}

// Copies len characters of text into out, with room for n characters, every
// character other than an ASCII letter or digit as '_'; returns the count
// copied.
static std::size_t map_id_chars(const char *text, std::size_t len, char *out, std::size_t n)
{
    std::size_t i = 0;
    for (; i < n && i < len; i++)
        out[i] = is_id_char(text[i]) ? text[i] : '_';
    return i;
}

// The identifier of a file name: the prefix, then the name (or the part of
// it the options keep), every character other than an ASCII letter or digit
// replaced by '_'.  At most 99 characters.
void gen_bmp_id(const char *bmp_fname, char *bmp_id)
{
    std::size_t room = Bmp_id_size - 1;
    const char *text;
    std::size_t len = id_source(bmp_fname, &text);
    std::size_t n = map_id_chars(Id_prefix, std::strlen(Id_prefix), bmp_id, room);
    n += map_id_chars(text, len, bmp_id + n, room - n);
    bmp_id[n] = '\0';
}

// The identifier's part that comes from the file name, in a buffer of the
// given size.
void gen_name_part(const char *bmp_fname, char *part, std::size_t size)
{
    const char *text;
    std::size_t len = id_source(bmp_fname, &text);
    part[map_id_chars(text, len, part, size - 1)] = '\0';
}

// The length the identifier would have without the limit.
std::size_t identifier_length(const char *bmp_fname)
{
    const char *text;
    return std::strlen(Id_prefix) + id_source(bmp_fname, &text);
}

// The duplicate check keeps the run's identifiers in an open-addressing
// table of file indices (plus one; 0 is a free slot), sized to the run.
constexpr int Id_slots_max = 1 << 18;
static int Id_slot[Id_slots_max];

static U32 id_hash(const char *id)
{
    U32 h = 2166136261u;
    for (; *id; id++)
        h = (h ^ static_cast<U8>(*id)) * 16777619u;
    return h;
}

// The first file whose identifier an earlier file of the run has, or -1.
// Identifiers are at most 99 characters here.
int find_duplicate_identifier(int nfiles, char *const *fnames)
{
    char id[Bmp_id_size], other[Bmp_id_size];
    if (nfiles > Id_slots_max) {  // more names than any command line holds
        for (int k = 1; k < nfiles; k++) {
            gen_bmp_id(fnames[k], id);
            for (int j = 0; j < k; j++) {
                gen_bmp_id(fnames[j], other);
                if (std::strcmp(id, other) == 0)
                    return k;
            }
        }
        return -1;
    }
    U32 slots = 64;
    while (slots < static_cast<U32>(Id_slots_max) && slots < 2 * static_cast<U32>(nfiles))
        slots *= 2;
    std::memset(Id_slot, 0, slots * sizeof Id_slot[0]);
    for (int k = 0; k < nfiles; k++) {
        gen_bmp_id(fnames[k], id);
        U32 at = id_hash(id) & (slots - 1);
        for (; Id_slot[at] != 0; at = (at + 1) & (slots - 1)) {
            gen_bmp_id(fnames[Id_slot[at] - 1], other);
            if (std::strcmp(id, other) == 0)
                return k;
        }
        Id_slot[at] = k + 1;
    }
    return -1;
}

void init_bytearray_out() { Ba_col = -1; }


// Puts one item at text + len, opening or closing its line as the column
// says; returns the new length.
static std::size_t put_item(char *text, std::size_t len, U8 byte)
{
    if (Ba_col < 0) {
        text[len++] = '\t';
        Ba_col = 0;
    }
    std::memcpy(text + len, Hex_items.item[byte], sizeof Hex_items.item[0]);
    len += Hex_item_len;
    if (++Ba_col == Ba_items_per_line) {
        text[len++] = '\n';
        Ba_col = -1;
    }
    return len;
}

// Packed bytes as C text, "0x%2.2x, " each, eight to a tab-indented line
// whatever the image's row length.  The text is put together here and
// written a block at a time.
void out_bytearray_bytes(std::FILE *fh, const U8 *bytes, std::size_t n)
{
    char text[4096];
    std::size_t len = 0;
    std::size_t i = 0;
    while (i < n) {
        // A whole line at once, the common case.
        if (Ba_col < 0 && n - i >= static_cast<std::size_t>(Ba_items_per_line)) {
            hex_line(text + len, bytes + i);
            len += Hex_line_len;
            i += Ba_items_per_line;
        } else {
            len = put_item(text, len, bytes[i++]);
        }
        if (len > sizeof text - 64) {  // room for a whole line and its spare slot bytes
            stream_write(text, len, fh);
            len = 0;
        }
    }
    stream_write(text, len, fh);
}

void out_bytearray_byte(std::FILE *fh, int val)
{
    U8 byte = static_cast<U8>(val);
    out_bytearray_bytes(fh, &byte, 1);
}

// Ends a partly filled line.
void flush_bytearray_line(std::FILE *fh)
{
    if (Ba_col >= 0) {
        stream_putc('\n', fh);
        Ba_col = -1;
    }
}

// The size constants of an image, each a constant and a macro, and the
// header's declaration of the constant; the header repeats the macros token
// for token.
struct Size_field {
    const char *constant, *macro, *declaration;
};
constexpr Size_field Size_fields[] = {
    {"const int\t%s_width = %d;\n", "#define\t%s_WIDTH\t%d\n", "extern const int %s_width;\n"},
    {"const int\t%s_height = %d;\n", "#define\t%s_HEIGHT\t%d\n", "extern const int %s_height;\n"},
    {"const int\t%s_bpp = %d;\n", "#define\t%s_BPP\t%d\n", "extern const int %s_bpp;\n"},
};
constexpr char Count_macro[] = "#define\t%s_BITS_NBYTES\tsizeof(%s_bits)\n";

static void size_values(int target_bpp, int values[3])
{
    values[0] = static_cast<int>(Bmp_width);
    values[1] = static_cast<int>(Bmp_height);
    values[2] = target_bpp;
}

void output_size_constants(std::FILE *fh, const char *bmp_id, int target_bpp)
{
    int values[3];
    size_values(target_bpp, values);
    for (int k = 0; k < 3; k++) {
        std::fprintf(fh, Size_fields[k].constant, bmp_id, values[k]);
        std::fprintf(fh, Size_fields[k].macro, bmp_id, values[k]);
    }
}

// The byte count of the bits array, after it.
static void output_byte_count(std::FILE *fh, const char *bmp_id)
{
    std::fprintf(fh, "const int\t%s_bits_nbytes = sizeof(%s_bits);\n", bmp_id, bmp_id);
    std::fprintf(fh, Count_macro, bmp_id, bmp_id);
}

// What -attribute puts after the ']' of a bits array: a space and its text,
// or nothing.
static const char *attribute_space() { return Bits_attribute[0] ? " " : ""; }

// The bits array's definition; the byte-array writer starts afresh.
void begin_image_bits(std::FILE *fh, const char *bmp_id)
{
    std::fprintf(fh, "const unsigned char %s_bits[]%s%s = {\n", bmp_id, attribute_space(), Bits_attribute);
    init_bytearray_out();
}

// The last line of bytes, the array's end and, after it, the IMAGE
// definition or the byte-count constants.
void end_image_bits(std::FILE *fh, const char *bmp_id, int target_bpp)
{
    flush_bytearray_line(fh);
    std::fputs("};\n", fh);
    if (Want_image_struct)
        std::fprintf(fh, "const IMAGE %s = { %d, %d, %d, %s, 0, 0, (U8 *) %s_bits };\n", bmp_id,
                     static_cast<int>(Bmp_width), static_cast<int>(Bmp_height),
                     static_cast<int>(bytes_per_row(target_bpp)), depth_rules(target_bpp).color_mode, bmp_id);
    else
        output_byte_count(fh, bmp_id);
}

// -lvgl: the run's colour format at a depth.
static const Lvgl_format &run_lvgl_format(int depth)
{
    return lvgl_format(Lvgl_version, Lvgl_alpha, depth);
}

int lvgl_gray_bytes(int depth)
{
    return Lvgl_version != 0 && run_lvgl_format(depth).gray_bytes;
}

// The bytes of an image's map: its palette, then its rows.
static unsigned long lvgl_map_bytes(int target_bpp)
{
    return 4ul * static_cast<unsigned long>(run_lvgl_format(target_bpp).palette) +
           static_cast<unsigned long>(image_bytes(target_bpp));
}

// How a file or header that uses LVGL's types includes LVGL.
void output_lvgl_include(std::FILE *fh)
{
    std::fputs("#if defined(LV_LVGL_H_INCLUDE_SIMPLE)\n#include \"lvgl.h\"\n#else\n#include \"lvgl/lvgl.h\"\n#endif\n\n",
               fh);
}

// The C source's start: LVGL's include, and leave for the reserved fields
// that later LVGL releases declare after the descriptor's last documented
// one.  A positional initializer sets them to 0, and only
// -Wmissing-field-initializers would speak of them.
void output_lvgl_source_start(std::FILE *fh)
{
    output_lvgl_include(fh);
    std::fputs("/* LVGL releases with reserved fields after data start them at 0. */\n"
               "#if defined(__GNUC__)\n#pragma GCC diagnostic ignored \"-Wmissing-field-initializers\"\n#endif\n\n",
               fh);
}

// The map's definition and its palette, 4 bytes an entry (blue, green, red,
// alpha), entry L the gray that level L shows; the byte-array writer starts
// afresh.  A palette fills whole lines, so the rows start on a line of
// their own.
static void begin_lvgl_map(std::FILE *fh, const char *bmp_id, int target_bpp)
{
    std::fprintf(fh, "const uint8_t %s_map[]%s%s = {\n", bmp_id, attribute_space(), Bits_attribute);
    init_bytearray_out();
    const Depth_rules &rules = depth_rules(target_bpp);
    U8 entries[4 * Bmp_palette_size];
    const int n = run_lvgl_format(target_bpp).palette;
    for (int level = 0; level < n; level++) {
        const U8 gray = static_cast<U8>(level_gray(rules, static_cast<U32>(level)));
        U8 *entry = entries + 4 * level;
        entry[0] = entry[1] = entry[2] = gray;
        entry[3] = 0xff;
    }
    out_bytearray_bytes(fh, entries, 4 * static_cast<std::size_t>(n));
}

// The map's end and the descriptor, its fields in the order LVGL declares
// them, each structure in braces of its own, so that the initializer is C
// and C++ alike; a comment names the fields.
static void end_lvgl_map(std::FILE *fh, const char *bmp_id, int target_bpp)
{
    flush_bytearray_line(fh);
    std::fputs("};\n", fh);
    const Lvgl_version_rules &v = lvgl_version_rules(Lvgl_version);
    const char *cf = run_lvgl_format(target_bpp).name;
    const int w = static_cast<int>(Bmp_width), h = static_cast<int>(Bmp_height);
    std::fprintf(fh, "const %s %s = {\n", v.descriptor, bmp_id);
    if (v.has_stride)
        std::fprintf(fh, "\t{ LV_IMAGE_HEADER_MAGIC, %s, 0, %d, %d, %d, 0 },"
                         "\t/* header: magic, cf, flags, w, h, stride, reserved_2 */\n",
                     cf, w, h, static_cast<int>(bytes_per_row(target_bpp)));
    else
        std::fprintf(fh, "\t{ %s, 0, 0, %d, %d },\t/* header: cf, always_zero, reserved, w, h */\n", cf, w, h);
    std::fprintf(fh, "\t%lu,\t/* data_size */\n\t%s_map,\t/* data */\n};\n", lvgl_map_bytes(target_bpp), bmp_id);
}

// What comes before an image's bytes: its size constants (unless an IMAGE
// definition follows them), then the bits array's declaration; with -lvgl
// the map's declaration and palette.
void output_c_image_start(std::FILE *fh, const char *bmp_id, int target_bpp)
{
    if (Lvgl_version) {
        begin_lvgl_map(fh, bmp_id, target_bpp);
        return;
    }
    if (!Want_image_struct)
        output_size_constants(fh, bmp_id, target_bpp);
    begin_image_bits(fh, bmp_id);
}

// What follows them: the bits array's end (or the map's and the
// descriptor), the empty line that ends the image, and its declarations in
// the header.
void output_c_image_end(std::FILE *fh, const char *bmp_id, int target_bpp)
{
    if (Lvgl_version)
        end_lvgl_map(fh, bmp_id, target_bpp);
    else
        end_image_bits(fh, bmp_id, target_bpp);
    std::fputs("\n", fh);
    if (Header_out)
        output_header_image(Header_out, bmp_id, target_bpp);
}

// The lookup tables of -array, each naming one symbol of every image, with
// -table_prefix in front of their names.
struct Lookup_table {
    const char *type, *space, *name, *suffix;
};
constexpr Lookup_table Lookup_tables[] = {
    {"const int", "\t", "Bmp_width_array", "_WIDTH"},
    {"const int", "\t", "Bmp_height_array", "_HEIGHT"},
    {"const int", "\t", "Bmp_bpp_array", "_BPP"},
    {"const unsigned char * const", " ", "Bmp_bits_array", "_bits"},
    {"const int", "\t", "Bmp_bits_nbytes_array", "_BITS_NBYTES"},
};

// The longest of the table names, whose length with -table_prefix in front
// is held to the identifier limit.
const char *longest_table_name()
{
    const char *longest = "Num_bitmaps";
    for (const Lookup_table &t : Lookup_tables) {
        if (std::strlen(t.name) > std::strlen(longest))
            longest = t.name;
    }
    return longest;
}

// The image count and the tables over all images of the run, in
// command-line order.  They name the size macros, which -image_struct leaves
// out of the C source (the header has them); both are written as asked.
void output_lookup_tables(std::FILE *fh, int nfiles, char *const *fnames)
{
    std::fprintf(fh, "const int\t%sNum_bitmaps = %d;\n\n", Table_prefix, nfiles);
    for (const Lookup_table &t : Lookup_tables) {
        std::fprintf(fh, "%s%s%s%s[] = {\n", t.type, t.space, Table_prefix, t.name);
        for (int i = 0; i < nfiles; i++) {
            char bmp_id[Bmp_id_size];
            gen_bmp_id(fnames[i], bmp_id);
            std::fprintf(fh, "\t%s%s,\n", bmp_id, t.suffix);
        }
        std::fputs("};\n\n", fh);
    }
}

// The C source's first line with -header: its declarations come first, so
// that the const definitions keep external linkage in C++ too.
void output_header_include(std::FILE *fh, const char *header_path)
{
    std::fprintf(fh, "#include \"%s\"\n\n", file_part(header_path));
}

// The header's guard: GRAYPACK_ and its file name, upper case, every
// character other than a letter or digit as '_'.
static void put_guard(std::FILE *fh, const char *header_path)
{
    std::fputs("GRAYPACK_", fh);
    for (const char *p = file_part(header_path); *p; p++) {
        char c = *p;
        std::fputc(!is_id_char(c) ? '_' : c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c, fh);
    }
}

void output_header_start(std::FILE *fh, const char *header_path)
{
    std::fputs("/* Declarations of the images converted by graypack. */\n#ifndef ", fh);
    put_guard(fh, header_path);
    std::fputs("\n#define ", fh);
    put_guard(fh, header_path);
    std::fputs("\n\n", fh);
    if (Lvgl_version)
        output_lvgl_include(fh);
    std::fputs("#ifdef __cplusplus\nextern \"C\" {\n#endif\n", fh);
}

// One image of -lvgl: the map, with its size, and the descriptor.
static void output_header_lvgl(std::FILE *fh, const char *bmp_id, int target_bpp)
{
    char size[24] = "";
    if (lvgl_map_bytes(target_bpp) > 0)
        std::snprintf(size, sizeof size, "%lu", lvgl_map_bytes(target_bpp));
    std::fprintf(fh, "\nextern const uint8_t %s_map[%s]%s%s;\n", bmp_id, size, attribute_space(), Bits_attribute);
    std::fprintf(fh, "extern const %s %s;\n", lvgl_version_rules(Lvgl_version).descriptor, bmp_id);
}

// One image: its macros, then a declaration of everything its C source
// defines.  The bits array has its size, so that the byte-count macro works
// wherever the header is included.
void output_header_image(std::FILE *fh, const char *bmp_id, int target_bpp)
{
    if (Lvgl_version) {
        output_header_lvgl(fh, bmp_id, target_bpp);
        return;
    }
    int values[3];
    size_values(target_bpp, values);
    std::fputc('\n', fh);
    for (int k = 0; k < 3; k++)
        std::fprintf(fh, Size_fields[k].macro, bmp_id, values[k]);
    std::fprintf(fh, Count_macro, bmp_id, bmp_id);
    if (!Want_image_struct) {
        for (const Size_field &f : Size_fields)
            std::fprintf(fh, f.declaration, bmp_id);
    }
    unsigned long nbytes = static_cast<unsigned long>(image_bytes(target_bpp));
    if (nbytes > 0)
        std::fprintf(fh, "extern const unsigned char %s_bits[%lu]%s%s;\n", bmp_id, nbytes, attribute_space(),
                     Bits_attribute);
    else
        std::fprintf(fh, "extern const unsigned char %s_bits[]%s%s;\n", bmp_id, attribute_space(), Bits_attribute);
    if (Want_image_struct)
        std::fprintf(fh, "extern const IMAGE %s;\n", bmp_id);
    else
        std::fprintf(fh, "extern const int %s_bits_nbytes;\n", bmp_id);
}

void output_header_tables(std::FILE *fh, int nfiles)
{
    std::fprintf(fh, "\nextern const int %sNum_bitmaps;\n", Table_prefix);
    for (const Lookup_table &t : Lookup_tables)
        std::fprintf(fh, "extern %s %s%s[%d];\n", t.type, Table_prefix, t.name, nfiles);
}

void output_header_end(std::FILE *fh)
{
    std::fputs("\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n", fh);
}
