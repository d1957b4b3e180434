// The text renderer linked in: texts drawn in hand-made and real bitmap fonts against the
// fonts' own bitmaps, the sizes a scalable font is drawn at, the stand-ins for characters
// a font lacks, and every refusal.
#include "libpanel/text/text_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "libpanel/text/font_choice.h"
#include "libpanel/text/utf8_text.h"
#include "tests/support/run_program.h"
#include "tests/text/bdf_oracle.h"
#include "tests/text/text_drawing.h"

using namespace text_drawing;

namespace {

const std::string FIXTURES = std::string(SOURCE_DIR) + "/tests/text/fixtures/";
const std::string TINY = FIXTURES + "tiny.bdf";
const std::string TALL = FIXTURES + "tall.bdf";
constexpr char MISC_FONTS[] = "/usr/share/fonts/X11/misc/";
// A character that no font has: unassigned in Unicode.
constexpr char UNASSIGNED[] = "\xCD\xB8";   // U+0378

Drawn draw_bitmap(const std::string& text, const std::string& font, PixelCode colour, bool scroll) {
    return draw(text, font, colour, scroll ? TEXT_SCROLLED : TEXT_SHOWN);
}

// The BDF of a font of xfonts-base, through pcf2bdf, for the oracle.
std::string misc_font_bdf(const std::string& name) {
    TempDir dir;
    const std::string pcf = dir.file(name + ".pcf");
    return shell_output(std::string("gzip -dc '") + MISC_FONTS + name + ".pcf.gz' > '" + pcf + "' && pcf2bdf '" + pcf + "'");
}

void expect_same_picture(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t y = 0; y < got.size(); ++y) EXPECT_EQ(got[y], expected[y]) << "row " << y;
}

// The place of a glyph, written out once: 'A' alone, centred by its ink.
TEST(TextPicture, OneGlyphStandsInTheMiddleByItsInk) {
    const Drawn drawn = draw("A", TINY);
    ASSERT_EQ(drawn.rows.size(), 32u) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    // The glyph's ink is 5 columns by 6 rows: rows (32 - 6) / 2 = 13 to 18, columns
    // (80 - 5) / 2 = 37 to 41.
    const std::string dark(80, '.');
    for (int y = 0; y < 32; ++y) {
        if (y >= 13 && y < 19) continue;
        EXPECT_EQ(drawn.rows[static_cast<std::size_t>(y)], dark) << "row " << y;
    }
    EXPECT_EQ(drawn.rows[13], dark.substr(0, 37) + ".rrr." + dark.substr(0, 38));
    EXPECT_EQ(drawn.rows[16], dark.substr(0, 37) + "rrrrr" + dark.substr(0, 38));
    EXPECT_EQ(drawn.rows[18], dark.substr(0, 37) + "r...r" + dark.substr(0, 38));
}

struct BitmapCase {
    const char* name;
    std::string font;   // a fixture, or a font of xfonts-base by name
    std::string text;
    PixelCode colour;
    bool scroll;
};

void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }

class BitmapFonts : public testing::TestWithParam<BitmapCase> {};

