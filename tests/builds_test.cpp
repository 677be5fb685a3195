// What a firmware build meets: messages that name their file (-named_errors),
// identifiers from the file's stem (-stem), lookup tables of two runs in one
// program (-table_prefix), -h, and -header runs that put their files in
// place all at once or leave the paths as they were, a signal included.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "graypack.h"

namespace {

const std::uint32_t White = 0x00FFFFFF;
const std::uint32_t Black = 0x00000000;

// An 8 x 1 one-bit image: bits 0xa5 (or the given byte), set bits black.
Bytes tiny_bmp(std::uint8_t bits = 0xA5, std::int32_t width = 8)
{
    Bmp b;
    b.bpp = 1;
    b.width = width;
    b.palette = {White, Black};
    b.data = {bits, 0, 0, 0};
    return bmp_bytes(b);
}

// Every line of a message with "NAME: " in front.
std::string named(const std::string &name, const std::string &message)
{
    std::string out;
    for (std::size_t at = 0; at < message.size();) {
        std::size_t end = message.find('\n', at);
        end = end == std::string::npos ? message.size() : end + 1;
        out += name + ": " + message.substr(at, end - at);
        at = end;
    }
    return out;
}

// Each refusal about an input file, without -named_errors and with it: the
// same output, and the message with the file's name in front of each line.
TEST(NamedErrors, EveryMessageAboutAFileStartsWithItsName)
{
    Bmp sixteen;
    sixteen.bpp = 48;
    sixteen.width = 1;
    sixteen.data = {0, 0, 0, 0};
    Bmp fields;
    fields.bpp = 32;
    fields.width = 1;
    fields.compression = 3;
    fields.hdr_size = 36;
    fields.masks = {0xFF0000, 0xFF00, 0xFF};
    fields.data = {0, 0, 0, 0};
    Bytes cut = tiny_bmp();
    cut.resize(cut.size() - 1);
    Bmp rle;
    rle.bpp = 1;
    rle.width = 8;
    rle.compression = 1;
    rle.palette = {White, Black};
    const struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string file, err;
    } cases[] = {
        {"not a BMP", {"a.bmp", "notes.bmp", "b.bmp"}, "notes.bmp", "Error reading bmp header!\n"},
        {"a two-line refusal", {"a.bmp", "d/sixteen.bmp"}, "d/sixteen.bmp",
         "Unsupported color depth: 48!\nError reading bmp header!\n"},
        {"bit fields", {"fields.bmp"}, "fields.bmp", "Invalid bit fields!\nError reading bmp header!\n"},
        {"missing", {"a.bmp", "missing.bmp"}, "missing.bmp", "Cant open 'missing.bmp'!\n"},
        {"cut short", {"-to_bin", "cut.bmp"}, "cut.bmp", "EOF reading: cut.bmp\n"},
        {"compression", {"rle.bmp"}, "rle.bmp", "1bpp does not support compression\n"},
        {"name too long", {"a.bmp", std::string(100, 'n')}, std::string(100, 'n'),
         "File name too long: " + std::string(100, 'n') + "\n"},
        {"identifier too long", {"-prefix", "p", "a.bmp", std::string(99, 'n')}, std::string(99, 'n'),
         "Identifier too long: p" + std::string(99, 'n') + "\n"},
        {"the later of two identifiers", {"-basename", "a.bmp", "d/a.bmp"}, "d/a.bmp", "Duplicate identifier: a_bmp\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("a.bmp", tiny_bmp());
        dir.write("b.bmp", tiny_bmp());
        dir.write("d/a.bmp", tiny_bmp());
        dir.write_text("notes.bmp", "notes\n");
        dir.write("d/sixteen.bmp", bmp_bytes(sixteen));
        dir.write("fields.bmp", bmp_bytes(fields));
        dir.write("cut.bmp", cut);
        dir.write("rle.bmp", bmp_bytes(rle));
        RunResult plain = run_tool(dir, c.args);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-named_errors");
        RunResult with = run_tool(dir, args);
        EXPECT_EQ(plain.status, 1) << c.name;
        EXPECT_EQ(plain.err, c.err) << c.name;
        EXPECT_EQ(with.status, 1) << c.name;
        EXPECT_EQ(with.err, named(c.file, c.err)) << c.name;
        EXPECT_EQ(with.out, plain.out) << c.name;
    }
}

// Messages that name no input file, or that name theirs already, keep their
// form.
TEST(NamedErrors, OtherMessagesKeepTheirForm)
{
    Png png;
    png.color_type = 0;
    png.samples = {0x80};
    std::vector<PngChunk> chunks = png_chunks(png);
    chunks[1].bad_crc = true;  // the IDAT chunk
    Bmp big;
    big.bpp = 24;
    big.width = 1000;
    big.height = 100;
    big.data.assign(3000 * 100, 0x40);
    const struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"a bad value", {"-depth", "3", "a.bmp"}, 1},
        {"an output that is an input", {"-outfile", "a.bmp", "a.bmp"}, 1},
        {"output that cannot be written", {"-outfile", "/dev/full", "a.bmp", "big.bmp"}, 1},
        {"a damaged PNG", {"a.bmp", "bad.png"}, 1},
        {"a warning", {"-art_palette", "a.bmp"}, 0},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("a.bmp", tiny_bmp());
        dir.write("big.bmp", bmp_bytes(big));
        dir.write("bad.png", png_file(chunks));
        RunResult plain = run_tool(dir, c.args);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-named_errors");
        RunResult with = run_tool(dir, args);
        EXPECT_EQ(plain.status, c.status) << c.name;
        EXPECT_NE(plain.err, "") << c.name;
        EXPECT_EQ(with.status, c.status) << c.name;
        if (std::string(c.name) == "a damaged PNG" && !Png_input_built)
            EXPECT_EQ(with.err, named("bad.png", plain.err)) << c.name;
        else
            EXPECT_EQ(with.err, plain.err) << c.name;
    }
}

