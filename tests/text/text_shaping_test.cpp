// Shaping and reading order checked pixel for pixel against Pillow's layout through
// libraqm, which shapes with HarfBuzz and orders with FriBidi too: Arabic joining and marks,
// Hebrew, Hebrew with numbers and Latin, Latin ligatures and kerning; the direction a text
// scrolls in; the stand-ins for characters a font lacks; and the hinting, FreeType's
// auto-hinter, against the font's own and none from 8 to 32 pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libpanel/text/text_shaping.h"
#include "tests/text/pillow_drawing.h"
#include "tests/text/text_drawing.h"

using namespace text_drawing;

namespace {

constexpr char FREE_SERIF[] = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
constexpr char NOTO_ARABIC[] = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
constexpr char NOTO_HEBREW[] = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";

#define REQUIRE_SHAPING()                                                                                      \
    do {                                                                                                       \
        if (!build_shapes_text()) GTEST_SKIP() << "this build does not shape text: apt-get install libharfbuzz-dev libfribidi-dev"; \
    } while (0)

#define REQUIRE_FONT(path, package)                                                                            \
    do {                                                                                                       \
        if (!file_exists(path)) GTEST_SKIP() << (path) << " is missing: apt-get install " << (package);        \
    } while (0)

// The renderer's ink of a line at a size, scrolled so that no width is refused.
std::vector<std::string> renderer_ink(const std::string& font, int size, const std::string& text) {
    const Drawn drawn = draw(text, sized(font, size), PIXEL_RED, TEXT_SCROLLED);
    EXPECT_FALSE(drawn.rows.empty()) << drawn.err;
    EXPECT_EQ(drawn.err, "") << text;
    return ink_of(drawn.rows);
}

struct ShapingCase {
    const char* what;
    std::string font;
    const char* package;
    int size;
    std::string text;
    std::string without;   // features that, turned off, change Pillow's drawing: what the case shows
};

// Each text drawn by the renderer is Pillow's drawing through raqm, pixel for pixel; and
// where a case shows a feature (joining, ligatures, kerning), Pillow without it differs.
TEST(Shaping, AgreesWithPillowsLayoutThroughRaqm) {
    REQUIRE_SHAPING();
    REQUIRE_PILLOW_RAQM();
    const ShapingCase cases[] = {
        {"Latin kerning", DEJAVU_BOLD, "fonts-dejavu-core", 14, "AVATAR WAVY Tj", "-kern"},
        {"Latin ligatures", DEJAVU_SANS, "fonts-dejavu-core", 16, "office fluffy", "-liga"},
        {"Hebrew", DEJAVU_SANS, "fonts-dejavu-core", 16, "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", ""},
        {"Arabic joining", DEJAVU_SANS, "fonts-dejavu-core", 16,
         "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", "-init,-medi,-fina"},
        {"Hebrew with numbers and Latin", DEJAVU_SANS, "fonts-dejavu-core", 14,
         "\u05e9\u05dc\u05d5\u05dd 2024 Hello \u05e2\u05d5\u05dc\u05dd", ""},
        {"Arabic with numbers", DEJAVU_BOLD, "fonts-dejavu-core", 14, "\u0627\u0644\u0633\u0639\u0631 150 \u0631\u064a\u0627\u0644", ""},
        {"Latin in an Arabic paragraph", DEJAVU_SANS, "fonts-dejavu-core", 14, "\u0645\u0631\u062d\u0628\u0627 OK!", ""},
        {"brackets mirrored right to left", FREE_SERIF, "fonts-freefont-ttf", 18,
         "(\u05e9\u05dc\u05d5\u05dd) [\u05e2\u05d5\u05dc\u05dd]", ""},
        {"Arabic marks", NOTO_ARABIC, "fonts-noto-core", 20, "\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064e\u0647\u0650", "-mark"},
        {"Hebrew points", NOTO_HEBREW, "fonts-noto-core", 20, "\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd", "-mark"},
    };
    std::vector<PillowRequest> requests;
    for (const ShapingCase& c : cases) {
        REQUIRE_FONT(c.font, c.package);
        requests.push_back({c.font, 0, c.size, "", c.text});
        requests.push_back({c.font, 0, c.size, c.without, c.text});
    }
    const std::vector<std::vector<std::string>> inks = pillow_inks(requests);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const ShapingCase& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::vector<std::string>& pillow = inks[2 * k];
        ASSERT_FALSE(pillow.empty());
        EXPECT_EQ(shown(renderer_ink(c.font, c.size, c.text)), shown(pillow));
        if (!c.without.empty()) {
            EXPECT_NE(shown(inks[2 * k + 1]), shown(pillow)) << "without " << c.without;
        }
    }
}

