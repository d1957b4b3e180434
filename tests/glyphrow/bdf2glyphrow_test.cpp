// bdf2glyphrow as a user runs it: a BDF or PCF font in, glyphrow's ASCII art out, or one clear
// line on standard error and nothing written.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string EMPTY_CELL = ".....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n";

// A font whose box is the 5 x 8 cell with the baseline one row above its bottom, holding the
// given glyphs.
std::string font_of(const std::string& glyphs, const std::string& font_box = "5 8 0 -1") {
    return "STARTFONT 2.1\nFONT -test-cell\nSIZE 8 75 75\nFONTBOUNDINGBOX " + font_box +
           "\nSTARTPROPERTIES 2\nFONT_ASCENT 7\nCOPYRIGHT \"ENDCHAR and BITMAP inside a property\"\n"
           "ENDPROPERTIES\nCHARS 1\n" + glyphs + "ENDFONT\n";
}

std::string glyph(const std::string& name, const std::string& encoding, const std::string& bbx,
                  const std::vector<std::string>& rows) {
    std::string text = "STARTCHAR " + name + "\nENCODING " + encoding + "\nSWIDTH 500 0\nDWIDTH 5 0\nBBX " + bbx +
                       "\nBITMAP\n";
    for (const std::string& row : rows) text += row + "\n";
    return text + "ENDCHAR\n";
}

// A full-cell "L": the left column and the bottom row of the box lit.
const std::string L_GLYPH = glyph("L", "76", "5 8 0 -1", {"80", "80", "80", "80", "80", "80", "80", "F8"});
const std::string L_CELL = "*....\n*....\n*....\n*....\n*....\n*....\n*....\n*****\n";

struct BdfCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string font;
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const BdfCase& c, std::ostream* os) { *os << c.name; }

std::string input_error(const std::string& text) { return "bdf2glyphrow: standard input: " + text + "\n"; }

const std::string TRY_HELP = "Try 'bdf2glyphrow --help'.\n";

