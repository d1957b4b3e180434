// A wall of 2, 4 and 8 panelsim boards over real UDP, each board in a namespace of its
// own: every board gets its cut of the canvas, every step reaches them all before the
// next, a silent board holds the wall, and a late ACK ends no step.
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/gif/gif_builder.h"
#include "tests/panelsim/timing.h"
#include "tests/panelsim/wall_fixture.h"

namespace {

struct WallCase {
    const char* what;
    Shape shape;
    bool with_option;   // -g, else the list alone: its boards side by side
};

const WallCase WALLS[] = {
    {"two boards in a row", {2, 1}, false},
    {"four boards, -g 2x2", {2, 2}, true},
    {"eight boards, -g 4x2", {4, 2}, true},
};

std::vector<std::string> shape_options(const WallCase& c) {
    return c.with_option ? std::vector<std::string>{"-g", c.shape.option()} : std::vector<std::string>{};
}

// The lines of text that come after head and before tail; "" when it does not have both.
std::string between(const std::string& text, const std::string& head, const std::string& tail) {
    if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        return "(not " + head + "..." + tail + ")";
    }
    return text.substr(head.size(), text.size() - head.size() - tail.size());
}

TEST_F(WallLink, EachBoardShowsItsCutOfThePictureOverTheBackground) {
    const Painter picture = stripes_and_steps;
    const Painter background = checker_background;
    for (const WallCase& c : WALLS) {
        SCOPED_TRACE(c.what);
        make_wall(c.shape.boards());
        const std::string front = canvas_file("front.rgb", picture, c.shape);
        const std::string back = canvas_file("back.rgb", background, c.shape);
        for (bool laid_over : {false, true}) {
            SCOPED_TRACE(laid_over ? "over a background" : "alone");
            std::vector<BackgroundProgram> boards = start_boards({"--frames=1"});
            std::vector<std::string> arguments = shape_options(c);
            if (laid_over) arguments.insert(arguments.end(), {"-b", back});
            arguments.insert(arguments.end(), {front, board_list()});
            const ProgramResult pushed = run_panelpush(arguments);
            const std::vector<ProgramResult> served = stop_boards(boards);
            EXPECT_EQ(pushed.status, 0) << pushed.err;
            EXPECT_EQ(pushed.err, "");
            const std::string loading = laid_over ? "Loading background " + back + "\n" + PIXEL_REPORT : "";
            EXPECT_EQ(pushed.out, loading + PIXEL_REPORT + SENDING);
            for (int b = 0; b < c.shape.boards(); ++b) {
                EXPECT_EQ(served[b].status, 0) << served[b].err;
                EXPECT_EQ(saved(b, 1), board_cut(picture, c.shape, b, 0, laid_over ? &background : nullptr))
                    << "board " << b;
            }
        }
    }
}

// On a wall every size is the canvas's: a raw picture, foreground or background, must be
// exactly its size, and a background of another size is dropped.
TEST_F(WallLink, SizesAreTheCanvasSizes) {
    make_wall(2);
    const Shape two = {2, 1};
    write_file(temp.file("board.rgb"), rgb_image(stripes_and_steps));
    const std::vector<Rgb> colours = {{0, 0, 0}, {255, 0, 0}};
    write_file(temp.file("board.gif"), gif_header(FRAME_WIDTH, FRAME_HEIGHT, colours) +
                                           image_descriptor(FRAME_WIDTH, FRAME_HEIGHT) +
                                           encoded_data(std::vector<int>(FRAME_WIDTH * FRAME_HEIGHT, 1), 2) + ";");
    const ProgramResult small = run_panelpush({temp.file("board.rgb"), board_list()});
    EXPECT_EQ(small.out, "unexpected image size 7680, expected 3*160*32\n");
    EXPECT_EQ(small.status, 255);
    const std::string front = canvas_file("front.rgb", stripes_and_steps, two);
    for (const char* background : {"board.rgb", "board.gif"}) {
        SCOPED_TRACE(background);
        std::vector<BackgroundProgram> boards = start_boards({"--frames=1"});
        const ProgramResult dropped = run_panelpush({"-b", temp.file(background), front, board_list()});
        stop_boards(boards);
        const std::string refusal = background == std::string("board.rgb")
                                        ? "unexpected image size 7680, expected 3*160*32\n"
                                        : "background image size is not 160 x 32, ignoring\n";
        EXPECT_NE(dropped.out.find(refusal), std::string::npos) << dropped.out;
        EXPECT_EQ(dropped.status, 0) << dropped.err;
        EXPECT_EQ(saved(1, 1), board_cut(stripes_and_steps, two, 1, 0));
    }
}

