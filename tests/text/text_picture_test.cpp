// The text renderer linked in: texts drawn in hand-made and real bitmap fonts against the
// fonts' own bitmaps, TrueType against Pillow's monochrome rendering, and every refusal.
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

namespace {

const std::string FIXTURES = std::string(SOURCE_DIR) + "/tests/text/fixtures/";
const std::string TINY = FIXTURES + "tiny.bdf";
const std::string TALL = FIXTURES + "tall.bdf";
constexpr char MISC_FONTS[] = "/usr/share/fonts/X11/misc/";
constexpr char DEJAVU_BOLD[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::vector<std::string> rows_of(const PackedImage& picture) {
    static constexpr char LETTERS[] = ".rgy";
    std::vector<std::string> rows;
    for (int y = 0; y < picture.height; ++y) {
        std::string row;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t byte = picture.pixels[static_cast<std::size_t>(y) * row_bytes(picture) + static_cast<std::size_t>(x / 4)];
            row += LETTERS[(byte >> (6 - 2 * (x % 4))) & 3];
        }
        rows.push_back(row);
    }
    return rows;
}

struct Drawn {
    std::vector<std::string> rows;   // empty when nothing was drawn
    std::string err;
};

Drawn draw(const std::string& text, const std::string& font, PixelCode colour = PIXEL_RED, bool scroll = false) {
    testing::internal::CaptureStderr();
    PackedImage* picture = draw_text(text, font.empty() ? nullptr : font.c_str(), colour, scroll);
    Drawn drawn = {{}, testing::internal::GetCapturedStderr()};
    if (picture != nullptr) {
        drawn.rows = rows_of(*picture);
        release_image(picture);
    }
    return drawn;
}

std::string shell_output(const std::string& command) {
    ProgramOptions options;
    options.own_network = false;
    ProgramResult result = run_program({"/bin/sh", "-c", command}, options);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
    return result.out;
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

// The place of a glyph, written out once: 'A' of the 8-row line alone, centred.
TEST(TextPicture, OneGlyphStandsOnTheBaselineInTheMiddle) {
    const Drawn drawn = draw("A", TINY);
    ASSERT_EQ(drawn.rows.size(), 32u) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    // The line is 8 rows (6 above the baseline), rows 12 to 19; the glyph, 5 wide in a line of
    // 6, stands on the baseline from column (80 - 6) / 2 = 37.
    const std::string dark(80, '.');
    for (int y = 0; y < 32; ++y) {
        if (y >= 12 && y < 18) continue;
        EXPECT_EQ(drawn.rows[static_cast<std::size_t>(y)], dark) << "row " << y;
    }
    EXPECT_EQ(drawn.rows[12], dark.substr(0, 37) + ".rrr." + dark.substr(0, 38));
    EXPECT_EQ(drawn.rows[15], dark.substr(0, 37) + "rrrrr" + dark.substr(0, 38));
    EXPECT_EQ(drawn.rows[17], dark.substr(0, 37) + "r...r" + dark.substr(0, 38));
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

// The lit pixels are the font's own bitmaps at the places its metrics give, for hand-made
// and real fonts of several sizes, with descenders, a glyph left of its origin, tabs,
// control characters, missing glyphs, stacked lines, every colour and the scroll picture.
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
    const Drawn drawn = draw(c.text, font, c.colour, c.scroll);
    ASSERT_FALSE(drawn.rows.empty()) << drawn.err;
    expect_same_picture(drawn.rows, bdf_oracle::picture(bdf_oracle::parse(bdf), c.text, LETTERS[c.colour], c.scroll));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapFonts,
    testing::Values(BitmapCase{"TinyLetters", TINY, "Ag.jA", PIXEL_RED, false},
                    BitmapCase{"TinyLeftOfOrigin", TINY, "jjj", PIXEL_GREEN, false},
                    BitmapCase{"TinyMissingGlyphsAreTheBox", TINY, "A\xC3\xA9" "A", PIXEL_RED_GREEN, false},
                    BitmapCase{"TinyFourLines", TINY, "A\nAA\n\ng.j", PIXEL_RED, false},
                    BitmapCase{"TinyTabAndControls", TINY, "A\tA\r\x01" "A\x7f\xC2\x85" "A", PIXEL_RED, false},
                    BitmapCase{"TinyScroll", TINY, "Ag j", PIXEL_RED, true},
                    BitmapCase{"TinyEmptyScroll", TINY, "", PIXEL_RED, true},
                    BitmapCase{"TallOneLine", TALL, "I I", PIXEL_GREEN, false},
                    BitmapCase{"Misc5x8", "5x8", "Back at 3 pm", PIXEL_RED, false},
                    BitmapCase{"Misc5x8FourLines", "5x8", "Back\nat\n3 pm\n!", PIXEL_GREEN, false},
                    BitmapCase{"Misc6x13TwoLines", "6x13", "Caf\xC3\xA9 Zo\xC3\xAB\ngrape jelly", PIXEL_RED_GREEN, false},
                    BitmapCase{"Misc9x18Wide", "9x18", "A line wider than the board", PIXEL_RED, false},
                    BitmapCase{"Misc10x20Scroll", "10x20", "Hello, board!", PIXEL_RED, true}),
    [](const testing::TestParamInfo<BitmapCase>& info) { return std::string(info.param.name); });

TEST(TextPicture, EmptyTextIsADarkFrame) {
    const Drawn drawn = draw("", TINY);
    EXPECT_EQ(drawn.err, "");
    expect_same_picture(drawn.rows, std::vector<std::string>(32, std::string(80, '.')));
}

// Control characters other than newline and tab draw nothing and take no room.
TEST(TextPicture, ControlCharactersTakeNoRoom) {
    EXPECT_EQ(draw("A\r\x01\x1b" "A\xC2\x9f", TINY).rows, draw("AA", TINY).rows);
}

TEST(TextPicture, MissingGlyphsAreNamedOnce) {
    const Drawn some = draw("A\xC3\xA9" "A\xE2\x82\xAC\xC3\xA9", TINY);
    EXPECT_FALSE(some.rows.empty());
    EXPECT_EQ(some.err, "Font `" + TINY + "' has no glyph for U+00E9, U+20AC; drawn as its missing-glyph box.\n");
    const Drawn many = draw("abcdefghiklm", TINY);
    EXPECT_FALSE(many.rows.empty());
    EXPECT_EQ(many.err, "Font `" + TINY +
                            "' has no glyph for U+0061, U+0062, U+0063, U+0064, U+0065, U+0066, U+0068, U+0069, ...; "
                            "drawn as its missing-glyph box.\n");
}

struct RefusalCase {
    const char* name;
    std::string text;
    std::string font;
    std::string err;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, GiveOneLineAndNoPicture) {
    const RefusalCase& c = GetParam();
    if (c.font == DEJAVU_BOLD && !file_exists(c.font)) GTEST_SKIP() << c.font << " is missing: apt-get install fonts-dejavu-core";
    const Drawn drawn = draw(c.text, c.font);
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
        RefusalCase{"TwoTallLines", "I\nI", TALL, "2 lines of 20 rows do not fit in 32 rows.\n"},
        RefusalCase{"FiveTinyLines", "A\nA\nA\nA\nA", TINY, "5 lines of 8 rows do not fit in 32 rows.\n"},
        RefusalCase{"SeventeenLinesOfTheSmallestDejaVu", std::string(16, '\n'), DEJAVU_BOLD,
                    "17 lines of 2 rows do not fit in 32 rows.\n"},
        RefusalCase{"MoreLinesThanRows", std::string(32, '\n'), TINY, "33 lines do not fit in 32 rows at any size.\n"},
        RefusalCase{"MissingFontFile", "A", "/nonexistent/font.bdf",
                    "Font `/nonexistent/font.bdf' cannot be opened: No such file or directory.\n"},
        RefusalCase{"FolderAsFont", "A", FIXTURES, "Font `" + FIXTURES + "' cannot be opened: Is a directory.\n"},
        RefusalCase{"NotAFont", "A", FIXTURES + "../text_picture_test.cpp",
                    "Font `" + FIXTURES + "../text_picture_test.cpp' cannot be read: unknown file format.\n"},
        RefusalCase{"PictureTooWide", std::string(262144, 'A'), TINY,
                    "The text's picture would be 1572864 columns wide, more than 1048576.\n"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The widest picture that is drawn: 1 048 576 columns exactly.
TEST(TextPicture, WidestPictureIsDrawn) {
    // Spaces of 4 columns, then "AA" of 6 each: the pen ends at column 1 048 576.
    const Drawn drawn = draw(std::string(262141, ' ') + "AA", TINY);
    ASSERT_EQ(drawn.rows.size(), 32u) << drawn.err;
    EXPECT_EQ(drawn.rows[0].size(), 1048576u);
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

struct PillowDrawing {
    int size;
    std::vector<std::string> rows;   // the ink's bounding box, '#' lit
};

PillowDrawing pillow_drawing(const std::string& font, int size, const std::string& text, bool kerned) {
    std::istringstream lines(shell_output("'" + std::string(TEST_PYTHON) + "' '" + SOURCE_DIR +
                                          "/tests/text/pillow_render.py' '" + font + "' " + std::to_string(size) + " '" +
                                          text + "'" + (kerned ? " raqm" : "")));
    PillowDrawing drawing = {0, {}};
    lines >> drawing.size;
    for (std::string row; lines >> row;) drawing.rows.push_back(row);
    return drawing;
}

// The lit pixels of a picture within their bounding box, '#' lit.
std::vector<std::string> ink_of(const std::vector<std::string>& rows) {
    std::size_t top = rows.size(), bottom = 0, left = std::string::npos, right = 0;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const std::size_t first = rows[y].find_first_not_of('.');
        if (first == std::string::npos) continue;
        top = std::min(top, y);
        bottom = y + 1;
        left = std::min(left, first);
        right = std::max(right, rows[y].find_last_not_of('.') + 1);
    }
    std::vector<std::string> ink;
    for (std::size_t y = top; y < bottom; ++y) {
        std::string row = rows[y].substr(left, right - left);
        for (char& c : row) c = c == '.' ? '.' : '#';
        ink.push_back(row);
    }
    return ink;
}

// The share of lit pixels the two agree on: both lit, over lit in either.
double agreement(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size() || a.empty() || a[0].size() != b[0].size()) return 0;
    long both = 0, either = 0;
    for (std::size_t y = 0; y < a.size(); ++y) {
        for (std::size_t x = 0; x < a[y].size(); ++x) {
            both += a[y][x] == '#' && b[y][x] == '#';
            either += a[y][x] == '#' || b[y][x] == '#';
        }
    }
    return either == 0 ? 1 : static_cast<double>(both) / static_cast<double>(either);
}

// TrueType against an independent monochrome rendering of the same font and size: Pillow's
// (fontmode "1", its own layout of the glyphs and its own choice of the largest size whose
// line fits 32 rows). Pillow's basic layout draws no kerning in effect, so texts without
// kerned pairs are compared with it, pixel for pixel; kerned texts are compared with its
// HarfBuzz layout, whose pen moves in fractions of a pixel: their ink width differs by a
// column at most (where it is the same, so are the pixels, so far). The agreements are printed.
TEST(TrueType, AgreesWithPillowsMonochromeRendering) {
    if (!file_exists(DEJAVU_BOLD)) GTEST_SKIP() << DEJAVU_BOLD << " is missing: apt-get install fonts-dejavu-core";
    if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
    const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    const struct {
        std::string font;
        int size;   // 0: the largest that fits, chosen by each side
        std::string text;
        bool kerned;
    } cases[] = {
        {DEJAVU_BOLD, 0, "Hello, board!", false},
        {DEJAVU_BOLD, 16, "Back at 3 pm", false},
        {DEJAVU_BOLD, 11, "The quick brown fox", false},
        {DEJAVU_BOLD, 5, "tiny text 0123456789", false},
        {sans, 0, "Open 9-17h", false},
        {serif, 20, "Serif 123", false},
        {DEJAVU_BOLD, 0, "AVATAR", true},
        {DEJAVU_BOLD, 0, "WAVY Tj", true},
        {sans, 0, "AV To Wa", true},
    };
    for (const auto& c : cases) {
        if (!file_exists(c.font)) continue;
        const PillowDrawing pillow = pillow_drawing(c.font, c.size, c.text, c.kerned);
        const std::string font = c.size == 0 ? c.font : c.font + ":pixelsize=" + std::to_string(c.size);
        const Drawn drawn = draw(c.text, font);
        ASSERT_FALSE(drawn.rows.empty()) << drawn.err;
        const std::vector<std::string> ink = ink_of(drawn.rows);
        ASSERT_FALSE(ink.empty() || pillow.rows.empty()) << c.text;
        const double share = agreement(ink, pillow.rows);
        std::printf("Pillow (%s layout) against panelpush, %s at %d px, '%s': %zu x %zu and %zu x %zu lit, %.1f %% agree\n",
                    c.kerned ? "HarfBuzz" : "basic", c.font.c_str(), pillow.size, c.text.c_str(), pillow.rows[0].size(),
                    pillow.rows.size(), ink[0].size(), ink.size(), 100 * share);
        if (c.kerned) {
            EXPECT_LE(std::labs(static_cast<long>(ink[0].size()) - static_cast<long>(pillow.rows[0].size())), 1) << c.text;
        } else {
            EXPECT_EQ(share, 1.0) << c.text << " at " << pillow.size;
        }
    }
}

}  // namespace
