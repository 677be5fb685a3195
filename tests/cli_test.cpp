// The command line and the run as a whole, through the built executable:
// options, their checks, the output stream, failures and their messages.
#include "support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// An 8 x 1 one-bit image without colour count: set bits are black.
Bytes tiny_bmp()
{
    Bmp b;
    b.bpp = 1;
    b.width = 8;
    b.ncolors = 0;
    b.palette = {0x00000000, 0x00FFFFFF};  // ignored: the count is 0
    // A bitmap row is filled to a multiple of four bytes. The 8 pixels take one byte, so the three
    // zeros are fill, and only 0xA5 may reach the output.
    b.data = {0xA5, 0, 0, 0};
    return bmp_bytes(b);
}

// The whole expected C text for tiny.bmp, compared byte for byte, so its tabs, the blank before
// the newline after 0xa5 and the empty last line all count. The names come from the file name with
// the dot turned into an underscore.
const char Tiny_c[] =
    "const int\ttiny_bmp_width = 8;\n"
    "#define\ttiny_bmp_WIDTH\t8\n"
    "const int\ttiny_bmp_height = 1;\n"
    "#define\ttiny_bmp_HEIGHT\t1\n"
    "const int\ttiny_bmp_bpp = 1;\n"
    "#define\ttiny_bmp_BPP\t1\n"
    "const unsigned char tiny_bmp_bits[] = {\n"
    "\t0xa5, \n"
    "};\n"
    "const int\ttiny_bmp_bits_nbytes = sizeof(tiny_bmp_bits);\n"
    "#define\ttiny_bmp_BITS_NBYTES\tsizeof(tiny_bmp_bits)\n"
    "\n";

// The binary form of the same picture. Its last byte is the 0xa5 that Tiny_c lists as text.
const char Tiny_bin[] = "PXL1\x08\x00\x01\x00\x01\x00\x00\0\0\0\0\0\0\0\0\0\xa5";

// One run of the tool: its words, then the exit status and the complete text of both streams. The
// name serves only to tell the cases apart in a failure message.
struct CliCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

