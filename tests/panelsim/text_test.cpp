// panelpush -t to the board over real UDP: the text's frame as the font's own bitmaps give
// it, in its colour, over a background, scrolling in from the right edge of a dark board (a
// text that reads right to left from the left edge), from standard input, and a text too
// wide for the board shown from its left edge.
#include <signal.h>

#include "libpanel/text/text_picture.h"
#include "libpanel/text/text_shaping.h"
#include "tests/panelsim/board_fixture.h"
#include "tests/text/bdf_oracle.h"
#include "tests/text/text_drawing.h"

namespace {

const std::string TINY = std::string(SOURCE_DIR) + "/tests/text/fixtures/tiny.bdf";

// The picture a font gives the text, as a painter over its columns.
struct DrawnText {
    std::vector<std::string> rows;
    int width() const { return static_cast<int>(rows[0].size()); }
    Painter painter() const {
        return [rows = rows](int x, int y) {
            return static_cast<PixelCode>(std::string(".rgy").find(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]));
        };
    }
};

DrawnText tiny_picture(const std::string& text, char colour, bool scroll) {
    return {bdf_oracle::picture(bdf_oracle::parse(read_file(TINY)), text, colour, scroll)};
}

// The renderer's own picture of the text, linked in.
DrawnText rendered(const std::string& text, const std::string& font, TextUse use) {
    return {text_drawing::draw(text, font, PIXEL_RED, use).rows};
}

bool frame_is_dark_but_its_first_column(const std::string& frame, bool& first_lit) {
    bool lit_elsewhere = false;
    first_lit = false;
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            const auto byte = static_cast<unsigned char>(frame[static_cast<std::size_t>(y * FRAME_ROW_BYTES + x / 4)]);
            if (((byte >> (6 - 2 * (x % 4))) & 3) == 0) continue;
            (x == 0 ? first_lit : lit_elsewhere) = true;
        }
    }
    return !lit_elsewhere;
}

class TextLink : public BoardLink {
protected:
    ProgramResult push_text(const std::vector<std::string>& arguments, const std::string& input = "") {
        ProgramOptions options = outside_options();
        options.timeout_seconds = 20;
        options.input = input;
        std::vector<std::string> argv = arguments;
        argv.push_back(BOARD_ADDRESS);
        return run_program(panelpush_argv(argv), options);
    }
};

// One frame of the text in each colour, alone and over a background, from the command line
// and from standard input.
TEST_F(TextLink, OneFrameInItsColourOverTheBackground) {
    const Painter background = checker_background;
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
        std::string text;
        char colour;
        bool with_background;
    } cases[] = {
        {"red", {"-t", "Ag.j", "-f", TINY}, "", "Ag.j", 'r', false},
        {"green over a background", {"-c", "green", "-t", "A\ng", "-f", TINY}, "", "A\ng", 'g', true},
        {"yellow from standard input", {"-cyellow", "-f", TINY, "-t", "-"}, "jA\n", "jA", 'y', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir frames;
        BackgroundProgram board = start_board({"--no-draw", "--frames=1", "--save=" + frames.path});
        std::vector<std::string> arguments = c.arguments;
        if (c.with_background) arguments.insert(arguments.begin(), {"-b", image_file("back.rgb", background)});
        ProgramResult pushed = push_text(arguments, c.input);
        ProgramResult served = stop_program(board, 0);
        const std::string loading = c.with_background ? "Loading background " + temp.file("back.rgb") + "\n" + PIXEL_REPORT : "";
        EXPECT_EQ(pushed.out, loading + SENDING);
        EXPECT_EQ(pushed.err, "");
        EXPECT_EQ(pushed.status, 0);
        EXPECT_EQ(served.status, 0) << served.err;
        const DrawnText picture = tiny_picture(c.text, c.colour, false);
        EXPECT_EQ(saved_frame(frames, 1), expected_frame(picture.painter(), picture.width(), 0,
                                                         c.with_background ? &background : nullptr));
    }
}