// A text whose first strong character reads right to left comes in from the left edge when
// scrolled: its picture is the text, then the dark board; any other, the other way round.
TEST(Shaping, RightToLeftTextScrollsFromTheLeft) {
    REQUIRE_SHAPING();
    REQUIRE_FONT(DEJAVU_BOLD, "fonts-dejavu-core");
    const struct {
        std::string text;
        bool right_to_left;
    } cases[] = {
        {"\u05e9\u05dc\u05d5\u05dd", true},
        {"\u0645\u0631\u062d\u0628\u0627", true},
        {"2024 \u05e9\u05dc\u05d5\u05dd Hello", true},
        {"Hello \u05e9\u05dc\u05d5\u05dd", false},
        {"12:45", false},
        {"\n\u05e9\u05dc\u05d5\u05dd\nHello", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Drawn drawn = draw(c.text, DEJAVU_BOLD, PIXEL_RED, TEXT_SCROLLED);
        ASSERT_FALSE(drawn.rows.empty()) << drawn.err;
        EXPECT_EQ(drawn.right_to_left, c.right_to_left);
        const std::size_t width = drawn.rows[0].size();
        const InkBox box = ink_box(drawn.rows);
        if (c.right_to_left) {
            EXPECT_LE(box.right, width - 80);
        } else {
            EXPECT_GE(box.left, 80u);
        }
    }
}

// A CJK character that DejaVu Sans lacks is drawn from the font that fontconfig sorts first
// for the characters, as Pillow draws it in that font; a character no font has is the
// font's missing-glyph box, named.
TEST(Fallback, FromTheFontFontconfigSortsFirst) {
    REQUIRE_PILLOW_RAQM();
    REQUIRE_TOOL("fc-match", "fontconfig");
    if (shell_output("fc-list ':charset=4e2d 6587' file").empty()) {
        GTEST_SKIP() << "no installed font has U+4E2D: apt-get install fonts-noto-cjk";
    }
    const std::string chosen = shell_output("fc-match -f '%{file}\t%{index}' 'DejaVu Sans:bold:pixelsize=20:charset=4e2d 6587'");
    const std::size_t tab = chosen.find('\t');
    ASSERT_NE(tab, std::string::npos) << chosen;
    const std::string cjk = "\u4e2d\u6587";
    const std::vector<std::vector<std::string>> pillow =
        pillow_inks({{chosen.substr(0, tab), std::stoi(chosen.substr(tab + 1)), 20, "", cjk},
                     {DEJAVU_BOLD, 0, 20, "", "A\u0378"}});
    const Drawn drawn = draw(cjk, "DejaVu Sans:bold:pixelsize=20", PIXEL_RED, TEXT_SCROLLED);
    EXPECT_EQ(drawn.err, "");
    EXPECT_EQ(shown(ink_of(drawn.rows)), shown(pillow[0])) << "from " << chosen;

    const Drawn box = draw("A\u0378", "DejaVu Sans:bold:pixelsize=20", PIXEL_RED, TEXT_SCROLLED);
    EXPECT_EQ(box.err, "Font `DejaVu Sans:bold:pixelsize=20' has no glyph for U+0378; drawn as its missing-glyph box.\n");
    EXPECT_EQ(shown(ink_of(box.rows)), shown(pillow[1]));
}

// A lit pixel with exactly one lit neighbour above, below, left or right: the end of a
// one-pixel stroke, which in a bold letter is a spur.
int spurs_of(const std::vector<std::string>& ink) {
    const auto lit = [&](long y, long x) {
        return y >= 0 && x >= 0 && y < static_cast<long>(ink.size()) && x < static_cast<long>(ink[0].size()) &&
               ink[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
    };
    int spurs = 0;
    for (long y = 0; y < static_cast<long>(ink.size()); ++y) {
        for (long x = 0; x < static_cast<long>(ink[0].size()); ++x) {
            if (lit(y, x) && lit(y - 1, x) + lit(y + 1, x) + lit(y, x - 1) + lit(y, x + 1) == 1) ++spurs;
        }
    }
    return spurs;
}

// The widths of the vertical strokes crossing the row a quarter of the way up the ink.
std::vector<std::size_t> stem_widths(const std::vector<std::string>& ink) {
    std::vector<std::size_t> widths;
    if (ink.empty()) return widths;
    const std::string& row = ink[ink.size() - 1 - ink.size() / 4];
    for (std::size_t x = 0; x < row.size();) {
        if (row[x] != '#') {
            ++x;
            continue;
        }
        const std::size_t start = x;
        while (x < row.size() && row[x] == '#') ++x;
        widths.push_back(x - start);
    }
    return widths;
}

bool stems_even(const std::vector<std::vector<std::string>>& letters) {
    std::vector<std::size_t> widths;
    for (const auto& ink : letters) {
        for (std::size_t width : stem_widths(ink)) widths.push_back(width);
    }
    return !widths.empty() && std::all_of(widths.begin(), widths.end(), [&](std::size_t w) { return w == widths[0]; });
}

// The default font from 8 to 32 pixels: the renderer's glyphs are FreeType's auto-hinter's
// (Pillow's, with that hinting), whose straight stems are one width at every size, as
// without hinting they are not, and which leave fewer one-pixel spurs than the font's own
// hinting does.
TEST(Hinting, AutoHinterFrom8To32Pixels) {
    REQUIRE_FONT(DEJAVU_BOLD, "fonts-dejavu-core");
    REQUIRE_PILLOW_RAQM();
    const std::string sample = "SCOPE 12:45 Sag";
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789";
    const std::string stems = "IlHLTEFi1";
    std::vector<PillowRequest> requests;
    for (int size = 8; size <= 32; ++size) {
        requests.push_back({DEJAVU_BOLD, 0, size, "", sample});
        requests.push_back({DEJAVU_BOLD, 0, size, "", alphabet});
        for (char letter : stems) requests.push_back({DEJAVU_BOLD, 0, size, "", std::string(1, letter)});
    }
    const std::size_t per_size = 2 + stems.size();
    const auto automatic = pillow_inks(requests, "auto");
    const auto native = pillow_inks(requests, "native");
    const auto unhinted = pillow_inks(requests, "none");
    int renderer_spurs = 0, native_spurs = 0, uneven_unhinted = 0;
    for (int size = 8; size <= 32; ++size) {
        SCOPED_TRACE(std::to_string(size) + " pixels");
        const std::size_t at = static_cast<std::size_t>(size - 8) * per_size;
        EXPECT_EQ(shown(renderer_ink(DEJAVU_BOLD, size, sample)), shown(automatic[at]));
        renderer_spurs += spurs_of(renderer_ink(DEJAVU_BOLD, size, alphabet));
        native_spurs += spurs_of(native[at + 1]);
        std::vector<std::vector<std::string>> letters, unhinted_letters;
        for (std::size_t i = 0; i < stems.size(); ++i) {
            letters.push_back(renderer_ink(DEJAVU_BOLD, size, std::string(1, stems[i])));
            unhinted_letters.push_back(unhinted[at + 2 + i]);
        }
        EXPECT_TRUE(stems_even(letters));
        uneven_unhinted += !stems_even(unhinted_letters);
    }
    std::printf("8 to 32 pixels: %d spurs auto-hinted, %d with the font's own hinting; "
                "unhinted stems uneven at %d sizes\n", renderer_spurs, native_spurs, uneven_unhinted);
    EXPECT_LT(renderer_spurs, native_spurs);
    EXPECT_GT(uneven_unhinted, 0);
}

}  // namespace