const std::vector<BdfCase>& bdf_cases() {
    static const std::vector<BdfCase> cases = {
        {"FullCellGlyph", {"--range=76-76"}, font_of(L_GLYPH), 0, L_CELL, ""},
        // A 3 x 4 box one dot right of the origin, standing on the baseline (row 6 of 8).
        {"SmallGlyphPlacedByItsBox", {"--range=65-65"}, font_of(glyph("a", "65", "3 4 1 0", {"E0", "A0", "E0", "80"})),
         0, ".....\n.....\n.....\n.***.\n.*.*.\n.***.\n.*...\n.....\n", ""},
        // A descender reaches the bottom row, below the baseline.
        {"DescenderBelowTheBaseline", {"--range=103-103"}, font_of(glyph("g", "103", "2 2 3 -1", {"C0", "40"})), 0,
         ".....\n.....\n.....\n.....\n.....\n.....\n...**\n....*\n", ""},
        // A font box of 4 x 6 whose left edge lies one dot left of the origin: the cell
        // starts there, and the bottom two rows stay empty.
        {"FontBoxSetsTheCell", {"--range=33-33"}, font_of(glyph("exclam", "33", "1 5 0 0", {"80", "80", "80", "00", "80"}), "4 6 -1 -1"),
         0, ".*...\n.*...\n.*...\n.....\n.*...\n.....\n.....\n.....\n", ""},
        {"MissingCodesDrawnEmpty", {"--range=75-77"}, font_of(L_GLYPH), 0, EMPTY_CELL + L_CELL + EMPTY_CELL, ""},
        {"CodeOrderNotFileOrder", {"--range=76-77"},
         font_of(glyph("M", "77", "5 8 0 -1", {"88", "D8", "A8", "88", "88", "88", "88", "00"}) + L_GLYPH), 0,
         L_CELL + "*...*\n**.**\n*.*.*\n*...*\n*...*\n*...*\n*...*\n.....\n", ""},
        {"DefaultRangeIs32To126", {}, font_of(L_GLYPH), 0,
         [] {
             std::string out;
             for (int code = 32; code <= 126; ++code) out += code == 76 ? L_CELL : EMPTY_CELL;
             return out;
         }(),
         ""},
        {"BitsBeyondTheWidthAndPaddingBytesIgnored", {"--range=73-73"},
         font_of(glyph("I", "73", "3 2 1 2", {"FFFF", "5F00"})), 0,
         ".....\n.....\n.....\n.***.\n..*..\n.....\n.....\n.....\n", ""},
        {"UnencodedGlyphsIgnored", {"--range=76-76"},
         font_of(glyph("extra", "-1", "5 8 0 -1", {"FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF"}) + L_GLYPH), 0, L_CELL,
         ""},
        {"LargeGlyphsOutsideTheRangeIgnored", {"--range=76-76"},
         font_of(glyph("big", "200", "16 3 0 0", {"FFFF", "FFFF", "FFFF"}) + L_GLYPH), 0, L_CELL, ""},
        {"EmptyGlyphBox", {"--range=32-32"}, font_of(glyph("space", "32", "0 0 0 0", {})), 0, EMPTY_CELL, ""},
        {"CrLfLineEnds", {"--range=76-76"},
         [] {
             std::string text = font_of(L_GLYPH), crlf;
             for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return crlf;
         }(),
         0, L_CELL, ""},

        // Bitmap rows as FreeType reads them: rows missing before ENDCHAR are dark, digits
        // from the first one that is not hexadecimal on are dark, a lone digit is the row's
        // low four bits, and rows beyond the box are dropped. Of a code given twice the last
        // glyph counts.
        {"BitmapRowNotHexadecimal", {"--range=76-76"},
         font_of(glyph("L", "76", "5 8 0 -1", {"80", "80", "G8", "80", "80", "80", "80", "F8"})), 0,
         "*....\n*....\n.....\n*....\n*....\n*....\n*....\n*****\n", ""},
        {"BitmapRowTooShort", {"--range=76-76"}, font_of(glyph("L", "76", "5 8 0 -1", {"80", "8", "80", "80", "80", "80", "80", "F8"})), 0,
         "*....\n....*\n*....\n*....\n*....\n*....\n*....\n*****\n", ""},
        {"TooFewBitmapRows", {"--range=76-76"}, font_of(glyph("L", "76", "5 8 0 -1", {"80", "80", "F8"})), 0,
         "*....\n*....\n*****\n.....\n.....\n.....\n.....\n.....\n", ""},
        {"TooManyBitmapRows", {"--range=76-76"}, font_of(glyph("L", "76", "5 2 0 -1", {"80", "80", "F8"})), 0,
         ".....\n.....\n.....\n.....\n.....\n.....\n*....\n*....\n", ""},
        {"CodeDefinedTwice", {"--range=76-76"},
         font_of(L_GLYPH + glyph("L", "76", "5 8 0 -1", {"F8", "F8", "F8", "F8", "F8", "F8", "F8", "F8"})), 0,
         "*****\n*****\n*****\n*****\n*****\n*****\n*****\n*****\n", ""},

        // Fonts that cannot be converted: one line naming the font and the reason, nothing
        // written. FreeType tells no line numbers, and BDF and PCF glyphs have no names there.
        {"GlyphWiderThanTheCell", {"--range=87-87"}, font_of(glyph("W", "87", "6 8 0 -1", {"84", "84", "84", "84", "B4", "B4", "CC", "84"})),
         1, "", input_error("glyph of code 87 is 6 x 8 dots, larger than 5 x 8")},
        {"GlyphTallerThanTheCell", {"--range=124-124"}, font_of(glyph("bar", "124", "1 9 2 -1", {"80", "80", "80", "80", "80", "80", "80", "80", "80"})),
         1, "", input_error("glyph of code 124 is 1 x 9 dots, larger than 5 x 8")},
        {"GlyphOutsideTheCell", {"--range=95-95"}, font_of(glyph("underscore", "95", "5 1 0 -2", {"F8"})), 1, "",
         input_error("glyph of code 95 lies outside the 5 x 8 cell: BBX 5 1 0 -2 in FONTBOUNDINGBOX 5 8 0 -1")},
        {"GlyphLeftOfTheOrigin", {"--range=95-95"}, font_of(glyph("underscore", "95", "4 1 -1 -1", {"F0"})), 1, "",
         input_error("glyph of code 95 lies outside the 5 x 8 cell: BBX 4 1 -1 -1 in FONTBOUNDINGBOX 5 8 0 -1")},
        {"NotAFont", {}, "GIF89a\n", 1, "", input_error("cannot read the font: unknown file format")},
        {"EmptyInput", {}, "", 1, "", input_error("cannot read the font: the input is empty")},
        {"GlyphWithoutBox", {}, font_of("STARTCHAR L\nENCODING 76\nBITMAP\nENDCHAR\n"), 1, "",
         input_error("cannot read the font: `BBX' field missing")},
        {"GlyphWithoutEncoding", {}, font_of("STARTCHAR L\nBBX 5 8 0 -1\nBITMAP\nENDCHAR\n"), 1, "",
         input_error("cannot read the font: `ENCODING' field missing")},
        {"BadBox", {}, font_of("STARTCHAR L\nENCODING 76\nBBX 5 8 x -1\n"), 1, "",
         input_error("cannot read the font: Font glyphs corrupted or missing fields")},
        {"BadEncoding", {}, font_of("STARTCHAR L\nENCODING 7 6 5\n"), 1, "",
         input_error("cannot read the font: Font glyphs corrupted or missing fields")},
        {"GlyphBeforeTheFontBox", {}, "STARTFONT 2.1\n" + L_GLYPH + "ENDFONT\n", 1, "",
         input_error("cannot read the font: broken file")},
        {"EndsInsideAGlyph", {}, font_of("").substr(0, font_of("").size() - 8) + "STARTCHAR L\nENCODING 76\n", 1, "",
         input_error("cannot read the font: Font glyphs corrupted or missing fields")},
        {"EndsBeforeEndfont", {}, font_of(L_GLYPH).substr(0, font_of(L_GLYPH).size() - 8), 1, "",
         input_error("cannot read the font: Font glyphs corrupted or missing fields")},
        {"EndsInsideTheProperties", {}, "STARTFONT 2.1\nSTARTPROPERTIES 1\nFONT_ASCENT 7\n", 1, "",
         input_error("cannot read the font: `FONTBOUNDINGBOX' field missing")},
        {"NulByte", {}, std::string("STARTFONT 2.1\nCOMMENT a\0b\n", 26), 1, "",
         input_error("cannot read the font: Font header corrupted or missing fields")},
        {"LastLineWithoutNewline", {"--range=76-76"}, font_of(L_GLYPH).substr(0, font_of(L_GLYPH).size() - 1), 0,
         L_CELL, ""},
        {"LongestLineTaken", {"--range=76-76"}, "COMMENT " + std::string(4086, 'x') + "\n" + font_of(L_GLYPH), 0,
         L_CELL, ""},
        {"LongLinesTaken", {"--range=76-76"}, "COMMENT " + std::string(5000, 'x') + "\n" + font_of(L_GLYPH), 0, L_CELL, ""},

        // Command lines.
        {"EmptyRange", {"--range=66-65"}, font_of(L_GLYPH), 2, "",
         "bdf2glyphrow: empty range '66-65': FIRST is above LAST\n" + TRY_HELP},
        {"RangeOf257Codes", {"--range=0-256"}, font_of(L_GLYPH), 2, "",
         "bdf2glyphrow: range '0-256' is too long: a glyphrow font holds at most 256 codes\n" + TRY_HELP},
        {"RangeOf256Codes", {"--range=0-255"}, font_of(L_GLYPH), 0,
         [] {
             std::string out;
             for (int code = 0; code <= 255; ++code) out += code == 76 ? L_CELL : EMPTY_CELL;
             return out;
         }(),
         ""},
        {"MalformedRange", {"--range=a-b"}, font_of(L_GLYPH), 2, "",
         "bdf2glyphrow: --range wants FIRST-LAST, two decimal codes from 0 to 1114111: 'a-b'\n" + TRY_HELP},
        {"NegativeRange", {"--range=-1-5"}, font_of(L_GLYPH), 2, "",
         "bdf2glyphrow: --range wants FIRST-LAST, two decimal codes from 0 to 1114111: '-1-5'\n" + TRY_HELP},
        {"RangeBeyondUnicode", {"--range=1114111-1114112"}, font_of(L_GLYPH), 2, "",
         "bdf2glyphrow: --range wants FIRST-LAST, two decimal codes from 0 to 1114111: '1114111-1114112'\n" + TRY_HELP},
        {"UnknownOption", {"-r"}, font_of(L_GLYPH), 2, "", "bdf2glyphrow: unknown option '-r'\n" + TRY_HELP},
        {"TwoFiles", {"a.bdf", "b.bdf"}, "", 2, "", "bdf2glyphrow: one font file at most; 'b.bdf' is one more\n" + TRY_HELP},
        {"DashIsStandardInput", {"--range=76-76", "-"}, font_of(L_GLYPH), 0, L_CELL, ""},
        {"Version", {"--version"}, "", 0, std::string("bdf2glyphrow ") + PANEL_VERSION + "\n", ""},
        {"MissingFile", {"missing.bdf"}, "", 1, "", "bdf2glyphrow: missing.bdf: No such file or directory\n"},
        {"DirectoryAsFile", {"/"}, "", 1, "", "bdf2glyphrow: /: Is a directory\n"},
    };
    return cases;
}