// The lit pixels are the font's own bitmaps at the places its metrics give, the lines
// stacked and centred by their ink, for hand-made and real fonts of several sizes, with
// descenders, a glyph left of its origin, tabs, control characters, a character no font
// has, stacked and empty lines, lines pressed closer than the font's own line height,
// every colour and the scroll picture.
TEST_P(BitmapFonts, DrawTheFontsOwnBitmaps) {
    const BitmapCase& c = GetParam();
    std::string bdf, font = c.font;
    if (font.find('/') != std::string::npos) {
        bdf = read_file(font);
    } else {
        REQUIRE_TOOL("pcf2bdf", "pcf2bdf");
        font = MISC_FONTS + c.font + ".pcf.gz";
        if (!file_exists(font)) GTEST_SKIP() << font << " is missing: apt-get install xfonts-base";
        bdf = misc_font_bdf(c.font);
    }
    static constexpr char LETTERS[] = ".rgy";
    const Drawn drawn = draw_bitmap(c.text, font, c.colour, c.scroll);
    ASSERT_FALSE(drawn.rows.empty()) << drawn.err;
    expect_same_picture(drawn.rows, bdf_oracle::picture(bdf_oracle::parse(bdf), c.text, LETTERS[c.colour], c.scroll));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapFonts,
    testing::Values(BitmapCase{"TinyLetters", TINY, "Ag.jA", PIXEL_RED, false},
                    BitmapCase{"TinyLeftOfOrigin", TINY, "jjj", PIXEL_GREEN, false},
                    BitmapCase{"TinyMissingGlyphsAreTheBox", TINY, std::string("A") + UNASSIGNED + "A", PIXEL_RED_GREEN, false},
                    BitmapCase{"TinyFourLines", TINY, "A\nAA\n\ng.j", PIXEL_RED, false},
                    BitmapCase{"TinyEmptyLinesAroundTheInk", TINY, "\n\nA\n", PIXEL_RED, false},
                    BitmapCase{"TinyTabAndControls", TINY, "A\tA\r\x01" "A\x7f\xC2\x85" "A", PIXEL_RED, false},
                    BitmapCase{"TinyScroll", TINY, "Ag j", PIXEL_RED, true},
                    BitmapCase{"TinyEmptyScroll", TINY, "", PIXEL_RED, true},
                    BitmapCase{"TallOneLine", TALL, "I I", PIXEL_GREEN, false},
                    BitmapCase{"Misc5x8", "5x8", "Back at 3 pm", PIXEL_RED, false},
                    BitmapCase{"Misc5x8FourLines", "5x8", "Back\nat\n3 pm\n!", PIXEL_GREEN, false},
                    BitmapCase{"Misc6x13TwoLines", "6x13", "Caf\xC3\xA9 Zo\xC3\xAB\ngrape jelly", PIXEL_RED_GREEN, false},
                    BitmapCase{"Misc6x13ThreeLinesPressed", "6x13", "TOP\nMID\nEND", PIXEL_RED, false},
                    BitmapCase{"Misc9x18Wide", "9x18", "A line wider than the board", PIXEL_RED, false},
                    BitmapCase{"Misc10x20Scroll", "10x20", "Hello, board!", PIXEL_RED, true}),
    [](const testing::TestParamInfo<BitmapCase>& info) { return std::string(info.param.name); });

TEST(TextPicture, EmptyTextIsADarkFrame) {
    for (const std::string& text : {std::string(""), std::string("\n\n"), std::string("  \t ")}) {
        const Drawn drawn = draw(text, TINY);
        EXPECT_EQ(drawn.err, "");
        expect_same_picture(drawn.rows, std::vector<std::string>(32, std::string(80, '.')));
    }
}

// Control characters other than newline and tab draw nothing and take no room.
TEST(TextPicture, ControlCharactersTakeNoRoom) {
    EXPECT_EQ(draw("A\r\x01\x1b" "A\xC2\x9f", TINY).rows, draw("AA", TINY).rows);
}

// Only characters that no installed font has are named, once each, the first eight.
TEST(TextPicture, MissingGlyphsAreNamedOnce) {
    const Drawn some = draw(std::string("A") + UNASSIGNED + "A\xF3\xB0\x80\x80" + UNASSIGNED, TINY);
    EXPECT_FALSE(some.rows.empty());
    EXPECT_EQ(some.err, "Font `" + TINY + "' has no glyph for U+0378, U+F0000; drawn as its missing-glyph box.\n");
    // U+0378, U+0379, U+0380 to U+0383, U+0530, U+0557, U+0558: none assigned.
    const Drawn more = draw("\xCD\xB8\xCD\xB9\xCE\x80\xCE\x81\xCE\x82\xCE\x83\xD4\xB0\xD5\x97\xD5\x98", TINY);
    EXPECT_FALSE(more.rows.empty());
    EXPECT_EQ(more.err, "Font `" + TINY +
                            "' has no glyph for U+0378, U+0379, U+0380, U+0381, U+0382, U+0383, U+0530, U+0557, ...; "
                            "drawn as its missing-glyph box.\n");
}

struct RefusalCase {
    const char* name;
    std::string text;
    std::string font;
    std::string err;
    TextUse use = TEXT_SHOWN;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, GiveOneLineAndNoPicture) {
    const RefusalCase& c = GetParam();
    if (c.font.rfind(DEJAVU_BOLD, 0) == 0 && !file_exists(DEJAVU_BOLD)) {
        GTEST_SKIP() << DEJAVU_BOLD << " is missing: apt-get install fonts-dejavu-core";
    }
    const Drawn drawn = draw(c.text, c.font, PIXEL_RED, c.use);
    EXPECT_TRUE(drawn.rows.empty());
    EXPECT_EQ(drawn.err, c.err);
}

