// panelpush -t run as a user runs it into frame files: the text, from the command line or
// standard input, drawn in a font (a hand-made BDF whose picture is composed from the BDF
// itself, or the default font through fontconfig), and every refusal of the options.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/core/frame_samples.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"
#include "tests/text/bdf_oracle.h"

using namespace frame_samples;

namespace {

const std::string TINY = std::string(SOURCE_DIR) + "/tests/text/fixtures/tiny.bdf";
const std::string TALL = std::string(SOURCE_DIR) + "/tests/text/fixtures/tall.bdf";
constexpr char DEJAVU_BOLD[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Stands for the usage text, which a run with -t prints as a run without it does.
const std::string USAGE = "(the usage text of panelpush in.rgb)";
const std::string BINARY = "Converting to binary image ...\n";
const std::string C_SOURCE = "Converting to c source code ...\n";
const std::string NOT_FRAME = "image size is not 80 x 32\n";
const std::string SCROLL = "Enabling scroll, press ctrl-c to quit\n";

// The 640 bytes of an 80 x 32 picture of rows of '.', 'r', 'g', 'y'.
Frame frame_of(const std::vector<std::string>& rows) {
    Frame frame(FRAME_SIZE, 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const int code = static_cast<int>(std::string(".rgy").find(rows[y][x]));
            frame[y * 20 + x / 4] = static_cast<std::uint8_t>(frame[y * 20 + x / 4] | code << (6 - 2 * (x % 4)));
        }
    }
    return frame;
}

Frame tiny_frame(const std::string& text, char colour = 'r') {
    return frame_of(bdf_oracle::picture(bdf_oracle::parse(read_file(TINY)), text, colour, false));
}

struct TextCase {
    const char* what;
    std::vector<std::string> args;
    std::string input;   // standard input
    std::string out;
    std::string err;
    int status;
    std::string written = "";   // the file the run leaves, if any
    std::string content = "";
};

void PrintTo(const TextCase& c, std::ostream* stream) { *stream << c.what; }

class TextToFile : public testing::TestWithParam<TextCase> {};

TEST_P(TextToFile, OutputStatusAndFile) {
    REQUIRE_NAMESPACES();
    const TextCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("bg.rgb"), raw_picture({}));
    write_file(dir.file("font.bdf"), read_file(TINY));
    ProgramOptions options;
    options.directory = dir.path;
    options.input = c.input;
    options.unset = {"POSIXLY_CORRECT"};
    options.timeout_seconds = 20;
    std::vector<std::string> argv = {PANELPUSH_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramResult result = run_program(argv, options);
    const std::string out = c.out == USAGE ? run_program({PANELPUSH_PATH, "in.rgb"}, options).out : c.out;
    EXPECT_EQ(result.out, out);
    if (c.out == USAGE) {
        EXPECT_EQ(out.rfind("Usage: panelpush ", 0), 0u) << out;
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    std::set<std::string> expected = {"bg.rgb", "font.bdf"};
    if (!c.written.empty()) {
        expected.insert(c.written);
        EXPECT_EQ(read_file(dir.file(c.written)), c.content);
    }
    std::set<std::string> found;
    for (const char* name : {"bg.rgb", "font.bdf", "out.bin", "out.c", "OUT.H"}) {
        if (file_exists(dir.file(name))) found.insert(name);
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(read_file(dir.file("font.bdf")), read_file(TINY));
}

const std::string BAD_COLOUR = "Bad value `blue' for option `-c' (red, green or yellow).\n";
const std::string BAD_FONT = " for option `-f' (a font file, or a fontconfig name, pixelsize from 1 to 32).\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, TextToFile,
    testing::Values(
        TextCase{"binary", {"-t", "Ag.j", "-f", TINY, "out.bin"}, "", BINARY, "", 0, "out.bin", as_string(tiny_frame("Ag.j"))},
        TextCase{"c source", {"-f", TINY, "-t", "Ag", "OUT.H"}, "", C_SOURCE, "", 0, "OUT.H", c_frame_text("OUT.H", tiny_frame("Ag"))},
        TextCase{"options after the operand", {"out.bin", "-c", "GREEN", "-t", "A\nA", "-f", TINY}, "", BINARY, "", 0, "out.bin",
                 as_string(tiny_frame("A\nA", 'g'))},
        TextCase{"yellow", {"-cyellow", "-t", "j", "-f", TINY, "out.c"}, "", C_SOURCE, "", 0, "out.c",
                 c_frame_text("out.c", tiny_frame("j", 'y'))},
        TextCase{"standard input, its final newline dropped", {"-t", "-", "-f", TINY, "out.bin"}, "Ag j\n", BINARY, "", 0,
                 "out.bin", as_string(tiny_frame("Ag j"))},
        TextCase{"standard input, one newline dropped of two", {"-t", "-", "-f", TINY, "out.bin"}, "A\n\n", BINARY, "", 0,
                 "out.bin", as_string(tiny_frame("A\n"))},
        TextCase{"standard input, tabs and a carriage return", {"-t", "-", "-f", TINY, "out.bin"}, "A\tA\r\n", BINARY, "", 0,
                 "out.bin", as_string(tiny_frame("A\tA"))},
        TextCase{"empty text", {"-t", "", "-f", TINY, "out.bin"}, "", BINARY, "", 0, "out.bin", std::string(640, '\0')},
        TextCase{"background loaded, the file holds the text", {"-b", "bg.rgb", "-t", "A", "-f", TINY, "out.bin"}, "",
                 "Loading background bg.rgb\nPixel errors: red 0, green 0, blue 0\n" + BINARY, "", 0, "out.bin",
                 as_string(tiny_frame("A"))},
        // U+0378 is in no font.
        TextCase{"missing glyphs named, the run goes on", {"-t", "A\xCD\xB8", "-f", TINY, "out.bin"}, "", BINARY,
                 "Font `" + TINY + "' has no glyph for U+0378; drawn as its missing-glyph box.\n", 0, "out.bin",
                 as_string(tiny_frame("A\xCD\xB8"))},
        TextCase{"wider than the frame", {"-t", std::string(14, 'A'), "-f", TINY, "out.bin"}, "", "",
                 "The text is 83 columns wide, more than the 80 there are; -s scrolls it.\n", 1},
        TextCase{"scroll puts 80 dark columns first", {"-s", "-t", "A", "-f", TINY, "out.bin"}, "", SCROLL + NOT_FRAME, "", 1},

        // Refused before anything is loaded.
        TextCase{"bad colour", {"-b", "bg.rgb", "-c", "blue", "-t", "A", "out.bin"}, "", "", BAD_COLOUR, 1},
        TextCase{"pixel size too large", {"-b", "bg.rgb", "-f", "DejaVu Sans:pixelsize=33", "-t", "A", "out.bin"}, "", "",
                 "Bad value `DejaVu Sans:pixelsize=33'" + BAD_FONT, 1},
        TextCase{"empty font", {"-t", "A", "-f", "", "out.bin"}, "", "", "Bad value `'" + BAD_FONT, 1},
        TextCase{"animate with text", {"-b", "bg.rgb", "-a", "-t", "A", "out.bin"}, "", "",
                 "Options `-a' and `-t' cannot be used together.\n", 1},
        TextCase{"text without its value", {"out.bin", "-t"}, "", "", "Unknown option `-t'.\n", 1},
        TextCase{"no operand", {"-t", "A"}, "\n", USAGE, "", 1},
        TextCase{"two operands", {"-t", "A", "in.rgb", "out.bin"}, "\n", USAGE, "", 1},

        // Refused when drawn: one line, status 1, no file.
        TextCase{"not UTF-8", {"-t", "ab\xC3(", "-f", TINY, "out.bin"}, "", "",
                 "The text is not UTF-8: byte 2 (0xc3) begins no character.\n", 1},
        TextCase{"standard input not UTF-8", {"-t", "-", "-f", TINY, "out.bin"}, std::string("A\n\xF8", 3), "",
                 "The text is not UTF-8: byte 2 (0xf8) begins no character.\n", 1},
        TextCase{"lines that do not fit", {"-t", "I\nI", "-f", TALL, "out.bin"}, "", "",
                 "The text's ink is 41 rows high at 20 pixels; there are 32 rows.\n", 1},
        TextCase{"missing font file", {"-t", "A", "-f", "gone.bdf", "out.bin"}, "", "",
                 "Font `gone.bdf' cannot be opened: No such file or directory.\n", 1},
        TextCase{"the font is not replaced", {"-t", "A", "-f", "font.bdf", "font.bdf"}, "", "",
                 "The output font.bdf is the input file font.bdf: nothing written\n", 1},
        TextCase{"not a font", {"-t", "A", "-f", "./bg.rgb", "out.bin"}, "", "",
                 "Font `./bg.rgb' cannot be read: unknown file format.\n", 1},
        TextCase{"too wide", {"-t", "-", "-f", TINY, "out.bin"}, std::string(200000, 'A'), "",
                 "The text's picture would be 1200000 columns wide, more than 1048576.\n", 1},
        TextCase{"standard input too long", {"-t", "-", "-f", TINY, "out.bin"}, std::string((4 << 20) + 1, ' '), "",
                 "Text on standard input is longer than 4194304 bytes.\n", 1}),
    PrintedName());

// Without -f: DejaVu Sans Bold, found through fontconfig, as the file itself gives it.
TEST(TextDefaultFont, IsDejaVuSansBoldThroughFontconfig) {
    REQUIRE_NAMESPACES();
    if (!file_exists(DEJAVU_BOLD)) GTEST_SKIP() << DEJAVU_BOLD << " is missing: apt-get install fonts-dejavu-core";
    TempDir dir;
    ProgramOptions options;
    options.directory = dir.path;
    ProgramResult by_name = run_program({PANELPUSH_PATH, "-t", "Hi!", "name.bin"}, options);
    ProgramResult by_file = run_program({PANELPUSH_PATH, "-t", "Hi!", "-f", DEJAVU_BOLD, "file.bin"}, options);
    ProgramResult sized = run_program({PANELPUSH_PATH, "-t", "Hi!", "-f", "DejaVu Sans:bold:pixelsize=12", "small.bin"}, options);
    ProgramResult other = run_program({PANELPUSH_PATH, "-t", "Hi!", "-f", "No Such Family", "other.bin"}, options);
    for (const ProgramResult* result : {&by_name, &by_file, &sized}) {
        EXPECT_EQ(result->status, 0);
        EXPECT_EQ(result->err, "");
    }
    EXPECT_EQ(read_file(dir.file("name.bin")), read_file(dir.file("file.bin")));
    EXPECT_NE(read_file(dir.file("name.bin")), std::string(640, '\0'));
    EXPECT_NE(read_file(dir.file("small.bin")), read_file(dir.file("name.bin")));
    // A family that is not installed: fontconfig's choice, named.
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.err.rfind("Font `No Such Family' is not installed; fontconfig chose ", 0), 0u) << other.err;
}

// -f's name is a file when a file of that name is there, whatever its ending: a font
// without one is drawn, and notes are refused as no font rather than taken for a family.
TEST(TextFontName, AnExistingFileIsThatFile) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    write_file(dir.file("tiny"), read_file(TINY));
    write_file(dir.file("notes.txt"), "call the board guy\n");
    ProgramOptions options;
    options.directory = dir.path;
    ProgramResult tiny = run_program({PANELPUSH_PATH, "-t", "Ag", "-f", "tiny", "out.bin"}, options);
    EXPECT_EQ(tiny.status, 0) << tiny.err;
    EXPECT_EQ(tiny.err, "");
    EXPECT_EQ(read_file(dir.file("out.bin")), as_string(tiny_frame("Ag")));
    ProgramResult notes = run_program({PANELPUSH_PATH, "-t", "Ag", "-f", "notes.txt", "notes.bin"}, options);
    EXPECT_EQ(notes.status, 1);
    EXPECT_EQ(notes.err, "Font `notes.txt' cannot be read: unknown file format.\n");
    EXPECT_FALSE(file_exists(dir.file("notes.bin")));
}

