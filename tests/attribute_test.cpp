// -attribute: its text after the ']' of every bits array in the C source
// and the header, the values it refuses, and what real compilers make of
// the output: the host compiler's alignment and section, and avr-gcc's
// program memory where avr-gcc was found when the build was configured.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// text with every from replaced by to; count gets the number replaced.
std::string replaced(std::string text, const std::string &from, const std::string &to, int *count)
{
    *count = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        ++*count;
    }
    return text;
}

// The text goes after the ']' of both bits arrays, one space before it and
// " =" or ";" after it, and nothing else of either file changes.
TEST(Attribute, TextAfterEveryBitsArrayInSourceAndHeader)
{
    const std::string attributes[] = {
        "PROGMEM",
        "__attribute__((aligned(4)))",
        "__attribute__((section(\".rodata.icons\")))",
        "__attribute__ ((used, aligned (8)))",
        "a / b * c # \"q\" 'c' \\ [1] (2) ~!",  // '/' and '*' that open and close no comment
        std::string(99, 'A'),
    };
    const struct {
        std::vector<std::string> args;
        const char *a_size;  // a.bmp's bytes
    } forms[] = {{{}, "1"}, {{"-image_struct"}, "1"}, {{"-array"}, "1"}, {{"-depth", "2", "-lcdorder"}, "2"}};
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    dir.write("b.bmp", levels_bmp());
    for (const auto &[form, a_size] : forms) {
        std::vector<std::string> args = {"-header", "h.h"};
        args.insert(args.end(), form.begin(), form.end());
        args.insert(args.end(), {"a.bmp", "b.bmp"});
        RunResult without = run_tool(dir, args);
        ASSERT_EQ(without.status, 0) << without.err;
        const std::string header = dir.read("h.h");
        for (const std::string &text : attributes) {
            std::vector<std::string> with_args = {"-attribute", text};
            with_args.insert(with_args.end(), args.begin(), args.end());
            RunResult with = run_tool(dir, with_args);
            const std::string what = text + " with" + (form.empty() ? " no option" : " " + form[0]);
            ASSERT_EQ(with.status, 0) << what << ": " << with.err;
            EXPECT_EQ(with.err, "") << what;
            int n = 0;
            EXPECT_EQ(with.out, replaced(without.out, "_bits[] = {\n", "_bits[] " + text + " = {\n", &n)) << what;
            EXPECT_EQ(n, 2) << what;
            const std::string new_header = dir.read("h.h");
            std::string expected = header;
            for (const char *size : {"[1]", "[2]", "[4]"}) {
                int m = 0;
                expected = replaced(expected, std::string("_bits") + size + ";\n",
                                    std::string("_bits") + size + " " + text + ";\n", &m);
                n += m;
            }
            EXPECT_EQ(new_header, expected) << what;
            EXPECT_EQ(n, 4) << what;
            EXPECT_NE(with.out.find("const unsigned char a_bmp_bits[] " + text + " = {\n"), std::string::npos) << what;
            EXPECT_NE(new_header.find("extern const unsigned char a_bmp_bits[" + std::string(a_size) + "] " + text + ";\n"), std::string::npos)
                << what;
        }
    }
    // Without -header the C source carries it the same way; the last value
    // wins.
    RunResult r = run_tool(dir, {"-attribute", "X", "-attribute", "PROGMEM", "a.bmp"});
    EXPECT_EQ(r.status, 0);
    int n = 0;
    EXPECT_EQ(r.out, replaced(run_tool(dir, {"a.bmp"}).out, "a_bmp_bits[] = {", "a_bmp_bits[] PROGMEM = {", &n));
    EXPECT_EQ(n, 1);
}