// -s moves the window of the whole canvas one column at every step, the column that
// leaves the left edge of the leftmost board coming back at the right edge of the
// rightmost; every board shows its cut of each step, and each step reaches all of them
// before the next.
TEST_F(WallLink, ScrollMovesTheWholeWallColumnByColumnInStep) {
    const WallCase scrolls[] = {WALLS[0], WALLS[1], {"eight boards in a row", {8, 1}, false}};
    for (const WallCase& c : scrolls) {
        SCOPED_TRACE(c.what);
        make_wall(c.shape.boards());
        const int count = c.shape.width() + 3;
        std::vector<BackgroundProgram> boards =
            start_boards({"--log", "--stamp=clock", "--frames=" + std::to_string(count)});
        std::vector<std::string> arguments = shape_options(c);
        arguments.insert(arguments.end(), {"-s", canvas_file("front.rgb", stripes_and_steps, c.shape), board_list()});
        BackgroundProgram pusher = start_panelpush(arguments);
        EXPECT_TRUE(wait_for_all(boards, "stop reason=frames\n", 4 * WAIT_MS));
        const std::vector<ProgramResult> served = stop_boards(boards);
        const ProgramResult pushed = stop_program(pusher, SIGINT);
        EXPECT_EQ(pushed.status, 0) << pushed.err;
        EXPECT_EQ(pushed.out.substr(0, std::string(SCROLL_LINE).size()), SCROLL_LINE);
        std::vector<BoardLog> logs;
        for (int b = 0; b < c.shape.boards(); ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            EXPECT_EQ(served[b].status, 0) << served[b].err;
            for (int number = 1; number <= count; ++number) {
                ASSERT_EQ(saved(b, number), board_cut(stripes_and_steps, c.shape, b, (number - 1) % c.shape.width()))
                    << "frame " << number;
            }
            logs.push_back(read_board_log(served[b].out));
        }
        expect_in_step(logs);
    }
}

// -a plays an animation whose logical screen is the canvas: each image cut into the
// boards' frames, each step on every board before the next, held for its delay.
TEST_F(WallLink, AnimationPlaysAcrossTheWallInStep) {
    const Shape shape = {2, 2};
    const auto band = [](int n) {
        return Painter([n](int x, int y) { return static_cast<PixelCode>(((x + 2 * y) / (3 + n) + n) % 4); });
    };
    const std::vector<Rgb> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    std::string gif = gif_header(shape.width(), shape.height(), colours);
    for (int n = 0; n < 3; ++n) {
        std::vector<int> indices;
        for (int y = 0; y < shape.height(); ++y)
            for (int x = 0; x < shape.width(); ++x) indices.push_back(band(n)(x, y));
        gif += graphic_control(1, 8) + image_descriptor(shape.width(), shape.height()) + encoded_data(indices, 2);
    }
    write_file(temp.file("anim.gif"), gif + ";");
    make_wall(shape.boards());
    std::vector<BackgroundProgram> boards = start_boards({"--log", "--stamp=clock", "--frames=3"});
    const ProgramResult pushed = run_panelpush({"-a", "-g", "2x2", temp.file("anim.gif"), board_list()});
    const std::vector<ProgramResult> served = stop_boards(boards);
    EXPECT_EQ(pushed.status, 0) << pushed.err;
    std::vector<BoardLog> logs;
    for (int b = 0; b < shape.boards(); ++b) {
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(saved(b, n + 1), board_cut(band(n), shape, b, 0)) << "board " << b << ", image " << n + 1;
        }
        logs.push_back(read_board_log(served[b].out));
        ASSERT_EQ(logs.back().frame_at.size(), 3u) << served[b].out;
        for (double gap : gaps_between(logs.back().frame_at)) EXPECT_GE(gap, 80 - ARRIVAL_JITTER_MS);
    }
    expect_in_step(logs);
}

