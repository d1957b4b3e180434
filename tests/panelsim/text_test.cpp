// panelpush -t to the board over real UDP: the text's frame as the font's own bitmaps give
// it, in its colour, over a background, scrolling in from the right edge of a dark board,
// and from standard input.
#include <signal.h>

#include "tests/panelsim/board_fixture.h"
#include "tests/text/bdf_oracle.h"

namespace {

const std::string TINY = std::string(SOURCE_DIR) + "/tests/text/fixtures/tiny.bdf";

// The picture the tiny font gives the text, as a painter over its columns.
struct TextPicture {
    std::vector<std::string> rows;
    int width() const { return static_cast<int>(rows[0].size()); }
    Painter painter() const {
        return [rows = rows](int x, int y) {
            return static_cast<PixelCode>(std::string(".rgy").find(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]));
        };
    }
};

TextPicture tiny_picture(const std::string& text, char colour, bool scroll) {
    return {bdf_oracle::picture(bdf_oracle::parse(read_file(TINY)), text, colour, scroll)};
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
        const TextPicture picture = tiny_picture(c.text, c.colour, false);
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
        const TextPicture picture = tiny_picture("Ag j", 'r', true);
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

}  // namespace