// -stem: the file part without its last extension.
TEST(Stem, IdentifiersFromTheFilesStem)
{
    const struct Case {
        std::vector<std::string> args;
        std::string id;
    } cases[] = {
        {{"-stem", "img/logo.png"}, "logo"},
        {{"-stem", "a.b.bmp"}, "a_b"},
        {{"-stem", "-prefix", "icon_", "img/icon.png"}, "icon_icon"},
        {{"-stem", "img/.hidden"}, "_hidden"},
        {{"-stem", "img/noext"}, "noext"},
        {{"-stem", "-basename", "img/logo.png"}, "logo"},
        {{"-basename", "-prefix", "icon_", "img/icon.png"}, "icon_icon_png"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        for (const char *f : {"img/logo.png", "a.b.bmp", "img/icon.png", "img/.hidden", "img/noext"})
            dir.write(f, tiny_bmp());
        RunResult r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, 0) << c.id << r.err;
        EXPECT_NE(r.out.find("const unsigned char " + c.id + "_bits[] = {\n\t0xa5, \n};\n"), std::string::npos)
            << c.id << "\n" << r.out;
    }
    // The identifier checks of -basename, on the stem: the extension counts
    // for nothing.
    TempDir dir;
    dir.write("logo.bmp", tiny_bmp());
    dir.write("img/logo.png", tiny_bmp());
    dir.write(std::string(99, 's') + ".bmp", tiny_bmp());
    dir.write(std::string(100, 's') + ".bmp", tiny_bmp());
    RunResult dup = run_tool(dir, {"-stem", "logo.bmp", "img/logo.png"});
    EXPECT_EQ(dup.status, 1);
    EXPECT_EQ(dup.err, "Duplicate identifier: logo\n");
    EXPECT_EQ(dup.out, "");
    EXPECT_EQ(run_tool(dir, {"-stem", std::string(99, 's') + ".bmp"}).status, 0);
    RunResult longer = run_tool(dir, {"-stem", std::string(100, 's') + ".bmp"});
    EXPECT_EQ(longer.status, 1);
    EXPECT_EQ(longer.err, "Identifier too long: " + std::string(100, 's') + "\n");
}

