// glyphrow as a user runs it: ASCII-art font on standard input, font table on standard output.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using GlyphBytes = std::array<unsigned, 5>;

const std::string EMPTY_TABLE = "const unsigned char font[0][5] PROGMEM = {};\n";
const std::string TOO_MANY_GLYPHS =
    "glyphrow: more than 256 glyphs in the input; the font table holds at most 256\n";

// An "L" over an "A" whose bottom line is empty: sixteen lines.
const std::string WORKED_EXAMPLE =
    "*    \n*    \n*    \n*    \n*    \n*    \n*    \n*****\n"
    " *** \n*   *\n*   *\n*****\n*   *\n*   *\n*   *\n\n";
const std::string WORKED_EXAMPLE_TABLE =
    "const unsigned char font[2][5] PROGMEM = {\n"
    "  {0xff, 0x01, 0x01, 0x01, 0x01},\n"
    "  {0x7e, 0x90, 0x90, 0x90, 0x7e}};\n";

std::string repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

std::string lines(int count) { return repeat("*****\n", count); }

// The eight lines that draw one glyph with the given column bytes, top line first.
std::string draw_glyph(const GlyphBytes& columns) {
    std::string drawing;
    for (int bit = 7; bit >= 0; --bit) {
        for (unsigned column : columns) drawing += (column >> bit) & 1 ? '*' : '.';
        drawing += '\n';
    }
    return drawing;
}

// The expected font table for these glyphs, built from the output format.
std::string table_of(const std::vector<GlyphBytes>& glyphs) {
    std::string table = "const unsigned char font[" + std::to_string(glyphs.size()) + "][5] PROGMEM = {";
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
        char text[64];
        std::snprintf(text, sizeof text, "\n  {0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x}%s", glyphs[g][0], glyphs[g][1],
                      glyphs[g][2], glyphs[g][3], glyphs[g][4], g + 1 < glyphs.size() ? "," : "");
        table += text;
    }
    return table + "};\n";
}

std::string table_of(const GlyphBytes& glyph) { return table_of(std::vector<GlyphBytes>{glyph}); }

// Glyph g has the column bytes 5g to 5g + 4 (mod 256), so the table holds every byte value.
std::vector<GlyphBytes> counting_glyphs(int count) {
    std::vector<GlyphBytes> glyphs;
    for (int g = 0; g < count; ++g) {
        GlyphBytes columns;
        for (unsigned j = 0; j < 5; ++j) columns[j] = (5u * static_cast<unsigned>(g) + j) % 256;
        glyphs.push_back(columns);
    }
    return glyphs;
}

std::string draw_font(const std::vector<GlyphBytes>& glyphs) {
    std::string drawing;
    for (const GlyphBytes& glyph : glyphs) drawing += draw_glyph(glyph);
    return drawing;
}

ProgramOptions local_options(const std::string& input = "") {
    ProgramOptions options;
    options.input = input;
    options.own_network = false;  // glyphrow never touches the network
    return options;
}

ProgramResult run_glyphrow(const std::string& input, std::vector<std::string> arguments = {}) {
    std::vector<std::string> argv = {GLYPHROW_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, local_options(input));
}

// Runs glyphrow with standard input and output redirected by the shell.
ProgramResult run_glyphrow_redirected(const std::string& redirections) {
    return run_program({"/bin/sh", "-c", "exec \"$0\" " + redirections, GLYPHROW_PATH}, local_options());
}

struct FontCase {
    const char* name;
    std::string input;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
};