// A board that hears nothing for 3 s (its link down, or panelsim stopped) holds the wall:
// no board gets a new step meanwhile, the silent board is named after a second and again
// when it answers, and the wall goes on from the step it held, column by column.
struct MuteCase {
    int boards;
    int muted;           // the board that hears nothing
    bool stop_panelsim;  // panelsim stopped, else its link down
};

class SilentBoard : public WallLink {
protected:
    void expect_wall_held(const MuteCase& c);
};

void SilentBoard::expect_wall_held(const MuteCase& c) {
    const Shape shape = {c.boards, 1};
    make_wall(c.boards);
    std::vector<BackgroundProgram> boards = start_boards({"--log", "--stamp=clock"});
    BackgroundProgram pusher =
        start_panelpush({"-s", "-p", "40", canvas_file("front.rgb", stripes_and_steps, shape), board_list()});
    ASSERT_TRUE(wait_for_output(boards[0], " kind=frame frame=5\n", WAIT_MS)) << boards[0].out;
    BackgroundProgram& muted = boards[static_cast<std::size_t>(c.muted)];
    if (c.stop_panelsim) {
        kill(muted.pid, SIGSTOP);
    } else {
        ASSERT_EQ(set_board_link(wall, c.muted, false), "");
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));   // the silence itself
    if (c.stop_panelsim) {
        kill(muted.pid, SIGCONT);
    } else {
        ASSERT_EQ(set_board_link(wall, c.muted, true), "");
    }
    ASSERT_TRUE(wait_for_output(pusher, "the wall goes on\n", WAIT_MS)) << pusher.out;
    // Ten more steps on every board after the silence.
    const std::size_t before = read_board_log(boards[0].out).frame_at.size();
    ASSERT_TRUE(wait_for_output(boards[0], " kind=frame frame=" + std::to_string(before + 10) + "\n", WAIT_MS));
    const ProgramResult pushed = stop_program(pusher, SIGINT);
    const std::vector<ProgramResult> served = stop_boards(boards, SIGTERM);

    const std::string name = board_address(c.muted);
    const std::string head = std::string(SCROLL_LINE) + PIXEL_REPORT + SENDING + "No acknowledgement from " + name +
                             " after 1 s, the wall waits\nAcknowledgement from " + name + " after ";
    const std::string middle = between(pushed.out, head, " s, the wall goes on\nCaught ctrl-c, exiting ...\n");
    const double silence = std::atof(middle.c_str());
    EXPECT_GE(silence, 2.9) << pushed.out;
    EXPECT_LE(silence, 5.0) << pushed.out;
    EXPECT_EQ(pushed.status, 0);

    // The step the wall held: the last that the others got before the silence.
    int held = -1;
    for (int b = 0; b < c.boards; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        const BoardLog log = read_board_log(served[b].out);
        const std::vector<int> shifts = shifts_of(b, static_cast<int>(log.frame_at.size()), stripes_and_steps, shape);
        std::size_t gap = 0;   // the first frame after the silence
        for (std::size_t i = 1; i < log.frame_at.size(); ++i) {
            if (log.frame_at[i] - log.frame_at[i - 1] > 2500) gap = i;
        }
        for (std::size_t i = 1; i < shifts.size(); ++i) {
            // Column by column: each frame the step before or the next one, none missed.
            ASSERT_TRUE(shifts[i] == shifts[i - 1] || shifts[i] == shifts[i - 1] + 1)
                << "frame " << i + 1 << " shows shift " << shifts[i] << " after " << shifts[i - 1];
        }
        EXPECT_EQ(steps_moved_on_early(log, shifts), 0);
        if (b == c.muted) continue;
        ASSERT_GT(gap, 0u) << "no silence seen";
        EXPECT_EQ(shifts[gap], shifts[gap - 1] + 1) << "the step after the silence";
        if (held < 0) held = shifts[gap - 1];
        EXPECT_EQ(shifts[gap - 1], held) << "every other board held the same step";
        for (std::size_t i = 1; i < shifts.size(); ++i) EXPECT_NE(shifts[i], shifts[i - 1]) << "sent again";
    }
    // The silent board then got the step the others held, before any later one.
    const BoardLog log = read_board_log(served[c.muted].out);
    const std::vector<int> shifts =
        shifts_of(c.muted, static_cast<int>(log.frame_at.size()), stripes_and_steps, shape);
    const auto first_later = std::find_if(shifts.begin(), shifts.end(), [&](int s) { return s > held; });
    ASSERT_NE(first_later, shifts.begin());
    EXPECT_EQ(*(first_later - 1), held);
}

