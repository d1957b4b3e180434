// The sizes a scalable font is drawn at, by the text's ink: one line against Pillow's
// drawings at every size, lines against the renderer's own drawings at each size asked
// for, the smallest size that still reads, a size asked for that the ink does not fit, and
// a canvas of several boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/pillow_drawing.h"
#include "tests/text/text_drawing.h"

using namespace text_drawing;

namespace {

std::size_t rows_of_ink(const std::vector<std::string>& ink) { return ink.size(); }
std::size_t columns_of_ink(const std::vector<std::string>& ink) { return ink.empty() ? 0 : ink[0].size(); }

// The bands of rows with ink, dark rows between them.
int ink_bands(const std::vector<std::string>& rows) {
    int bands = 0;
    bool in_band = false;
    for (const std::string& row : rows) {
        const bool lit = row.find_first_not_of('.') != std::string::npos;
        if (lit && !in_band) ++bands;
        in_band = lit;
    }
    return bands;
}

#define REQUIRE_DEJAVU()                                                                                 \
    do {                                                                                                 \
        if (!file_exists(DEJAVU_BOLD)) GTEST_SKIP() << DEJAVU_BOLD << " is missing: apt-get install fonts-dejavu-core"; \
    } while (0)

// One line of DejaVu Sans Bold is drawn at the largest size from 64 down at which its ink
// fits 32 rows and, shown still, 80 columns, unless that is below 8 pixels: found in
// Pillow's drawings of the line at every size, whose ink at that size is the renderer's.
TEST(TextSize, OneLineAtTheLargestSizeItsInkFits) {
    REQUIRE_DEJAVU();
    REQUIRE_PILLOW_RAQM();
    const struct {
        std::string text;
        TextUse use;
    } cases[] = {
        {"12:45", TEXT_SHOWN},          {"12:45", TEXT_SCROLLED},        {"OPEN", TEXT_SHOWN},
        {"OPEN", TEXT_SCROLLED},        {"SALE 50%", TEXT_SHOWN},        {"Typography", TEXT_SCROLLED},
        {"Hello, board!", TEXT_SHOWN},  {"xo", TEXT_SCROLLED},           {"-", TEXT_SHOWN},
        {"Back at 3 pm", TEXT_SHOWN},   {"Back at 3 pm today", TEXT_SHOWN},
    };
    std::vector<PillowRequest> requests;
    for (const auto& c : cases) {
        for (int size = 1; size <= 64; ++size) requests.push_back({DEJAVU_BOLD, 0, size, "", c.text});
    }
    const std::vector<std::vector<std::string>> inks = pillow_inks(requests);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.text + (c.use == TEXT_SCROLLED ? " scrolled" : " shown"));
        int best = 0;
        for (int size = 64; size >= 1 && best == 0; --size) {
            const std::vector<std::string>& ink = inks[k * 64 + static_cast<std::size_t>(size - 1)];
            const bool width_fits = c.use == TEXT_SCROLLED || size <= 8 || columns_of_ink(ink) <= 80;
            if (rows_of_ink(ink) <= 32 && width_fits) best = size;
        }
        ASSERT_GT(best, 0);
        const Drawn drawn = draw(c.text, DEJAVU_BOLD, PIXEL_RED, c.use);
        ASSERT_FALSE(drawn.rows.empty()) << drawn.err;
        const std::vector<std::string> ink = ink_of(drawn.rows);
        EXPECT_EQ(shown(ink), shown(inks[k * 64 + static_cast<std::size_t>(best - 1)])) << "at " << best << " pixels";
        // Centred by its ink: as many dark rows above as below, or one more below; and shown
        // still, as many dark columns left as right, or from the left edge when too wide.
        const InkBox box = ink_box(drawn.rows);
        EXPECT_EQ(box.top, (32 - rows_of_ink(ink)) / 2);
        const std::size_t columns = columns_of_ink(ink);
        if (c.use == TEXT_SCROLLED || columns <= 80) {
            EXPECT_EQ(drawn.err, "");
        } else {
            EXPECT_EQ(best, 8);
            EXPECT_EQ(drawn.err, "The text is " + std::to_string(columns) + " columns wide, more than the 80 there are; -s scrolls it.\n");
        }
        if (c.use == TEXT_SHOWN) {
            const std::size_t width = std::max<std::size_t>(80, (columns + 3) / 4 * 4);
            EXPECT_EQ(drawn.rows[0].size(), width);
            EXPECT_EQ(box.left, (width - columns) / 2);
        }
    }
}