const std::vector<FontCase>& font_cases() {
    static const std::vector<FontCase> cases = {
        {"EmptyInput", "", {}, 0, EMPTY_TABLE, ""},
        {"OneLineIsNoGlyph", lines(1), {}, 0, EMPTY_TABLE, ""},
        {"SevenLinesAreNoGlyph", lines(7), {}, 0, EMPTY_TABLE, ""},
        {"SeventeenthLineDropped", WORKED_EXAMPLE + "*****\n", {}, 0, WORKED_EXAMPLE_TABLE, ""},
        {"WorkedExample", WORKED_EXAMPLE, {}, 0, WORKED_EXAMPLE_TABLE, ""},
        {"SingleGlyphHasNoTrailingComma", lines(8), {}, 0,
         "const unsigned char font[1][5] PROGMEM = {\n  {0xff, 0xff, 0xff, 0xff, 0xff}};\n", ""},
        {"TopLineIsMostSignificantBit", "*****\n" + repeat("\n", 7), {}, 0, table_of({0x80, 0x80, 0x80, 0x80, 0x80}),
         ""},
        {"BottomLineIsLeastSignificantBit", repeat("\n", 7) + "*****\n", {}, 0,
         table_of({0x01, 0x01, 0x01, 0x01, 0x01}), ""},
        {"ColumnsAfterTheFifthIgnored", "**********\n" + repeat("\n", 7), {}, 0,
         table_of({0x80, 0x80, 0x80, 0x80, 0x80}), ""},
        {"BlanksKeepTheirColumn", "  *\n" + repeat("\n", 7), {}, 0, table_of({0, 0, 0x80, 0, 0}), ""},
        {"ShortLineNewlineIsDark", "*\n**\n***\n****\n*****\n*\n*\n*\n", {}, 0, table_of({0xff, 0x78, 0x38, 0x18, 0x08}),
         ""},
        {"BlankLineBetweenGlyphsShiftsTheRest", lines(8) + "\n" + lines(8), {}, 0,
         table_of({GlyphBytes{0xff, 0xff, 0xff, 0xff, 0xff}, GlyphBytes{0x7f, 0x7f, 0x7f, 0x7f, 0x7f}}), ""},
        // The long line is followed by seven lines of five asterisks.
        {"Line998IsOneLine", repeat("*", 998) + "\n" + lines(7), {}, 0, table_of({0xff, 0xff, 0xff, 0xff, 0xff}), ""},
        {"Line999IsTwoLines", repeat("*", 999) + "\n" + lines(7), {}, 0, table_of({0xbf, 0xbf, 0xbf, 0xbf, 0xbf}), ""},
        {"Line1000IsTwoLines", repeat("*", 1000) + "\n" + lines(7), {}, 0, table_of({0xff, 0xbf, 0xbf, 0xbf, 0xbf}),
         ""},
        {"NulEndsTheScan", "*\0***\n"s + lines(7), {}, 0, table_of({0xff, 0x7f, 0x7f, 0x7f, 0x7f}), ""},
        {"CrLfLineEnds", "**\r\n" + repeat("*****\r\n", 7), {}, 0, table_of({0xff, 0xff, 0x7f, 0x7f, 0x7f}), ""},
        {"CrLfWorkedExample", "*    \r\n*    \r\n*    \r\n*    \r\n*    \r\n*    \r\n*    \r\n*****\r\n"
                              " *** \r\n*   *\r\n*   *\r\n*****\r\n*   *\r\n*   *\r\n*   *\r\n\r\n",
         {}, 0, WORKED_EXAMPLE_TABLE, ""},
        {"CrInsideLineIsDarkDot", "**\r**\n" + repeat("\n", 7), {}, 0, table_of({0x80, 0x80, 0, 0x80, 0x80}), ""},
        {"CrAloneDoesNotEndALine", repeat("*****\r", 8), {}, 0, EMPTY_TABLE, ""},
        {"LastLineWithoutNewline", lines(7) + "*****", {}, 0, table_of({0xff, 0xff, 0xff, 0xff, 0xff}), ""},
        {"Glyphs256", draw_font(counting_glyphs(256)), {}, 0, table_of(counting_glyphs(256)), ""},
        {"Glyphs256AndSevenLines", draw_font(counting_glyphs(256)) + lines(7), {}, 0, table_of(counting_glyphs(256)),
         ""},
        {"Glyphs257Refused", draw_font(counting_glyphs(257)), {}, 1, "", TOO_MANY_GLYPHS},
        {"Version", WORKED_EXAMPLE, {"--version"}, 0, std::string("glyphrow ") + PANEL_VERSION + "\n", ""},
        {"VersionBesideAnotherArgumentIgnored", WORKED_EXAMPLE, {"--version", "x"}, 0, WORKED_EXAMPLE_TABLE, ""},
        {"LookalikesOfHelpIgnored", WORKED_EXAMPLE, {"--hel"}, 0, WORKED_EXAMPLE_TABLE, ""},
        {"ArgumentsIgnored", WORKED_EXAMPLE, {"-h", "--help", "-o", "out.c", "font.txt", ""}, 0, WORKED_EXAMPLE_TABLE,
         ""},
    };
    return cases;
}

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class GlyphrowFont : public testing::TestWithParam<FontCase> {};