TEST_F(SilentBoard, WhoseLinkIsDownHoldsTheWall) { expect_wall_held({2, 1, false}); }

// Stopped, panelsim finds every send of the held step queued when it goes on, and answers
// each: the late ACKs of the sends before end no later step.
TEST_F(SilentBoard, StoppedHoldsTheWall) { expect_wall_held({4, 2, true}); }

// -w: a board that never answers ends the run after the limit, named once it has been
// silent a second and in the line of today's single board; the other board was sent its
// frame once.
TEST_F(WallLink, WaitLimitGivesUpNamingTheSilentBoard) {
    make_wall(2);
    std::vector<BackgroundProgram> boards = start_boards({"--log"}, {{}, {"--ack=never"}});
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult pushed =
        run_panelpush({"-w", "2", canvas_file("front.rgb", stripes_and_steps, {2, 1}), board_list()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<ProgramResult> served = stop_boards(boards, SIGTERM);
    const std::string silent = board_address(1);
    EXPECT_EQ(pushed.err, "No acknowledgement from " + silent + " after 2 s, giving up\n");
    EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING + "No acknowledgement from " + silent +
                              " after 1 s, the wall waits\n");
    EXPECT_EQ(pushed.status, 1);
    EXPECT_GE(seconds, 2.0);
    EXPECT_EQ(count_of(served[0].out, " kind=frame "), 1u);
    const std::size_t resent = count_of(served[1].out, " kind=frame ");
    EXPECT_TRUE(resent == 2 || resent == 3) << resent << " frames";
}

// A list that is not a wall of boards is refused before anything is loaded or sent: one
// line on standard error, status 1, and no board hears a thing.
TEST_F(WallLink, BadListsSendNothing) {
    make_wall(2);
    const std::string front = canvas_file("front.rgb", stripes_and_steps, {2, 1});
    const std::string one = board_address(0), two = board_address(1);
    std::string sixty_five = one;
    for (int i = 0; i < 64; ++i) sixty_five += ",198.18.1." + std::to_string(100 + i);
    struct BadList {
        const char* what;
        std::vector<std::string> arguments;
        std::string error;   // the whole line, or its beginning when it ends in "("
    };
    const BadList cases[] = {
        {"a name that does not resolve", {front, one + ",nosuch.invalid"}, "nosuch.invalid: no such host ("},
        {"-g with one name that does not resolve", {"-g", "1x1", front, "nosuch.invalid"},
         "nosuch.invalid: no such host ("},
        {"two names of one board", {front, one + "," + two + "," + one},
         one + " and " + one + " are the same board (" + one + "): name each board once\n"},
        {"an empty name", {front, one + ",," + two}, "Bad board list `" + one + ",," + two + "' (an empty name).\n"},
        {"more than 64 boards", {front, sixty_five}, "Bad board list `" + sixty_five + "' (more than 64 boards).\n"},
        {"-g for more boards than the list", {"-g", "2x2", front, one + "," + two},
         "Option `-g 2x2' asks for 4 boards; `" + one + "," + two + "' names 2.\n"},
        {"a bad -g", {"-g", "2by1", front, one + "," + two},
         "Bad value `2by1' for option `-g' (COLUMNSxROWS, at most 64 boards in all).\n"},
        {"-g past 64 boards", {"-g", "9x8", front, one + "," + two},
         "Bad value `9x8' for option `-g' (COLUMNSxROWS, at most 64 boards in all).\n"},
    };
    std::vector<BackgroundProgram> boards = start_boards({"--log"});
    for (const BadList& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult pushed = run_panelpush(c.arguments);
        EXPECT_EQ(pushed.status, 1);
        EXPECT_EQ(pushed.out, "");
        if (c.error.back() == '(') {
            EXPECT_EQ(pushed.err.substr(0, c.error.size()), c.error);
            EXPECT_EQ(count_of(pushed.err, "\n"), 1u) << pushed.err;
            EXPECT_EQ(pushed.err.substr(pushed.err.size() - 2), ")\n");
        } else {
            EXPECT_EQ(pushed.err, c.error);
        }
    }
    for (const ProgramResult& served : stop_boards(boards, SIGTERM)) {
        EXPECT_EQ(count_of(served.out, "recv "), 0u) << served.out;
    }
}

// A board that answers 1.5 s after each frame gets its frame again after a second, and
// answers both sends: the ACK of the second comes after the step has ended. One board,
// which takes every ACK as it comes, takes that late ACK as the next step's: the next step moves on before
// the board has acknowledged it. A wall waits for it first, even a wall of one board.
class LateAcks : public WallLink {
protected:
    int steps_moved_on_after_late_acks(const std::vector<std::string>& shape);
};

int LateAcks::steps_moved_on_after_late_acks(const std::vector<std::string>& shape) {
    make_wall(1);
    const Shape one = {1, 1};
    std::vector<BackgroundProgram> boards = start_boards({"--log", "--stamp=clock", "--ack=delay:1500"});
    std::vector<std::string> arguments = shape;
    arguments.insert(arguments.end(), {"-s", canvas_file("front.rgb", stripes_and_steps, one), board_list()});
    BackgroundProgram pusher = start_panelpush(arguments);
    EXPECT_TRUE(wait_for_count(boards[0], " kind=ack ", 6, WAIT_MS)) << boards[0].out;
    stop_program(pusher, SIGINT);
    const std::vector<ProgramResult> served = stop_boards(boards, SIGTERM);
    const BoardLog log = read_board_log(served[0].out);
    return steps_moved_on_early(log, shifts_of(0, static_cast<int>(log.frame_at.size()), stripes_and_steps, one));
}

TEST_F(LateAcks, OneBoardTakesTheLateAckOfAResendForTheNextStep) {
    EXPECT_GT(steps_moved_on_after_late_acks({}), 0);
}

TEST_F(LateAcks, WallWaitsForTheLateAckOfAResend) { EXPECT_EQ(steps_moved_on_after_late_acks({"-g", "1x1"}), 0); }

// Boards that answer 1 ms after each frame, as hardware does; a key report makes one of
// them be sent its frame again, and both sends are answered. The key is printed with the
// board's name, and the late ACK ends no step.
TEST_F(WallLink, KeyReportsNameTheBoardAndTheirResendsEndNoStep) {
    const Shape shape = {2, 1};
    make_wall(2);
    std::vector<BackgroundProgram> boards =
        start_boards({"--log", "--stamp=clock", "--ack=delay:1"}, {{}, {"--key=TV OK", "--at=3"}});
    BackgroundProgram pusher =
        start_panelpush({"-s", canvas_file("front.rgb", stripes_and_steps, shape), board_list()});
    ASSERT_TRUE(wait_for_output(boards[0], " kind=frame frame=8\n", WAIT_MS)) << boards[0].out;
    const ProgramResult pushed = stop_program(pusher, SIGINT);
    const std::vector<ProgramResult> served = stop_boards(boards, SIGTERM);
    EXPECT_EQ(pushed.out, std::string(SCROLL_LINE) + PIXEL_REPORT + SENDING + board_address(1) +
                              ": Match: TV OK\nCaught ctrl-c, exiting ...\n");
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        const BoardLog log = read_board_log(served[b].out);
        const std::vector<int> shifts = shifts_of(b, static_cast<int>(log.frame_at.size()), stripes_and_steps, shape);
        ASSERT_GE(shifts.size(), 8u);
        // Board 1 gets frame 3 twice: once, then again after its key report.
        for (std::size_t i = 0; i < 8; ++i) {
            const int step = b == 1 && i >= 3 ? static_cast<int>(i) - 1 : static_cast<int>(i);
            EXPECT_EQ(shifts[i], step) << "frame " << i + 1;
        }
        EXPECT_EQ(steps_moved_on_early(log, shifts), 0);
    }
}

}  // namespace