// The font file that was opened is never replaced by the output: one named with a pixel
// size, and one that fontconfig chose (here from a font folder of the test's own).
TEST(TextFontFile, IsNeverTheOutput) {
    REQUIRE_NAMESPACES();
    if (!file_exists(DEJAVU_BOLD)) GTEST_SKIP() << DEJAVU_BOLD << " is missing: apt-get install fonts-dejavu-core";
    TempDir dir;
    std::filesystem::create_directory(dir.file("fonts"));
    write_file(dir.file("mine.ttf"), read_file(DEJAVU_BOLD));
    write_file(dir.file("fonts/Chosen.ttf"), read_file(DEJAVU_BOLD));
    write_file(dir.file("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + dir.file("fonts") +
                                           "</dir><cachedir>" + dir.file("cache") + "</cachedir></fontconfig>\n");
    ProgramOptions options;
    options.directory = dir.path;
    options.environment = {"FONTCONFIG_FILE=" + dir.file("fonts.conf")};
    ProgramResult sized = run_program({PANELPUSH_PATH, "-t", "Hi", "-f", "./mine.ttf:pixelsize=12", "./mine.ttf"}, options);
    EXPECT_EQ(sized.status, 1);
    EXPECT_EQ(sized.err, "The output ./mine.ttf is the input file ./mine.ttf: nothing written\n");
    ProgramResult chosen = run_program({PANELPUSH_PATH, "-t", "Hi", "fonts/Chosen.ttf"}, options);
    EXPECT_EQ(chosen.status, 1);
    EXPECT_EQ(chosen.err, "The output fonts/Chosen.ttf is the input file " + dir.file("fonts/Chosen.ttf") +
                              ": nothing written\n");
    EXPECT_EQ(read_file(dir.file("mine.ttf")), read_file(DEJAVU_BOLD));
    EXPECT_EQ(read_file(dir.file("fonts/Chosen.ttf")), read_file(DEJAVU_BOLD));
}

// HarfBuzz that cannot be opened (here a library of that name that is no library, found
// first): one line says so, and the text is drawn left to right as a build without it draws.
TEST(TextWithoutItsShapingLibraries, IsDrawnUnshapedWithOneLine) {
    REQUIRE_NAMESPACES();
    if (!file_exists(DEJAVU_BOLD)) GTEST_SKIP() << DEJAVU_BOLD << " is missing: apt-get install fonts-dejavu-core";
    TempDir dir;
    write_file(dir.file("libharfbuzz.so.0"), "not a library");
    ProgramOptions options;
    options.directory = dir.path;
    options.environment = {"LD_LIBRARY_PATH=" + dir.path};
    ProgramResult unshaped = run_program({PANELPUSH_PATH, "-t", "Hi!", "-f", DEJAVU_BOLD, "out.bin"}, options);
    EXPECT_EQ(unshaped.status, 0);
    EXPECT_EQ(unshaped.out, BINARY);
    if (!SHAPES_TEXT) {
        EXPECT_EQ(unshaped.err, "");   // a build that does not shape opens no HarfBuzz
        return;
    }
    EXPECT_EQ(unshaped.err.rfind("Text is drawn left to right, unshaped: " + dir.file("libharfbuzz.so.0") + ": ", 0), 0u)
        << unshaped.err;
    EXPECT_EQ(unshaped.err.find('\n'), unshaped.err.size() - 1) << unshaped.err;
    EXPECT_NE(read_file(dir.file("out.bin")), std::string(640, '\0'));
}

TEST(TextHelp, NamesTheTextOptions) {
    ProgramOptions options;
    options.own_network = false;
    ProgramResult result = run_program({PANELPUSH_PATH, "--help"}, options);
    EXPECT_EQ(result.status, 0);
    for (const char* item : {"-t TEXT", "  -f FONT ", "  -c COLOUR ", "pixelsize="}) {
        EXPECT_NE(result.out.find(item), std::string::npos) << "no '" << item << "' in:\n" << result.out;
    }
}

}  // namespace