// With -s the text comes in from the right edge of a dark board, crosses it and leaves on the
// left, and the dark board comes back between passes; over a background too.
TEST_F(TextLink, ScrollsInFromTheRightOfADarkBoard) {
    const Painter background = checker_background;
    for (bool with_background : {false, true}) {
        SCOPED_TRACE(with_background ? "over a background" : "alone");
        const DrawnText picture = tiny_picture("Ag j", 'r', true);
        const int width = picture.width();   // 80 dark columns and the text's
        ASSERT_EQ(width, 80 + 20);
        const int count = width + 3;
        TempDir frames;
        BackgroundProgram board = start_board({"--no-draw", "--frames=" + std::to_string(count), "--save=" + frames.path});
        std::vector<std::string> arguments = {"-s", "-t", "Ag j", "-f", TINY, BOARD_ADDRESS};
        if (with_background) arguments.insert(arguments.begin(), {"-b", image_file("back.rgb", background)});
        BackgroundProgram pusher = start_panelpush(arguments);
        ProgramResult served = stop_program(board, 0, 30);
        ProgramResult pushed = stop_program(pusher, SIGINT);
        EXPECT_EQ(served.status, 0) << served.err;
        EXPECT_EQ(pushed.status, 0) << pushed.err;
        const Painter* under = with_background ? &background : nullptr;
        for (int number = 1; number <= count; ++number) {
            ASSERT_EQ(saved_frame(frames, number), expected_frame(picture.painter(), width, (number - 1) % width, under))
                << "frame " << number;
        }
        // The first frame is the dark board (or the background alone).
        const Painter dark = [](int, int) { return PIXEL_DARK; };
        EXPECT_EQ(saved_frame(frames, 1), expected_frame(dark, FRAME_WIDTH, 0, under));
        EXPECT_EQ(saved_frame(frames, width + 1), saved_frame(frames, 1));
    }
}

// A text that reads right to left, scrolled, comes in from the left edge of a dark board:
// the window moves left over the picture of the text and the dark board, one pixel per
// frame, and the first ink to show stands in the board's leftmost column.
TEST_F(TextLink, RightToLeftScrollsInFromTheLeft) {
    if (!build_shapes_text()) GTEST_SKIP() << "this build does not shape text: apt-get install libharfbuzz-dev libfribidi-dev";
    if (!file_exists(text_drawing::DEJAVU_BOLD)) GTEST_SKIP() << "apt-get install fonts-dejavu-core";
    const std::string text = "\u05e9\u05dc\u05d5\u05dd";
    const DrawnText picture = rendered(text, text_drawing::DEJAVU_BOLD, TEXT_SCROLLED);
    ASSERT_FALSE(picture.rows.empty());
    const int width = picture.width();   // the text's columns, then 80 dark ones
    const int count = width + 3;
    TempDir frames;
    BackgroundProgram board = start_board({"--no-draw", "--frames=" + std::to_string(count), "--save=" + frames.path});
    BackgroundProgram pusher = start_panelpush({"-s", "-t", text, "-f", text_drawing::DEJAVU_BOLD, BOARD_ADDRESS});
    ProgramResult served = stop_program(board, 0, 30);
    ProgramResult pushed = stop_program(pusher, SIGINT);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(pushed.status, 0) << pushed.err;
    EXPECT_EQ(pushed.err, "");
    int offset = width - FRAME_WIDTH;
    for (int number = 1; number <= count; ++number) {
        ASSERT_EQ(saved_frame(frames, number), expected_frame(picture.painter(), width, offset, nullptr)) << "frame " << number;
        offset = offset > 0 ? offset - 1 : width - 1;
    }
    // The frames before the text are dark; the first with ink has it in column 0 alone.
    int first_inked = 0;
    for (int number = 1; number <= count && first_inked == 0; ++number) {
        bool first_lit = false;
        if (!frame_is_dark_but_its_first_column(saved_frame(frames, number), first_lit) || first_lit) first_inked = number;
    }
    ASSERT_GT(first_inked, 1);
    bool first_lit = false;
    EXPECT_TRUE(frame_is_dark_but_its_first_column(saved_frame(frames, first_inked), first_lit));
    EXPECT_TRUE(first_lit);
}

// A text too wide for the board at the smallest size that reads is shown from its left
// edge, with one line on standard error; the run ends as for any frame.
TEST_F(TextLink, TooWideIsShownFromItsLeftEdge) {
    if (!file_exists(text_drawing::DEJAVU_BOLD)) GTEST_SKIP() << "apt-get install fonts-dejavu-core";
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const text_drawing::Drawn expected = text_drawing::draw(text, text_drawing::DEJAVU_BOLD);
    ASSERT_GT(expected.rows[0].size(), 80u);
    TempDir frames;
    BackgroundProgram board = start_board({"--no-draw", "--frames=1", "--save=" + frames.path});
    ProgramResult pushed = push_text({"-t", text, "-f", text_drawing::DEJAVU_BOLD});
    ProgramResult served = stop_program(board, 0);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(pushed.out, SENDING);
    EXPECT_EQ(pushed.err, expected.err);
    EXPECT_NE(pushed.err.find("; -s scrolls it.\n"), std::string::npos) << pushed.err;
    const DrawnText picture = {expected.rows};
    EXPECT_EQ(saved_frame(frames, 1), expected_frame(picture.painter(), picture.width(), 0, nullptr));
}

}  // namespace
