// -p and -w over real UDP: frames held at least MS apart, a board that stops answering
// given up on after SECONDS; and the values of both refused before anything is done.
#include <signal.h>

#include <chrono>

#include "tests/panelsim/board_fixture.h"
#include "tests/panelsim/timing.h"

namespace {

// -s -p MS: every first send at least MS after the one before, the frames scrolled as
// without -p; a key report in between resends at once, and the next frame keeps the pace.
TEST_F(BoardLink, PaceHoldsScrolledFramesApart) {
    struct PaceCase {
        const char* what;
        int pace_ms;
        std::vector<std::string> board_options;
    };
    const PaceCase cases[] = {
        {"every 60 ms", 60, {}},
        {"every 25 ms, a key report at frame 3", 25, {"--key=DVD 2", "--at=3"}},
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir frames;
        std::vector<std::string> options = {"--log", "--stamp", "--no-draw", "--frames=8", "--save=" + frames.path};
        options.insert(options.end(), c.board_options.begin(), c.board_options.end());
        BackgroundProgram board = start_board(options);
        BackgroundProgram pusher = start_panelpush(
            {"-s", "-p", std::to_string(c.pace_ms), image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
        ProgramResult served = stop_program(board, 0, 30);
        ProgramResult pushed = stop_program(pusher, SIGINT);
        EXPECT_EQ(pushed.status, 0) << pushed.err;
        const std::vector<double> arrivals = frame_arrivals(served.out);
        ASSERT_EQ(arrivals.size(), 8u) << served.out;
        const bool keyed = c.board_options.size() > 0;
        for (int number = 1; number <= 8; ++number) {
            // The key report makes frame 3 go again as frame 4; the ACK of that resend, still
            // queued, then ends the wait for the next frame (an ACK names no frame).
            const int shift = keyed && number >= 4 ? number - 2 : number - 1;
            EXPECT_EQ(saved_frame(frames, number), expected_frame(stripes_and_steps, FRAME_WIDTH, shift, nullptr))
                << "frame " << number;
            if (number == 1) continue;
            // The pace runs from first send to first send: past the resend, from frame 3.
            const int first_send_before = keyed && number == 5 ? 3 : number - 1;
            const double gap = arrivals[number - 1] - arrivals[first_send_before - 1];
            if (keyed && number == 4) {
                EXPECT_LT(gap, c.pace_ms) << "the resend after the key report goes at once";
            } else {
                EXPECT_GE(gap, c.pace_ms - ARRIVAL_JITTER_MS) << "frame " << number;
                EXPECT_LE(gap, c.pace_ms + LATE_SEND_MS) << "frame " << number;
            }
        }
    }
}

// A board that acknowledges five frames and then falls silent: -w 2 gives up two seconds
// after the first send of the sixth, with one line naming the host, and status 1.
TEST_F(BoardLink, WaitLimitGivesUpOnABoardThatStopsAnswering) {
    BackgroundProgram board = start_board({"--no-draw", "--frames=5"});
    const auto start = std::chrono::steady_clock::now();
    ProgramResult pushed = run_panelpush({"-s", "-w", "2", image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop_program(board, 0);
    EXPECT_EQ(pushed.err, std::string("No acknowledgement from ") + BOARD_ADDRESS + " after 2 s, giving up\n");
    EXPECT_EQ(pushed.status, 1);
    const std::string head = std::string(SCROLL_LINE) + PIXEL_REPORT + SENDING;
    ASSERT_EQ(pushed.out.substr(0, head.size()), head);
    // One bell after the first silent second; a second one only if that second ended first.
    const std::string bells = pushed.out.substr(head.size());
    EXPECT_TRUE(bells == "\a" || bells == "\a\a") << bells.size() << " bells";
    EXPECT_GE(seconds, 2.0);
}

// Without -s, -w has nothing to give up on when the board answers: one frame, status 0.
TEST_F(BoardLink, WaitLimitLeavesAnAnsweredFrameAlone) {
    BackgroundProgram board = start_board({"--no-draw", "--ack=delay:300", "--frames=1"});
    ProgramResult pushed = run_panelpush({"-w", "1", "-p", "5000", image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    stop_program(board, 0);
    EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING);
    EXPECT_EQ(pushed.err, "");
    EXPECT_EQ(pushed.status, 0);
}

struct RefusalCase {
    const char* what;
    std::vector<std::string> options;
    std::string message;
};

// A bad value, or -a with -s, is refused with one line and status 1 before a background
// loads (no "Loading background" line) and before the image is looked at.
TEST(PanelpushOptions, BadValuesAndTheForbiddenPairAreRefusedFirst) {
    const RefusalCase cases[] = {
        {"-p not a number", {"-p", "soon"}, "Bad value `soon' for option `-p' (milliseconds from 0 to 86400000).\n"},
        {"-p negative", {"-p", "-1"}, "Bad value `-1' for option `-p' (milliseconds from 0 to 86400000).\n"},
        {"-p with a sign", {"-p+5"}, "Bad value `+5' for option `-p' (milliseconds from 0 to 86400000).\n"},
        {"-p a fraction", {"-p", "1.5"}, "Bad value `1.5' for option `-p' (milliseconds from 0 to 86400000).\n"},
        {"-p empty", {"-p", ""}, "Bad value `' for option `-p' (milliseconds from 0 to 86400000).\n"},
        {"-p above a day", {"-p", "86400001"}, "Bad value `86400001' for option `-p' (milliseconds from 0 to 86400000).\n"},
        {"-p past a long", {"-p", "99999999999999999999999"},
         "Bad value `99999999999999999999999' for option `-p' (milliseconds from 0 to 86400000).\n"},
        {"-w zero", {"-w", "0"}, "Bad value `0' for option `-w' (seconds from 1 to 86400).\n"},
        {"-w negative", {"-w", "-3"}, "Bad value `-3' for option `-w' (seconds from 1 to 86400).\n"},
        {"-w trailing text", {"-w", "5s"}, "Bad value `5s' for option `-w' (seconds from 1 to 86400).\n"},
        {"-w above a day", {"-w86401"}, "Bad value `86401' for option `-w' (seconds from 1 to 86400).\n"},
        {"-a with -s", {"-a", "-s"}, "Options `-a' and `-s' cannot be used together.\n"},
        {"-s with -a, grouped", {"-sa"}, "Options `-a' and `-s' cannot be used together.\n"},
    };
    TempDir temp;
    write_file(temp.file("back.rgb"), rgb_image(checker_background));
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {PANELPUSH_PATH, "-b", temp.file("back.rgb")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {temp.file("missing.gif"), "198.18.0.2"});
        ProgramResult result = run_program(argv);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
    }
}

// The options are scanned in order: an unknown option before a bad value is named first;
// the good values go with any operand count to the usage text, which stays as it is.
TEST(PanelpushOptions, UnknownOptionFirstAndTheUsageTextUnchanged) {
    ProgramResult unknown = run_program({PANELPUSH_PATH, "-x", "-p", "soon", "in.gif", "out.bin"});
    EXPECT_EQ(unknown.err, "Unknown option `-x'.\n");
    EXPECT_EQ(unknown.status, 1);
    ProgramResult missing = run_program({PANELPUSH_PATH, "in.gif", "out.bin", "-w"});
    EXPECT_EQ(missing.err, "Unknown option `-w'.\n");
    EXPECT_EQ(missing.status, 1);
    ProgramResult usage = run_program({PANELPUSH_PATH, "-a", "-p", "100", "-w", "3", "in.gif"});
    EXPECT_EQ(usage.out,
              "Usage: panelpush [options] infile.rgb outfile.bin\n"
              "    or panelpush [options] infile.rgb outfile.c\n"
              "    or panelpush [options] infile.rgb hostname\n"
              "Options:\n"
              "-s  scroll the image (only if hostname was given)\n"
              "Press return to continue ...\n");
    EXPECT_EQ(usage.err, "");
    EXPECT_EQ(usage.status, 1);
}

// In file mode -p, -w and -a change nothing: the frame file holds the image as without them.
TEST(PanelpushOptions, FileModeIgnoresPaceWaitAndAnimate) {
    TempDir temp;
    write_file(temp.file("in.rgb"), rgb_image(stripes_and_steps));
    ProgramResult plain = run_program({PANELPUSH_PATH, temp.file("in.rgb"), temp.file("plain.bin")});
    ProgramResult timed = run_program({PANELPUSH_PATH, "-a", "-p", "7", "-w", "1", temp.file("in.rgb"), temp.file("timed.bin")});
    EXPECT_EQ(timed.status, 0) << timed.err;
    EXPECT_EQ(timed.out, plain.out);
    EXPECT_EQ(read_file(temp.file("timed.bin")), read_file(temp.file("plain.bin")));
}

}  // namespace