const std::string NOT_UTF8 = "The text is not UTF-8: byte ";

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        RefusalCase{"LoneContinuationByte", "ab\x80", TINY, NOT_UTF8 + "2 (0x80) begins no character.\n"},
        RefusalCase{"OverlongSlash", "a\xC0\xAF", TINY, NOT_UTF8 + "1 (0xc0) begins no character.\n"},
        RefusalCase{"OverlongThreeBytes", "\xE0\x80\xAF", TINY, NOT_UTF8 + "0 (0xe0) begins no character.\n"},
        RefusalCase{"Surrogate", "A\nB\xED\xA0\x80", TINY, NOT_UTF8 + "3 (0xed) begins no character.\n"},
        RefusalCase{"AboveUnicode", "\xF4\x90\x80\x80", TINY, NOT_UTF8 + "0 (0xf4) begins no character.\n"},
        RefusalCase{"CutShort", "abc\xE2\x82", TINY, NOT_UTF8 + "3 (0xe2) begins no character.\n"},
        RefusalCase{"NotAByteOfUtf8", "\xFF", TINY, NOT_UTF8 + "0 (0xff) begins no character.\n"},
        // The tall font's I is 20 rows of ink: two with a dark row between are 41.
        RefusalCase{"TwoTallLines", "I\nI", TALL, "The text's ink is 41 rows high at 20 pixels; there are 32 rows.\n"},
        RefusalCase{"FiveTinyLines", "A\nA\nA\nA\nA", TINY, "The text's ink is 34 rows high at 8 pixels; there are 32 rows.\n"},
        // Seventeen lines of ink take 33 rows at least, one row each and one between.
        RefusalCase{"SeventeenLinesAtNoSize", "I\nI\nI\nI\nI\nI\nI\nI\nI\nI\nI\nI\nI\nI\nI\nI\nI", DEJAVU_BOLD,
                    "17 lines do not fit in 32 rows at any size.\n"},
        RefusalCase{"MoreLinesThanRows", std::string(32, '\n'), TINY, "33 lines do not fit in 32 rows at any size.\n"},
        RefusalCase{"MissingFontFile", "A", "/nonexistent/font.bdf",
                    "Font `/nonexistent/font.bdf' cannot be opened: No such file or directory.\n"},
        RefusalCase{"FolderAsFont", "A", FIXTURES, "Font `" + FIXTURES + "' cannot be opened: Is a directory.\n"},
        RefusalCase{"NotAFont", "A", FIXTURES + "../text_picture_test.cpp",
                    "Font `" + FIXTURES + "../text_picture_test.cpp' cannot be read: unknown file format.\n"},
        RefusalCase{"PictureTooWide", std::string(262144, 'A'), TINY,
                    "The text's picture would be 1572864 columns wide, more than 1048576.\n"},
        RefusalCase{"TooWideForAFile", std::string(14, 'A'), TINY,
                    "The text is 83 columns wide, more than the 80 there are; -s scrolls it.\n", TEXT_IN_FILE}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The widest picture that is drawn: 1 048 576 columns, the text shown from its left edge.
TEST(TextPicture, WidestPictureIsDrawn) {
    // "A", spaces of 4 columns, "A": the ink spans 1 048 575 columns.
    const Drawn drawn = draw("A" + std::string(262141, ' ') + "A", TINY);
    ASSERT_EQ(drawn.rows.size(), 32u) << drawn.err;
    EXPECT_EQ(drawn.rows[0].size(), 1048576u);
    EXPECT_EQ(drawn.err, "The text is 1048575 columns wide, more than the 80 there are; -s scrolls it.\n");
    EXPECT_EQ(ink_box(drawn.rows).left, 0u);
}

// The line that a bitmap font's one size gets when another is asked for; the size it has
// is drawn as without one.
TEST(TextPicture, BitmapFontsHaveTheirOwnSize) {
    const std::string font = std::string(MISC_FONTS) + "6x13.pcf.gz";
    if (!file_exists(font)) GTEST_SKIP() << font << " is missing: apt-get install xfonts-base";
    const Drawn plain = draw("Hi", font);
    const Drawn other = draw("Hi", font + ":pixelsize=20");
    const Drawn same = draw("Hi", font + ":pixelsize=13");
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(other.err, "Font `" + font + ":pixelsize=20' is a bitmap font: drawn at its own 13 pixels, not 20.\n");
    EXPECT_EQ(same.err, "");
    EXPECT_EQ(other.rows, plain.rows);
    EXPECT_EQ(same.rows, plain.rows);
}