TEST_P(GlyphrowFont, WritesTheTable) {
    const FontCase& c = GetParam();
    ProgramResult result = run_glyphrow(c.input, c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlyphrowFont, testing::ValuesIn(font_cases()),
                         [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// A lone --help answers without reading standard input: it is never read, even when held open.
TEST(GlyphrowHelp, AnswersWithoutReadingInput) {
    ProgramOptions options;
    options.hold_input_open = true;
    options.own_network = false;
    options.timeout_seconds = 10;
    ProgramResult result = run_program({GLYPHROW_PATH, "--help"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Usage: glyphrow < font.txt > font.c\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("--version"), std::string::npos) << result.out;
}

// The example font that ships with the sources: the digits 0 to 9, in order.
TEST(GlyphrowExample, DigitsFontGivesTheDigitTable) {
    ProgramResult result = run_glyphrow(read_file(std::string(SOURCE_DIR) + "/examples/font.txt"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "const unsigned char font[10][5] PROGMEM = {\n"
              "  {0x7c, 0x8a, 0x92, 0xa2, 0x7c},\n"
              "  {0x00, 0x42, 0xfe, 0x02, 0x00},\n"
              "  {0x42, 0x86, 0x8a, 0x92, 0x62},\n"
              "  {0x84, 0x82, 0xa2, 0xd2, 0x8c},\n"
              "  {0x18, 0x28, 0x48, 0xfe, 0x08},\n"
              "  {0xe4, 0xa2, 0xa2, 0xa2, 0x9c},\n"
              "  {0x3c, 0x52, 0x92, 0x92, 0x0c},\n"
              "  {0x80, 0x8e, 0x90, 0xa0, 0xc0},\n"
              "  {0x6c, 0x92, 0x92, 0x92, 0x6c},\n"
              "  {0x60, 0x92, 0x92, 0x94, 0x78}};\n");
}

TEST(GlyphrowFailures, UnreadableInputIsReportedNotWrittenAsAFont) {
    TempDir dir;
    ProgramResult result = run_glyphrow_redirected("< '" + dir.path + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "glyphrow: standard input: Is a directory\n");
}

TEST(GlyphrowFailures, FullOutputIsReported) {
    TempDir dir;
    write_file(dir.file("font.txt"), draw_font(counting_glyphs(256)));
    ProgramResult result = run_glyphrow_redirected("< '" + dir.file("font.txt") + "' > /dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "glyphrow: standard output: No space left on device\n");
}

// A help or version text that cannot be written fails with the same message as a table.
TEST(GlyphrowFailures, FullOutputForHelpOrVersionIsReported) {
    for (const char* answer : {"--help", "--version"}) {
        ProgramResult result = run_glyphrow_redirected(std::string(answer) + " < /dev/null > /dev/full");
        EXPECT_EQ(result.status, 1) << answer;
        EXPECT_EQ(result.err, "glyphrow: standard output: No space left on device\n") << answer;
    }
}

// Stops reading at the 257th glyph: a producer behind a pipe sees its reader go away.
TEST(GlyphrowFailures, StopsReadingAtTheGlyphBeyondTheTable) {
    ProgramOptions options = local_options();
    options.timeout_seconds = 30;
    ProgramResult result =
        run_program({"/bin/sh", "-c", "yes '*****' 2>/dev/null | \"$0\"; echo \"$?\" >&2", GLYPHROW_PATH}, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, TOO_MANY_GLYPHS + "1\n");
}

void write_repeated_lines(const std::string& path, const std::string& line, long long total_bytes) {
    std::string chunk = repeat(line, 1024);
    std::ofstream stream(path, std::ios::binary);
    for (long long written = 0; written < total_bytes; written += static_cast<long long>(chunk.size()))
        stream.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

TEST(GlyphrowMemory, PeakDoesNotGrowWithTheInput) {
    TempDir dir;
    const std::string line = repeat("*", 998) + "\n";  // one line each
    write_repeated_lines(dir.file("small.txt"), line, 1LL << 20);
    write_repeated_lines(dir.file("large.txt"), line, 100LL << 20);
    ProgramResult small = run_glyphrow_redirected("< '" + dir.file("small.txt") + "' > /dev/null");
    ProgramResult large = run_glyphrow_redirected("< '" + dir.file("large.txt") + "' > /dev/null");
    EXPECT_EQ(small.status, 0) << small.err;  // about 130 glyphs: a table
    EXPECT_EQ(large.status, 1) << large.err;  // far beyond 256 glyphs: refused
    ASSERT_GT(small.max_rss_kb, 0);
    EXPECT_LT(large.max_rss_kb, small.max_rss_kb + 2048)
        << "1 MB input: " << small.max_rss_kb << " kB, 100 MB input: " << large.max_rss_kb << " kB";
}

}  // namespace