TEST(CommandLine, OptionsChecksAndMessages)
{
    const std::string tiny_c = Tiny_c;
    // The length is given because the data holds zero bytes: built from the pointer alone, the
    // string would end after five characters, at the first zero. The 1 taken off is the terminator
    // that the compiler adds to the literal.
    const std::string tiny_bin(Tiny_bin, sizeof Tiny_bin - 1);
    const std::string warning =
        "graypack: ***WARNING*** -art_palette is OBSOLETE and will go away soon\n";
    // Each case pins both streams, so a refusal must leave standard output empty, while a failure
    // at a later image must leave the text of the earlier ones there. The -outfile case at the end
    // shows only that nothing goes to standard output; what lands in the file is compared in the
    // next test.
    const CliCase cases[] = {
        {"no words", {}, 1, "", "Usage: graypack [-options] filename.bmp [...]\n"},
        {"options only", {"-lcdorder", "-array"}, 1, "", "Usage: graypack [-options] filename.bmp [...]\n"},
        {"unknown option", {"-bogus", "tiny.bmp"}, 1, "", "Unknown option: -bogus\n"},
        {"a lone dash", {"-", "tiny.bmp"}, 1, "", "Unknown option: -\n"},
        {"options are case-sensitive", {"-TO_BIN", "tiny.bmp"}, 1, "", "Unknown option: -TO_BIN\n"},
        {"no prefix matching", {"-to_binary", "tiny.bmp"}, 1, "", "Unknown option: -to_binary\n"},
        {"-outfile last", {"-outfile"}, 1, "", "-outfile needs argument!\n"},
        {"binary with -array", {"-to_bin", "-array", "tiny.bmp"}, 1, "",
         "multi-file/array output only works for 'C' output!\n"},
        {"binary with two files", {"-to_bin", "tiny.bmp", "tiny.bmp"}, 1, "",
         "multi-file/array output only works for 'C' output!\n"},
        {"C output", {"tiny.bmp"}, 0, tiny_c, ""},
        {"binary output", {"-to_bin", "tiny.bmp"}, 0, tiny_bin, ""},
        {"the last form wins", {"-to_bin", "-to_c", "tiny.bmp"}, 0, tiny_c, ""},
        {"-art_palette warns and goes on", {"-art_palette", "tiny.bmp"}, 0, tiny_c, warning},
        {"-image_struct is ignored in binary form", {"-image_struct", "-to_bin", "tiny.bmp"}, 0,
         tiny_bin, ""},
        {"missing input", {"nope.bmp"}, 1, "", "Cant open 'nope.bmp'!\n"},
        {"every word after the first name is a name", {"tiny.bmp", "-array"}, 1, tiny_c,
         "Cant open '-array'!\n"},
        {"output of earlier images stays", {"tiny.bmp", "text.bmp"}, 1, tiny_c,
         "Error reading bmp header!\n"},
        {"output path cannot be created", {"-outfile", "no/such/dir.c", "tiny.bmp"}, 1, "",
         "Cannot create 'no/such/dir.c'!\n"},
        {"-outfile names the output", {"-outfile", "out.c", "tiny.bmp"}, 0, "", ""},
    };
    for (const CliCase &c : cases) {
        // Each case gets a directory of its own, so a file that one run creates, such as out.c,
        // can't influence the next.
        TempDir dir;
        dir.write("tiny.bmp", tiny_bmp());
        dir.write_text("text.bmp", "not a bitmap at all, just text\n");
        RunResult r = run_tool(dir, c.args);
        // EXPECT rather than ASSERT, so one failing case doesn't hide the results of those after
        // it.
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST(CommandLine, OutfileTakesTheNextWordWhateverItLooksLike)
{
    TempDir dir;
    dir.write("tiny.bmp", tiny_bmp());
    // Both words after -outfile are also valid options. The second path replaces the first, and
    // the text equals the plain Tiny_c, so -array had no effect as an option.
    RunResult r = run_tool(dir, {"-outfile", "-array", "-outfile", "-lcdorder", "tiny.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.exists("-array")) << "an earlier path is never opened";
    EXPECT_EQ(dir.read("-lcdorder"), Tiny_c);
}

TEST(CommandLine, RefusedCombinationsCreateNoOutputFile)
{
    TempDir dir;
    dir.write("tiny.bmp", tiny_bmp());
    // Binary output takes a single image, so the two names are refused. The check has to come
    // before the output is opened, or an empty out.bin would stay behind.
    RunResult r = run_tool(dir, {"-to_bin", "-outfile", "out.bin", "tiny.bmp", "tiny.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("out.bin"));
}

TEST(CommandLine, FileNamesLongerThanAnIdentifierAreRefused)
{
    TempDir dir;
    dir.write("tiny.bmp", tiny_bmp());
    std::string ok = std::string(91, 'a') + ".bmp.bmp";  // 99 bytes
    // One letter more makes 100 bytes, so the two names lie on either side of the limit.
    std::string too_long = std::string(92, 'a') + ".bmp.bmp";
    dir.write(ok, tiny_bmp());
    // The long name exists on disk too, so the refusal can only come from its length and not from
    // a failed open.
    dir.write(too_long, tiny_bmp());

    RunResult r = run_tool(dir, {ok});
    EXPECT_EQ(r.status, 0);
    // Both dots become underscores, so .bmp.bmp ends up as _bmp_bmp in the identifier.
    EXPECT_NE(r.out.find("const int\t" + std::string(91, 'a') + "_bmp_bmp_width = 8;\n"),
              std::string::npos);

    // The good file comes first and its output is kept, which shows that a name's length is judged
    // when its turn comes, not for all names at the start.
    r = run_tool(dir, {"tiny.bmp", too_long});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Tiny_c);
    EXPECT_EQ(r.err, "File name too long: " + too_long + "\n");
}

TEST(CommandLine, AnOutputThatIsAlsoAnInputIsRefusedUntouched)
{
    TempDir dir;
    const Bytes bmp = tiny_bmp();
    dir.write("tiny.bmp", bmp);
    // The link's target is relative to the directory that holds the link. Both links are asserted,
    // since the loop below would test something else without them.
    ASSERT_EQ(symlink("tiny.bmp", dir.file("link.bmp").c_str()), 0);
    ASSERT_EQ(link(dir.file("tiny.bmp").c_str(), dir.file("hard.bmp").c_str()), 0);
    // Five ways to name one file. The hard link is the hardest to detect: it has a path of its own
    // and no link to resolve, so comparing paths isn't enough.
    const std::vector<std::string> outs = {"tiny.bmp", "./tiny.bmp", "link.bmp", "hard.bmp",
                                           dir.file("tiny.bmp")};
    for (const std::string &out : outs) {
        // An absent input stands first, yet the message is about the output: the comparison must
        // pass over it and reach tiny.bmp before any input is opened for conversion.
        RunResult r = run_tool(dir, {"-outfile", out, "missing.bmp", "tiny.bmp"});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(r.err, "Output file '" + out + "' is also an input!\n") << out;
        // Opening an output for writing normally empties it, so unchanged bytes show that the
        // refusal came first.
        EXPECT_EQ(dir.read("tiny.bmp"), std::string(bmp.begin(), bmp.end())) << out;
    }
    // A device is not a file with an identity of its own: it is the same
    // when its name resolves to the same path.
    RunResult dev = run_tool(dir, {"-outfile", "/dev/null", "/dev/null"});
    EXPECT_EQ(dev.status, 1);
    EXPECT_EQ(dev.err, "Output file '/dev/null' is also an input!\n");
    // An input that does not exist cannot be the output.
    dir.write_text("old.c", "old");
    // The first image replaces the old content before the second name fails, and its text stays in
    // old.c although the run ends with an error.
    RunResult r = run_tool(dir, {"-outfile", "old.c", "tiny.bmp", "nothere.bmp"});
    EXPECT_EQ(r.err, "Cant open 'nothere.bmp'!\n");
    EXPECT_EQ(dir.read("old.c"), Tiny_c);
}

TEST(CommandLine, AFailedWriteFailsTheRun)
{
    TempDir dir;
    dir.write("tiny.bmp", tiny_bmp());
    // Writes to /dev/full fail for lack of space. Such small outputs may sit in a buffer until
    // they are flushed, so the error may not show before the end of the run.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"tiny.bmp"}, {"-to_bin", "tiny.bmp"}, {"-array", "tiny.bmp", "tiny.bmp"}}) {
        RunResult r = run_tool(dir, args, GRAYPACK_EXE, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error writing output!\n");
        // The same run again with the device named by -outfile. The option goes in front because
        // words after the first file name are taken as names.
        std::vector<std::string> named = {"-outfile", "/dev/full"};
        named.insert(named.end(), args.begin(), args.end());
        r = run_tool(dir, named);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error writing output!\n");
    }
}

TEST(CommandLine, AFailureBeforeTheEndReportsOnlyItsOwnMessage)
{
    TempDir dir;
    dir.write("tiny.bmp", tiny_bmp());
    // The text for tiny.bmp can't be written here either, but the run ends at the absent second
    // file and must not add the write error to that message.
    RunResult r = run_tool(dir, {"tiny.bmp", "nope.bmp"}, GRAYPACK_EXE, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cant open 'nope.bmp'!\n");
}

}  // namespace