// Lines of DejaVu Sans Bold, with and without descenders: the largest size at which they
// fit, each line's ink apart from the next by a dark row, is the one at which they fit when
// each size is asked for in turn.
TEST(TextSize, LinesAtTheLargestSizeTheirInkFits) {
    REQUIRE_DEJAVU();
    const struct {
        std::string text;
        TextUse use;
        int lines;
    } cases[] = {
        {"A\nB", TEXT_SHOWN, 2},         {"Ag\nAg", TEXT_SHOWN, 2},     {"One\nTwo\nThree", TEXT_SHOWN, 3},
        {"1\n2\n3\n4", TEXT_SHOWN, 4},   {"gy\nAb\nXq", TEXT_SCROLLED, 3}, {"OPEN\n9-17", TEXT_SCROLLED, 2},
        {"Ag\nAg\nAg\nAg", TEXT_SHOWN, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The use that refuses what does not fit: a file's width, a scroll's rows.
        const TextUse strict = c.use == TEXT_SCROLLED ? TEXT_SCROLLED : TEXT_IN_FILE;
        int best = 0;
        for (int size = 32; size >= 1 && best == 0; --size) {
            if (!draw(c.text, sized(DEJAVU_BOLD, size), PIXEL_RED, strict).rows.empty()) best = size;
        }
        ASSERT_GT(best, 0);
        const Drawn drawn = draw(c.text, DEJAVU_BOLD, PIXEL_RED, c.use);
        EXPECT_EQ(drawn.err, "");
        EXPECT_EQ(shown(drawn.rows), shown(draw(c.text, sized(DEJAVU_BOLD, best), PIXEL_RED, c.use).rows))
            << "at " << best << " pixels";
        EXPECT_EQ(ink_bands(drawn.rows), c.lines);
        const InkBox box = ink_box(drawn.rows);
        EXPECT_EQ(box.top, (32 - (box.bottom - box.top)) / 2);
    }
    // Two lines of 16 pixels fit: their ink, not the font's line height, counts.
    const Drawn sixteen = draw("Back\nat 3", sized(DEJAVU_BOLD, 16));
    EXPECT_EQ(sixteen.err, "");
    EXPECT_EQ(ink_bands(sixteen.rows), 2);
}

// A text too wide for the board at 8 pixels, the smallest that reads, is drawn at 8 and shown
// from its left edge with one line; a file refuses it with the line; scrolled, it is drawn as
// large as its rows allow.
TEST(TextSize, TooWideAtTheSmallestSizeThatReads) {
    REQUIRE_DEJAVU();
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const Drawn shown_still = draw(text, DEJAVU_BOLD);
    const Drawn at_eight = draw(text, sized(DEJAVU_BOLD, 8));
    ASSERT_FALSE(shown_still.rows.empty()) << shown_still.err;
    const InkBox box = ink_box(shown_still.rows);
    const std::size_t columns = box.right - box.left;
    const std::string line = "The text is " + std::to_string(columns) + " columns wide, more than the 80 there are; -s scrolls it.\n";
    EXPECT_EQ(shown_still.err, line);
    EXPECT_EQ(at_eight.err, line);
    EXPECT_EQ(shown_still.rows, at_eight.rows);
    EXPECT_EQ(shown_still.rows[0].size(), (columns + 3) / 4 * 4);
    EXPECT_LE(box.left, 1u);

    const Drawn in_file = draw(text, DEJAVU_BOLD, PIXEL_RED, TEXT_IN_FILE);
    EXPECT_TRUE(in_file.rows.empty());
    EXPECT_EQ(in_file.err, line);

    const Drawn scrolled = draw(text, DEJAVU_BOLD, PIXEL_RED, TEXT_SCROLLED);
    EXPECT_EQ(scrolled.err, "");
    const InkBox tall = ink_box(scrolled.rows);
    EXPECT_GE(tall.bottom - tall.top, 28u);
    EXPECT_EQ(tall.left, 80u + ((scrolled.rows[0].size() - 80) - (tall.right - tall.left)) / 2);
}

// A size asked for is used when the ink fits it, else refused with the ink's rows.
TEST(TextSize, AskedSizeMustHoldTheInk) {
    REQUIRE_DEJAVU();
    REQUIRE_PILLOW_RAQM();
    // É's accent above the capitals, j's tail below the baseline.
    const std::vector<std::vector<std::string>> pillow = pillow_inks({{DEJAVU_BOLD, 0, 32, "", "\u00c9j"}});
    const Drawn too_tall = draw("\u00c9j", sized(DEJAVU_BOLD, 32));
    EXPECT_TRUE(too_tall.rows.empty());
    EXPECT_EQ(too_tall.err, "The text's ink is " + std::to_string(pillow[0].size()) + " rows high at 32 pixels; there are 32 rows.\n");
    const Drawn caps = draw("AB", sized(DEJAVU_BOLD, 32));
    EXPECT_EQ(caps.err, "");
    EXPECT_EQ(ink_bands(caps.rows), 1);
}

// On a canvas of 2 x 2 boards the text is drawn to fill 160 x 64.
TEST(TextSize, FillsTheCanvasOfAWall) {
    REQUIRE_DEJAVU();
    const Drawn board = draw("OPEN", DEJAVU_BOLD);
    const Drawn wall = draw("OPEN", DEJAVU_BOLD, PIXEL_RED, TEXT_SHOWN, {160, 64});
    ASSERT_EQ(wall.rows.size(), 64u) << wall.err;
    EXPECT_EQ(wall.rows[0].size(), 160u);
    const InkBox small = ink_box(board.rows), large = ink_box(wall.rows);
    EXPECT_GE(large.right - large.left, 2 * (small.right - small.left) - 8);
    EXPECT_LE(large.right - large.left, 160u);
    EXPECT_LE(large.bottom - large.top, 64u);
    const Drawn odd = draw("OPEN", DEJAVU_BOLD, PIXEL_RED, TEXT_SHOWN, {81, 32});
    EXPECT_TRUE(odd.rows.empty());
    EXPECT_EQ(odd.err, "Text is not drawn on a canvas of 81 x 32 pixels.\n");
}

}  // namespace