// -table_prefix renames the tables of -array, in the source and the header;
// two such runs link into one program, checked by a real compiler.
TEST(TablePrefix, TwoArraySetsLinkIntoOneProgram)
{
    TempDir dir;
    dir.write("img/a.bmp", tiny_bmp(0xA5));
    dir.write("img/b.bmp", tiny_bmp(0x3C, 16));
    RunResult ui = run_tool(dir, {"-array", "-stem", "-prefix", "ui_", "-table_prefix", "ui_", "-header", "ui.h",
                                  "-outfile", "ui.c", "img/a.bmp", "img/b.bmp"});
    RunResult fonts = run_tool(dir, {"-array", "-stem", "-prefix", "font_", "-table_prefix", "Font", "-header",
                                     "fonts.h", "-outfile", "fonts.c", "img/b.bmp"});
    ASSERT_EQ(ui.status, 0) << ui.err;
    ASSERT_EQ(fonts.status, 0) << fonts.err;
    const std::string source = dir.read("ui.c");
    EXPECT_NE(source.find("const int\tui_Num_bitmaps = 2;\n"), std::string::npos);
    EXPECT_NE(source.find("const int\tui_Bmp_width_array[] = {\n\tui_a_WIDTH,\n\tui_b_WIDTH,\n};\n"), std::string::npos);
    EXPECT_NE(source.find("const unsigned char * const ui_Bmp_bits_array[] = {\n"), std::string::npos);
    EXPECT_EQ(source.find(" Num_bitmaps"), std::string::npos);
    const std::string header = dir.read("ui.h");
    EXPECT_NE(header.find("extern const int ui_Num_bitmaps;\n"), std::string::npos);
    EXPECT_NE(header.find("extern const int ui_Bmp_bits_nbytes_array[2];\n"), std::string::npos);
    dir.write_text("main.c", "#include \"ui.h\"\n#include \"fonts.h\"\n"
                             "int main(void)\n{\n"
                             "    return !(ui_Num_bitmaps == 2 && FontNum_bitmaps == 1 && ui_Bmp_width_array[1] == 16 &&\n"
                             "             FontBmp_width_array[0] == 16 && ui_Bmp_bits_array[0][0] == 0xa5 &&\n"
                             "             FontBmp_bits_array[0][0] == 0x3c && ui_Bmp_bits_nbytes_array[1] == 2);\n"
                             "}\n");
    const std::string cc = std::string(GRAYPACK_CC) + " -std=c99 -Wall -Wextra -pedantic -Werror -I" + dir.path;
    const std::string build = cc + " " + dir.file("main.c") + " " + dir.file("ui.c") + " " + dir.file("fonts.c") +
                              " -o " + dir.file("check");
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    EXPECT_EQ(std::system(dir.file("check").c_str()), 0);

    // Its value follows the rule of -prefix; with it the longest table name
    // keeps within the identifier limit.
    const std::string p79(79, 'p');
    const struct Refusal {
        std::vector<std::string> args;
        std::string err;
    } refusals[] = {
        {{"-table_prefix", "1ui"}, "Bad prefix: 1ui\n"},
        {{"-table_prefix", ""}, "Bad prefix: \n"},
        {{"-table_prefix", "ui-"}, "Bad prefix: ui-\n"},
        {{"-array", "-table_prefix", p79}, "Identifier too long: " + p79 + "Bmp_bits_nbytes_array\n"},
    };
    for (const Refusal &c : refusals) {
        std::vector<std::string> args = c.args;
        args.push_back("img/a.bmp");
        RunResult r = run_tool(dir, args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(run_tool(dir, {"-array", "-table_prefix", std::string(78, 'p'), "img/a.bmp"}).status, 0);
}

TEST(Help, ShortFormShowsTheSame)
{
    TempDir dir;
    RunResult help = run_tool(dir, {"--help"});
    RunResult h = run_tool(dir, {"-h"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.err, "");
    EXPECT_EQ(h.out, help.out);
    EXPECT_NE(h.out.find("\n  -h "), std::string::npos);
}

// The names in a directory, those of the test's own files left out.
std::vector<std::string> names_in(const TempDir &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
        std::string name = entry.path().filename().string();
        if (name[0] != '.')
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A run ended by SIGINT, SIGTERM or SIGHUP while it waits for its second
// input, a pipe, leaves the header and the C source as they were.
TEST(HeaderAllOrNothing, ASignalLeavesBothPathsAsTheyWere)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool existed : {false, true}) {
            TempDir dir;
            dir.write("a.bmp", tiny_bmp());
            if (existed) {
                dir.write_text("h.h", "an older header\n");
                dir.write_text("o.c", "an older source\n");
            }
            ASSERT_EQ(mkfifo(dir.file("pipe.bmp").c_str(), 0600), 0);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int null = open("/dev/null", O_WRONLY);
                if (null < 0 || chdir(dir.path.c_str()) != 0)
                    _exit(127);
                dup2(null, 1);
                dup2(null, 2);
                // A shell that ran the test may have left SIGINT ignored.
                std::signal(sig, SIG_DFL);
                execl(GRAYPACK_EXE, "graypack", "-header", "h.h", "-outfile", "o.c", "a.bmp", "pipe.bmp",
                      static_cast<char *>(nullptr));
                _exit(127);
            }
            // The pipe opens for writing once graypack opens it for reading,
            // after its first image; with nothing written its read waits.
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 20000; tries++) {
                fd = open(dir.file("pipe.bmp").c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0)
                    usleep(500);
            }
            ASSERT_GE(fd, 0) << "graypack never opened its second input";
            kill(pid, sig);
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            close(fd);
            const std::string what = std::string(strsignal(sig)) + (existed ? ", over older files" : "");
            EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << what;
            std::vector<std::string> expected = {"a.bmp", "pipe.bmp"};
            if (existed)
                expected = {"a.bmp", "h.h", "o.c", "pipe.bmp"};
            EXPECT_EQ(names_in(dir), expected) << what;
            if (existed) {
                EXPECT_EQ(dir.read("h.h"), "an older header\n") << what;
                EXPECT_EQ(dir.read("o.c"), "an older source\n") << what;
            }
        }
    }
}