// Every bad text is refused when it is scanned, before anything else is
// checked and before an output exists; a good one with binary output is
// refused after -header's check, before the identifiers'.
TEST(Attribute, RefusedTextsAndBinaryOutput)
{
    const std::string p95(95, 'p');
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"empty", {"-attribute", "", "a.bmp"}, "Bad attribute: \n"},
        {"100 characters", {"-attribute", std::string(100, 'A'), "a.bmp"}, "Bad attribute: " + std::string(100, 'A') + "\n"},
        {"a semicolon", {"-attribute", "PROGMEM; int x", "a.bmp"}, "Bad attribute: PROGMEM; int x\n"},
        {"an opening brace", {"-attribute", "a{", "a.bmp"}, "Bad attribute: a{\n"},
        {"a closing brace", {"-attribute", "}", "a.bmp"}, "Bad attribute: }\n"},
        {"a newline", {"-attribute", "a\nb", "a.bmp"}, "Bad attribute: a\nb\n"},
        {"a tab", {"-attribute", "a\tb", "a.bmp"}, "Bad attribute: a\tb\n"},
        {"a carriage return", {"-attribute", "PROGMEM\r", "a.bmp"}, "Bad attribute: PROGMEM\r\n"},
        {"DEL", {"-attribute", "a\x7f", "a.bmp"}, "Bad attribute: a\x7f\n"},
        {"not ASCII", {"-attribute", "\xc3\xa9", "a.bmp"}, "Bad attribute: \xc3\xa9\n"},
        {"a comment opener", {"-attribute", "a/*b", "a.bmp"}, "Bad attribute: a/*b\n"},
        {"a comment closer", {"-attribute", "a*/", "a.bmp"}, "Bad attribute: a*/\n"},
        {"a line comment", {"-attribute", "PROGMEM // flash", "a.bmp"}, "Bad attribute: PROGMEM // flash\n"},
        {"a comment opener at the end", {"-attribute", "x/", "-attribute", "/*", "a.bmp"}, "Bad attribute: /*\n"},
        {"before the usage check", {"-attribute", "{"}, "Bad attribute: {\n"},
        {"before a later value", {"-attribute", ";", "-depth", "3", "a.bmp"}, "Bad attribute: ;\n"},
        {"the last word", {"-attribute"}, "-attribute needs argument!\n"},
        {"binary output", {"-to_bin", "-attribute", "PROGMEM", "-prefix", p95, "a.bmp"}, "-attribute needs C output\n"},
        {"binary output, the last form", {"-attribute", "PROGMEM", "-to_c", "-to_bin", "a.bmp"},
         "-attribute needs C output\n"},
        {"-header's check first", {"-to_bin", "-attribute", "PROGMEM", "-header", "h.h", "a.bmp"},
         "-header needs C output\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("a.bmp", bits_a5_bmp());
        std::vector<std::string> args = {"-outfile", "o.c"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_tool(dir, args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_FALSE(dir.exists("o.c")) << c.name;
        EXPECT_FALSE(dir.exists("h.h")) << c.name;
    }
}

// The word at index k (from 0) of the first line of text that has word at
// index at, or "" where none has.
std::string word_of_line(const std::string &text, std::size_t at, const std::string &word, std::size_t k)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (words.size() > at && words[at] == word)
            return words.size() > k ? words[k] : "";
    }
    return "";
}