// A character the font lacks is drawn from the font that fontconfig sorts first for it, a
// bitmap font's too, at the font's own size; nothing is said.
TEST(TextPicture, BitmapFontsFallBackForWhatTheyLack) {
    const Drawn with_stand_in = draw("A\xC3\xA9", TINY);   // é
    const Drawn with_box = draw(std::string("A") + UNASSIGNED, TINY);
    EXPECT_EQ(with_stand_in.err, "");
    ASSERT_FALSE(with_stand_in.rows.empty());
    EXPECT_NE(ink_of(with_stand_in.rows), ink_of(with_box.rows));
    // Drawn at the tiny font's 8 pixels: é is no taller than the tiny letters' line.
    EXPECT_LE(ink_box(with_stand_in.rows).bottom - ink_box(with_stand_in.rows).top, 10u);
}

struct ChoiceCase {
    const char* text;
    bool valid;
    bool is_file;
    std::string name;
    double size;
};

// -f's forms: files by a slash or a font file's ending, anything else fontconfig's.
TEST(FontChoice, FilesNamesAndSizes) {
    const ChoiceCase cases[] = {
        {"DejaVu Sans:bold", true, false, "DejaVu Sans:bold", 0},
        {"DejaVu Sans:bold:pixelsize=16", true, false, "DejaVu Sans:bold:pixelsize=16", 16},
        {"DejaVu Sans-12", true, false, "DejaVu Sans-12", 12},
        {"Fixed:pixelsize=32", true, false, "Fixed:pixelsize=32", 32},
        {"Fixed:pixelsize=33", false, false, "", 0},
        {"Fixed:pixelsize=0.5", false, false, "", 0},
        {"Fixed:pixelsize=big", false, false, "", 0},
        {"", false, false, "", 0},
        {"5x8.pcf.gz", true, true, "5x8.pcf.gz", 0},
        {"fonts/MyFont", true, true, "fonts/MyFont", 0},
        {"Font.TTF", true, true, "Font.TTF", 0},
        {"/usr/share/fonts/x.ttf:pixelsize=12.5", true, true, "/usr/share/fonts/x.ttf", 12.5},
        {"/usr/share/fonts/x.ttf:pixelsize=40", false, true, "", 0},
        {"/usr/share/fonts/x.ttf:pixelsize=1e1", false, true, "", 0},
        {"a:b/c.ttf", true, true, "a:b/c.ttf", 0},
    };
    for (const ChoiceCase& c : cases) {
        FontChoice choice;
        EXPECT_EQ(parse_font_choice(c.text, choice), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(choice.is_file, c.is_file) << c.text;
        EXPECT_EQ(choice.name, c.name) << c.text;
        EXPECT_EQ(choice.pixel_size, c.size) << c.text;
    }
}

// Every one-, two-, three- and four-byte boundary of well-formed UTF-8, and the first byte
// past it that is not.
TEST(Utf8Text, WellFormedBoundaries) {
    const struct {
        std::string text;
        std::size_t bad;
    } cases[] = {
        {"\x7f", 1},          {"\xC2\x80", 2},        {"\xC1\xBF", 0},         {"\xDF\xBF", 2},
        {"\xE0\xA0\x80", 3},  {"\xE0\x9F\xBF", 0},    {"\xED\x9F\xBF", 3},     {"\xED\xA0\x80", 0},
        {"\xEE\x80\x80", 3},  {"\xEF\xBF\xBF", 3},    {"\xF0\x90\x80\x80", 4}, {"\xF0\x8F\xBF\xBF", 0},
        {"\xF4\x8F\xBF\xBF", 4}, {"\xF4\x90\x80\x80", 0}, {"\xF5\x80\x80\x80", 0}, {"a\xE2\x82\xACz\xE2\x28\xA1", 5},
        {std::string("a\0b", 3), 3},
    };
    for (const auto& c : cases) EXPECT_EQ(first_bad_utf8_byte(c.text), c.bad) << testing::PrintToString(c.text);
    const std::string euro = "\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::size_t at = 0;
    EXPECT_EQ(next_character(euro, &at), U'\u20AC');
    EXPECT_EQ(next_character(euro, &at), U'\U0001F600');
    EXPECT_EQ(at, euro.size());
}

}  // namespace