std::int64_t mtime_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : -1;
}

// A successful run replaces both files; a header whose text did not change
// (an icon's pixels edited, not its size) is left as it was, time included,
// so that what includes it need not be rebuilt.
TEST(HeaderAllOrNothing, AnUnchangedHeaderKeepsItsTime)
{
    TempDir dir;
    dir.write("a.bmp", tiny_bmp(0xA5));
    const std::vector<std::string> args = {"-header", "h.h", "-outfile", "o.c", "a.bmp"};
    ASSERT_EQ(run_tool(dir, args).status, 0);
    const std::string first_header = dir.read("h.h");
    struct utimbuf old_times = {1000000000, 1000000000};
    ASSERT_EQ(utime(dir.file("h.h").c_str(), &old_times), 0);
    ASSERT_EQ(utime(dir.file("o.c").c_str(), &old_times), 0);

    dir.write("a.bmp", tiny_bmp(0x5A));
    ASSERT_EQ(run_tool(dir, args).status, 0);
    EXPECT_EQ(dir.read("h.h"), first_header);
    EXPECT_EQ(mtime_of(dir.file("h.h")), 1000000000);
    EXPECT_NE(mtime_of(dir.file("o.c")), 1000000000);
    EXPECT_NE(dir.read("o.c").find("\t0x5a, \n"), std::string::npos);

    dir.write("a.bmp", tiny_bmp(0x5A, 16));
    ASSERT_EQ(run_tool(dir, args).status, 0);
    EXPECT_NE(dir.read("h.h"), first_header);
    EXPECT_NE(dir.read("h.h").find("#define\ta_bmp_WIDTH\t16\n"), std::string::npos);
    EXPECT_NE(mtime_of(dir.file("h.h")), 1000000000);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.bmp", "h.h", "o.c"}));

    // A link is written through, in place, as before.
    TempDir linked;
    linked.write("a.bmp", tiny_bmp());
    linked.write_text("real.h", "old\n");
    ASSERT_EQ(symlink("real.h", linked.file("h.h").c_str()), 0);
    ASSERT_EQ(run_tool(linked, args).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(linked.file("h.h")));
    EXPECT_EQ(linked.read("real.h"), first_header);
    // A link to the other file's path is the other file.
    ASSERT_EQ(symlink("h2.h", linked.file("o2.c").c_str()), 0);
    RunResult both = run_tool(linked, {"-header", "h2.h", "-outfile", "o2.c", "a.bmp"});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "Output file 'h2.h' is also an input!\n");
}

}  // namespace