#ifdef GRAYPACK_OBJDUMP
// The host compiler, C99 and C++17 with every warning an error, compiles the
// C source and a file that includes the header; the program checks the
// pixels and, aligned, the alignment the header declares and the addresses;
// objdump shows where each array's definition put it, in a C source written
// without -header (the compiler gives a definition the attributes of the
// declarations before it, so the one with its header would show the
// header's too): with -fdata-sections each array in a section of its own, whose alignment the attribute sets,
// or in the section it names.  Without the attribute the same reading shows
// alignment 1, so that the checks can fail.
TEST(Attribute, HostCompilerAlignsAndPlacesTheArrays)
{
    struct Variant {
        const char *name, *define;
        std::string text;
        const char *a_section, *a_align, *b_section, *b_align;  // "" : not checked
    } variants[] = {
        {"none", "CHECK_NONE", "", ".rodata.a_bmp_bits", "2**0", "", ""},
        {"aligned", "CHECK_ALIGNED", "__attribute__((aligned(4)))", ".rodata.a_bmp_bits", "2**2",
         ".rodata.b_bmp_bits", "2**2"},
        {"section", "CHECK_SECTION", "__attribute__((section(\".rodata.icons\")))", ".rodata.icons", "",
         ".rodata.icons", ""},
    };
    const std::string tests = GRAYPACK_TEST_DIR;
    const std::string warnings = " -Wall -Wextra -pedantic -Werror -fdata-sections";
    const std::string compilers[][2] = {{std::string(GRAYPACK_CC) + " -std=c99", GRAYPACK_CC},
                                        {std::string(GRAYPACK_CXX) + " -x c++ -std=c++17", GRAYPACK_CXX}};
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    dir.write("b.bmp", levels_bmp());
    for (const Variant &v : variants) {
        std::vector<std::string> args = {"-outfile", "gen.c", "-header", "gen.h", "a.bmp", "b.bmp"};
        if (!v.text.empty())
            args.insert(args.begin(), {"-attribute", v.text});
        ASSERT_EQ(run_tool(dir, args).status, 0) << v.name;
        // The definitions alone, without the header's declarations, whose
        // attribute the compiler would give them too.
        args.erase(args.end() - 6, args.end());
        args.insert(args.end(), {"-outfile", "alone.c", "a.bmp", "b.bmp"});
        ASSERT_EQ(run_tool(dir, args).status, 0) << v.name;
        const std::string alone = compilers[0][0] + warnings + " -c " + dir.file("alone.c") + " -o " + dir.file("alone.o");
        ASSERT_EQ(std::system(alone.c_str()), 0) << v.name << ": " << alone;
        for (const auto &[compile, link] : compilers) {
            const std::string what = std::string(v.name) + ", " + compile;
            const std::string cmds[] = {
                compile + warnings + " -c " + dir.file("gen.c") + " -o " + dir.file("gen.o"),
                compile + warnings + " -DGENERATED='\"" + dir.file("gen.h") + "\"' -D" + v.define + " -c " + tests +
                    "/compile/attribute_check.c -o " + dir.file("user.o"),
                link + " " + dir.file("gen.o") + " " + dir.file("user.o") + " -o " + dir.file("check"),
                dir.file("check"),
            };
            for (const std::string &cmd : cmds)
                ASSERT_EQ(std::system(cmd.c_str()), 0) << what << ": " << cmd;
            std::remove(dir.file("check").c_str());
            const std::string objdump = GRAYPACK_OBJDUMP;
            const std::string symbols = command_output(objdump + " -t " + dir.file("alone.o"));
            const std::string sections = command_output(objdump + " -h " + dir.file("alone.o"));
            // A symbol's line: address, flags, section, size, name.
            auto section_of = [&](const std::string &symbol) {
                std::istringstream lines(symbols);
                for (std::string line; std::getline(lines, line);) {
                    std::istringstream in(line);
                    std::vector<std::string> words;
                    for (std::string w; in >> w;)
                        words.push_back(w);
                    if (words.size() >= 4 && words.back() == symbol)
                        return words[words.size() - 3];
                }
                return std::string();
            };
            const struct {
                const char *symbol, *section, *align;
            } expect[] = {{"a_bmp_bits", v.a_section, v.a_align}, {"b_bmp_bits", v.b_section, v.b_align}};
            for (const auto &e : expect) {
                if (e.section[0] == '\0')
                    continue;
                EXPECT_EQ(section_of(e.symbol), e.section) << what << ": " << e.symbol << "\n" << symbols;
                // A section's line: index, name, size, addresses, offset, alignment.
                if (e.align[0] != '\0') {
                    EXPECT_EQ(word_of_line(sections, 1, e.section, 6), e.align) << what << "\n" << sections;
                }
            }
        }
    }
}
#endif

