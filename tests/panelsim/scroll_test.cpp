// Scroll mode over real UDP: frame after frame through the wrap-around, and ctrl-c.
#include <signal.h>

#include "tests/panelsim/board_fixture.h"

namespace {

// Every saved frame from 1 to count against the foreground moved left by frame - 1.
void expect_scrolled_frames(const TempDir& frames, int count, const Painter& foreground, int width,
                            const Painter* background) {
    for (int number = 1; number <= count; ++number) {
        ASSERT_EQ(saved_frame(frames, number), expected_frame(foreground, width, (number - 1) % width, background))
            << "frame " << number;
    }
}

struct ScrollRun {
    ProgramResult pushed;
    ProgramResult served;
};

class ScrollLink : public BoardLink {
protected:
    // Lets panelpush -s scroll until the board has taken count frames, then ctrl-c.
    ScrollRun scroll_until(int count, const TempDir& frames, const std::vector<std::string>& arguments,
                           std::vector<std::string> board_options = {}) {
        board_options.insert(board_options.end(), {"--no-draw", "--frames=" + std::to_string(count), "--save=" + frames.path});
        BackgroundProgram board = start_board(board_options);
        std::vector<std::string> push_arguments = {"-s"};
        push_arguments.insert(push_arguments.end(), arguments.begin(), arguments.end());
        push_arguments.push_back(BOARD_ADDRESS);
        BackgroundProgram pusher = start_panelpush(push_arguments);
        ScrollRun run;
        run.served = stop_program(board, 0, 30);
        run.pushed = stop_program(pusher, SIGINT);
        return run;
    }
};

TEST_F(ScrollLink, EightyWideImageComesBackAfterEightySteps) {
    const Painter background = checker_background;
    for (bool with_background : {false, true}) {
        SCOPED_TRACE(with_background ? "over a background" : "alone");
        TempDir frames;
        std::vector<std::string> arguments;
        if (with_background) arguments = {"-b", image_file("back.rgb", background)};
        arguments.push_back(image_file("front.rgb", stripes_and_steps));
        ScrollRun run = scroll_until(2 * FRAME_WIDTH + 3, frames, arguments);
        EXPECT_EQ(run.served.status, 0) << run.served.err;
        EXPECT_EQ(run.pushed.status, 0) << run.pushed.err;
        expect_scrolled_frames(frames, 2 * FRAME_WIDTH + 3, stripes_and_steps, FRAME_WIDTH,
                               with_background ? &background : nullptr);
        EXPECT_EQ(saved_frame(frames, FRAME_WIDTH + 1), saved_frame(frames, 1));
    }
}

// 160 pixels need a GIF; ImageMagick writes it from raw RGB bytes of four exact colours.
TEST_F(ScrollLink, HundredSixtyWideGifShowsEachWindowInTurn) {
    REQUIRE_TOOL("convert", "imagemagick");
    constexpr int WIDTH = 160;
    const Painter wide = [](int x, int y) { return static_cast<PixelCode>((x * x / 11 + y + x / 40) % 4); };
    write_file(temp.file("wide.raw"), rgb_image(wide, WIDTH));
    ProgramOptions quiet;
    quiet.own_network = false;
    ProgramResult made = run_program({"/bin/sh", "-c",
                                      "convert -size 160x32 -depth 8 rgb:" + temp.file("wide.raw") + " " +
                                          temp.file("wide.gif")},
                                     quiet);
    ASSERT_EQ(made.status, 0) << made.err;
    TempDir frames;
    ScrollRun run = scroll_until(WIDTH + 2, frames, {temp.file("wide.gif")});
    EXPECT_EQ(run.pushed.status, 0) << run.pushed.out << run.pushed.err;
    expect_scrolled_frames(frames, WIDTH + 2, wide, WIDTH, nullptr);
    EXPECT_EQ(saved_frame(frames, WIDTH + 1), saved_frame(frames, 1));
}

// Every third frame gets no ACK: after a silent second (a bell) the same frame goes again,
// and scrolling goes on from there.
TEST_F(ScrollLink, MissingAckRepeatsTheFrameBeforeMovingOn) {
    TempDir frames;
    ScrollRun run = scroll_until(5, frames, {image_file("front.rgb", stripes_and_steps)}, {"--drop-every=3"});
    // The bell of the silent second; one more would only mean the interrupt came late.
    const std::string head = std::string(SCROLL_LINE) + PIXEL_REPORT + SENDING + "\a";
    const std::string tail = "Caught ctrl-c, exiting ...\n";
    ASSERT_GE(run.pushed.out.size(), head.size() + tail.size());
    EXPECT_EQ(run.pushed.out.substr(0, head.size()), head);
    EXPECT_EQ(run.pushed.out.substr(run.pushed.out.size() - tail.size()), tail);
    for (int number = 1; number <= 5; ++number) {
        const int shift = number <= 3 ? number - 1 : number - 2;
        EXPECT_EQ(saved_frame(frames, number), expected_frame(stripes_and_steps, FRAME_WIDTH, shift, nullptr))
            << "frame " << number;
    }
}

// An interrupt while frames fly, standard output a pipe: every line printed before it (a
// key report on the way) arrives, then the line that names the signal, and the status is
// 0: ctrl-c, SIGTERM (a service manager's stop) and SIGHUP (the terminal gone) alike.
TEST_F(ScrollLink, InterruptKeepsEveryEarlierLineBeforeItsLine) {
    const struct {
        int signal_number;
        const char* line;
    } cases[] = {
        {SIGINT, "Caught ctrl-c, exiting ...\n"},
        {SIGTERM, "Caught SIGTERM, exiting ...\n"},
        {SIGHUP, "Caught SIGHUP, exiting ...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        BackgroundProgram board = start_board({"--log", "--no-draw", "--key=DVD 5", "--at=20"});
        BackgroundProgram pusher = start_panelpush({"-s", image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
        ASSERT_TRUE(wait_for_output(board, " frame=300\n", WAIT_MS)) << board.err;
        ProgramResult pushed = stop_program(pusher, c.signal_number);
        ProgramResult served = stop_program(board, SIGTERM);
        EXPECT_EQ(pushed.out, std::string(SCROLL_LINE) + PIXEL_REPORT + SENDING + "Match: DVD 5\n" + c.line);
        EXPECT_EQ(pushed.err, "");
        EXPECT_EQ(pushed.status, 0);
        EXPECT_EQ(served.status, 0);
    }
}

}  // namespace