class Bdf2Glyphrow : public testing::TestWithParam<BdfCase> {};

TEST_P(Bdf2Glyphrow, WritesTheGlyphsOrOneError) {
    const BdfCase& c = GetParam();
    TempDir dir;
    ProgramOptions options;
    options.directory = dir.path;
    options.input = c.font;
    options.own_network = false;
    std::vector<std::string> argv = {BDF2GLYPHROW_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProgramResult result = run_program(argv, options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, Bdf2Glyphrow, testing::ValuesIn(bdf_cases()),
                         [](const testing::TestParamInfo<BdfCase>& info) { return std::string(info.param.name); });

// The output is glyphrow's input: piped on, it gives the table of the drawn glyph.
TEST(Bdf2GlyphrowPipeline, FeedsGlyphrow) {
    TempDir dir;
    write_file(dir.file("l.bdf"), font_of(L_GLYPH));
    ProgramOptions options;
    options.directory = dir.path;
    options.own_network = false;
    ProgramResult result = run_program(
        {"/bin/sh", "-c", std::string("'") + BDF2GLYPHROW_PATH + "' --range=76-77 l.bdf | '" + GLYPHROW_PATH + "'"},
        options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "const unsigned char font[2][5] PROGMEM = {\n"
              "  {0xff, 0x01, 0x01, 0x01, 0x01},\n"
              "  {0x00, 0x00, 0x00, 0x00, 0x00}};\n");
}

constexpr char MISC_FONTS[] = "/usr/share/fonts/X11/misc/";
constexpr char DEJAVU_BOLD[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct CapturedOutput {
    std::string font;    // a font of xfonts-base, without .pcf.gz
    std::string range;   // "default", or FIRST-LAST
    std::string bytes;
    std::string sha256;
};

std::vector<CapturedOutput> captured_outputs() {
    std::ifstream table(std::string(SOURCE_DIR) + "/tests/glyphrow/real_font_outputs.txt");
    std::vector<CapturedOutput> outputs;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        CapturedOutput output;
        fields >> output.font >> output.range >> output.bytes >> output.sha256;
        outputs.push_back(output);
    }
    return outputs;
}

// The size and SHA-256 of what bdf2glyphrow writes for font with the range, by a shell line.
std::string output_digest(const std::string& font, const std::string& range, bool from_standard_input) {
    std::string command = "exec 2>&1; '" + std::string(BDF2GLYPHROW_PATH) + "'";
    if (range != "default") command += " --range=" + range;
    command += (from_standard_input ? " < '" : " '") + font + "' > out && wc -c < out && sha256sum < out";
    ProgramOptions options;
    options.own_network = false;
    TempDir dir;
    options.directory = dir.path;
    ProgramResult result = run_program({"/bin/sh", "-c", command}, options);
    std::istringstream fields(result.out);
    std::string bytes, sha256;
    fields >> bytes >> sha256;
    return result.status == 0 ? bytes + " " + sha256 : "status " + std::to_string(result.status) + ": " + result.out;
}

// Every real font the BDF parser of old converted comes out byte for byte as it did: read
// from the BDF that pcf2bdf makes, from the PCF on standard input and from the .pcf.gz itself.
TEST(Bdf2GlyphrowRealFonts, WriteWhatTheyWroteBefore) {
    REQUIRE_TOOL("pcf2bdf", "pcf2bdf");
    const std::vector<CapturedOutput> outputs = captured_outputs();
    ASSERT_FALSE(outputs.empty());
    TempDir dir;
    std::string converted;
    for (const CapturedOutput& expected : outputs) {
        const std::string packed = MISC_FONTS + expected.font + ".pcf.gz";
        if (!file_exists(packed)) GTEST_SKIP() << packed << " is missing: apt-get install xfonts-base";
        const std::string pcf = dir.file(expected.font + ".pcf"), bdf = dir.file(expected.font + ".bdf");
        if (converted != expected.font) {
            ProgramOptions options;
            options.own_network = false;
            ProgramResult made = run_program({"/bin/sh", "-c", "gzip -dc '" + packed + "' > '" + pcf + "' && pcf2bdf -o '" + bdf + "' '" + pcf + "'"}, options);
            ASSERT_EQ(made.status, 0) << made.err;
            converted = expected.font;
        }
        const std::string wanted = expected.bytes + " " + expected.sha256;
        EXPECT_EQ(output_digest(bdf, expected.range, false), wanted) << expected.font << ".bdf " << expected.range;
        EXPECT_EQ(output_digest(pcf, expected.range, true), wanted) << expected.font << ".pcf " << expected.range;
        EXPECT_EQ(output_digest(packed, expected.range, false), wanted) << packed << " " << expected.range;
    }
}

// The misc-fixed 5 x 8 font straight from its package: its letter A.
TEST(Bdf2GlyphrowRealFonts, ReadsCompressedPcf) {
    const std::string packed = std::string(MISC_FONTS) + "5x8.pcf.gz";
    if (!file_exists(packed)) GTEST_SKIP() << packed << " is missing: apt-get install xfonts-base";
    ProgramOptions options;
    options.own_network = false;
    ProgramResult result = run_program({BDF2GLYPHROW_PATH, "--range=65-65", packed}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, ".....\n.**..\n*..*.\n*..*.\n****.\n*..*.\n*..*.\n.....\n");
}

// Fonts FreeType reads but that are no bitmap fonts, and fonts too large for the cell.
TEST(Bdf2GlyphrowRealFonts, RefusesScalableAndLargeFonts) {
    if (!file_exists(DEJAVU_BOLD)) GTEST_SKIP() << DEJAVU_BOLD << " is missing: apt-get install fonts-dejavu-core";
    const std::string large = std::string(MISC_FONTS) + "6x13.pcf.gz";
    if (!file_exists(large)) GTEST_SKIP() << large << " is missing: apt-get install xfonts-base";
    ProgramOptions options;
    options.own_network = false;
    ProgramResult scalable = run_program({BDF2GLYPHROW_PATH, DEJAVU_BOLD}, options);
    EXPECT_EQ(scalable.status, 1);
    EXPECT_EQ(scalable.out, "");
    EXPECT_EQ(scalable.err, "bdf2glyphrow: " + std::string(DEJAVU_BOLD) + ": a TrueType font, not a BDF or PCF bitmap font\n");
    ProgramResult too_large = run_program({BDF2GLYPHROW_PATH, large}, options);
    EXPECT_EQ(too_large.status, 1);
    EXPECT_EQ(too_large.out, "");
    EXPECT_EQ(too_large.err, "bdf2glyphrow: " + large + ": glyph of code 32 is 6 x 13 dots, larger than 5 x 8\n");
}

TEST(Bdf2GlyphrowHelp, NamesTheOptionsAndTheOperand) {
    ProgramOptions options;
    options.own_network = false;
    options.hold_input_open = true;   // --help never reads the font
    options.timeout_seconds = 10;
    ProgramResult result = run_program({BDF2GLYPHROW_PATH, "--help"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Usage: bdf2glyphrow [--range=FIRST-LAST] [FILE]\n", 0), 0u) << result.out;
    for (const char* item : {"--range=FIRST-LAST", "--help", "--version", "standard input"}) {
        EXPECT_NE(result.out.find(item), std::string::npos) << item;
    }
}

// Every program's --help reads as written prose: no line wider than 80 columns, and no
// sentence broken off early, a short line whose sentence goes on in lower case below it.
TEST(HelpTexts, KeepTheirLinesWhole) {
    ProgramOptions options;
    options.own_network = false;
    options.timeout_seconds = 10;
    constexpr std::size_t COLUMNS = 80;
    constexpr std::size_t SHORT_LINE = 60;
    for (const char* program : {BDF2GLYPHROW_PATH, GLYPHROW_PATH, PANELPUSH_PATH, PANELSIM_PATH}) {
        ProgramResult result = run_program({program, "--help"}, options);
        ASSERT_EQ(result.status, 0) << program;
        std::istringstream lines(result.out);
        std::string previous;
        for (std::string line; std::getline(lines, line); previous = line) {
            EXPECT_LE(line.size(), COLUMNS) << program << ": " << line;
            const bool continues = !line.empty() && std::islower(static_cast<unsigned char>(line[0])) != 0;
            const bool prose = !previous.empty() && previous[0] != ' ';
            EXPECT_FALSE(prose && continues && previous.size() < SHORT_LINE)
                << program << ": a sentence broken after \"" << previous << "\"";
        }
    }
}

// Output that cannot be written fails with one message, for the glyphs and the answers alike.
TEST(Bdf2GlyphrowFailures, FullOutputIsReported) {
    TempDir dir;
    write_file(dir.file("l.bdf"), font_of(L_GLYPH));
    ProgramOptions options;
    options.directory = dir.path;
    options.own_network = false;
    for (const char* arguments : {"l.bdf", "--help", "--version"}) {
        ProgramResult result = run_program(
            {"/bin/sh", "-c", std::string("exec '") + BDF2GLYPHROW_PATH + "' " + arguments + " > /dev/full"}, options);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_EQ(result.err, "bdf2glyphrow: standard output: No space left on device\n") << arguments;
    }
}

}  // namespace