#ifdef GRAYPACK_AVR_GCC
// avr-gcc compiles the C source written with -attribute PROGMEM and a file
// that reads it through the header with pgm_read_byte, for an ATmega328P,
// every warning an error: the plain form, the lookup tables and the IMAGE
// definitions, and the C source with its header.  The arrays' bytes are in
// their .progmem sections of the object of a C source written without
// -header (with it the compiler would give the definitions the header's
// attribute), and in the program linked from it at flash addresses, below
// the RAM's 0x800000; the -array table of pointers is in RAM.  Without the attribute
// the same program has the arrays in RAM, so that the check can fail.
TEST(Attribute, AvrGccPutsProgmemArraysInFlash)
{
    struct Variant {
        const char *name, *define;
        std::vector<std::string> args;
        bool flash;
    } variants[] = {
        {"plain", "CHECK_PLAIN", {"-attribute", "PROGMEM"}, true},
        {"array", "CHECK_ARRAY", {"-attribute", "PROGMEM", "-array"}, true},
        {"struct", "CHECK_STRUCT", {"-attribute", "PROGMEM", "-image_struct"}, true},
        {"without the attribute", "CHECK_PLAIN", {}, false},
    };
    const std::string tests = GRAYPACK_TEST_DIR;
    const std::string avr_gcc = GRAYPACK_AVR_GCC;
    const std::string flags = " -mmcu=atmega328p -std=c99 -pedantic -Os -Wall -Wextra -Werror -fdata-sections -I" +
                              tests + "/compile";
    TempDir dir;
    dir.write("a.bmp", bits_a5_bmp());
    dir.write("b.bmp", levels_bmp());
    for (const Variant &v : variants) {
        std::vector<std::string> args = v.args;
        args.insert(args.end(), {"-outfile", "gen.c", "-header", "gen.h", "a.bmp", "b.bmp"});
        ASSERT_EQ(run_tool(dir, args).status, 0) << v.name;
        // The definitions alone, without the header's declarations, whose
        // attribute the compiler would give them too.
        args.erase(args.end() - 6, args.end());
        args.insert(args.end(), {"-outfile", "alone.c", "a.bmp", "b.bmp"});
        ASSERT_EQ(run_tool(dir, args).status, 0) << v.name;
        // The C source sees PROGMEM (and IMAGE) before its first line; the
        // one with the header shows that the two agree.
        const std::string cmds[] = {
            avr_gcc + flags + " -include avr/pgmspace.h -include display.h -c " + dir.file("gen.c") + " -o " +
                dir.file("gen.o"),
            avr_gcc + flags + " -include avr/pgmspace.h -include display.h -c " + dir.file("alone.c") + " -o " +
                dir.file("alone.o"),
            avr_gcc + flags + " -DGENERATED='\"" + dir.file("gen.h") + "\"' -D" + v.define + " -c " + tests +
                "/compile/avr_check.c -o " + dir.file("user.o"),
            avr_gcc + " -mmcu=atmega328p " + dir.file("alone.o") + " " + dir.file("user.o") + " -o " +
                dir.file("check.elf"),
        };
        for (const std::string &cmd : cmds)
            ASSERT_EQ(std::system(cmd.c_str()), 0) << v.name << ": " << cmd;
        const struct {
            const char *symbol;
            Bytes bytes;
        } arrays[] = {{"a_bmp_bits", {0xA5}}, {"b_bmp_bits", {0x12, 0x30, 0x45, 0x60}}};
        const std::string nm = command_output(std::string(GRAYPACK_AVR_NM) + " " + dir.file("check.elf"));
        for (const auto &a : arrays) {
            const std::string section = std::string(".progmem.data.") + a.symbol;
            std::remove(dir.file("bytes.bin").c_str());
            const std::string copy = std::string(GRAYPACK_AVR_OBJCOPY) + " -O binary -j " + section + " " +
                                     dir.file("alone.o") + " " + dir.file("bytes.bin") + " 2>/dev/null";
            std::system(copy.c_str());
            const std::string held = dir.exists("bytes.bin") ? dir.read("bytes.bin") : "";
            EXPECT_EQ(held, v.flash ? std::string(a.bytes.begin(), a.bytes.end()) : "") << v.name << ": " << section;
            // avr-nm's line: address, kind, name.
            const std::string address = word_of_line(nm, 2, a.symbol, 0);
            ASSERT_FALSE(address.empty()) << v.name << ": " << a.symbol << "\n" << nm;
            EXPECT_EQ(std::stoul(address, nullptr, 16) < 0x800000ul, v.flash) << v.name << ": " << a.symbol << " at "
                                                                                << address;
        }
        if (std::string(v.define) == "CHECK_ARRAY") {
            const std::string table = word_of_line(nm, 2, "Bmp_bits_array", 0);
            ASSERT_FALSE(table.empty()) << nm;
            EXPECT_GE(std::stoul(table, nullptr, 16), 0x800000ul) << "Bmp_bits_array at " << table;
        }
    }
}
#endif

}  // namespace
