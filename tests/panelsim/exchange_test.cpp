// panelpush talking to the board over real UDP: frames, ACKs, key reports, bad replies.
#include <signal.h>

#include "tests/panelsim/board_fixture.h"

namespace {

// Without -s: one FRAME of exactly the composed bytes, sent from port 4711, one ACK, status 0.
TEST_F(BoardLink, OneFrameWithItsExactBytesWithAndWithoutBackground) {
    const Painter background = checker_background;
    for (bool with_background : {false, true}) {
        SCOPED_TRACE(with_background ? "with a background" : "without a background");
        TempDir frames;
        BackgroundProgram board = start_board({"--log", "--no-draw", "--frames=1", "--save=" + frames.path});
        std::vector<std::string> arguments;
        if (with_background) arguments = {"-b", image_file("back.rgb", background)};
        arguments.push_back(image_file("front.rgb", stripes_and_steps));
        arguments.push_back(BOARD_ADDRESS);
        ProgramResult pushed = run_panelpush(arguments);
        ProgramResult served = stop_program(board, 0);

        std::string expected_out = with_background ? "Loading background " + temp.file("back.rgb") + "\n" + PIXEL_REPORT : "";
        EXPECT_EQ(pushed.out, expected_out + PIXEL_REPORT + SENDING);
        EXPECT_EQ(pushed.err, "");
        EXPECT_EQ(pushed.status, 0);
        EXPECT_EQ(served.status, 0) << served.err;
        EXPECT_EQ(count_of(served.out, "kind=frame"), 1u) << served.out;
        EXPECT_NE(served.out.find(std::string("from=") + NEAR_ADDRESS + ":4711 size=641 kind=frame"), std::string::npos)
            << served.out;
        EXPECT_EQ(saved_frame(frames, 1),
                  expected_frame(stripes_and_steps, FRAME_WIDTH, 0, with_background ? &background : nullptr));
    }
}

// A board that never answers: a bell and the same frame again every second, until ctrl-c,
// which without -s ends panelpush the default way (killed by SIGINT, no message).
TEST_F(BoardLink, SilentBoardGetsTheFrameEverySecondWithABellUntilCtrlC) {
    TempDir frames;
    BackgroundProgram board = start_board({"--log", "--no-draw", "--ack=never", "--save=" + frames.path});
    BackgroundProgram pusher = start_panelpush({image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    ASSERT_TRUE(wait_for_count(board, "kind=frame", 3, WAIT_MS)) << board.out;
    ASSERT_TRUE(wait_for_count(pusher, "\a", 2, WAIT_MS)) << pusher.out;
    ProgramResult pushed = stop_program(pusher, SIGINT);
    ProgramResult served = stop_program(board, SIGTERM);

    EXPECT_EQ(pushed.status, 128 + SIGINT);
    EXPECT_EQ(pushed.err, "");
    const std::string head = std::string(PIXEL_REPORT) + SENDING;
    ASSERT_EQ(pushed.out.substr(0, head.size()), head);
    const std::string bells = pushed.out.substr(head.size());
    EXPECT_EQ(bells, std::string(bells.size(), '\a')) << "nothing but bells after the first frame";
    // One bell per silent second, each followed by the frame again.
    const std::size_t received = count_of(served.out, "kind=frame");
    EXPECT_GE(received, 3u);
    EXPECT_TRUE(bells.size() + 1 == received || bells.size() == received) << bells.size() << " bells, " << received << " frames";
    EXPECT_EQ(count_of(served.out, "kind=ack"), 0u);
    for (int number = 2; number <= 3; ++number) EXPECT_EQ(saved_frame(frames, number), saved_frame(frames, 1));
}

struct ReplyCase {
    const char* what;
    std::vector<std::string> board_options;
    std::string printed;   // by panelpush after "Sending via udp ...", on standard output
    std::string errors;    // by panelpush, on standard error
};

// The board answers the first frame with another datagram instead of the ACK: panelpush
// shows what it got and sends the frame again at once (no bell), and the ACK of the
// second frame ends it.
TEST_F(BoardLink, RepliesOtherThanAckAreShownAndTheFrameGoesAgainAtOnce) {
    const ReplyCase cases[] = {
        {"a known key", {"--key=TV OK"}, "Match: TV OK\n", ""},
        {"the key whose name rings", {"--key=TV/DVD OK"}, "Match: \aTV/DVD OK\n", ""},
        {"the repeat frame, values 2 off", {"--key-values=144,32,12"}, "Match: Repeat\n", ""},
        {"an unknown key", {"--key-values=9,200,31"}, "Unknown 3 bytes\n9, 200, 31, \n", ""},
        {"a key report of one value", {"--key-values=17"}, "", ""},
        {"a lone 4", {"--raw=4"}, "", "Unexpected reply message\n"},
        {"an empty datagram", {"--raw="}, "", "Unexpected reply message\n"},
        {"3, 3", {"--raw=3,3"}, "", "Unexpected reply message\n"},
        {"3, 2, 0", {"--raw=3,2,0"}, "", "Unexpected reply message\n"},
    };
    const std::string front = image_file("front.rgb", stripes_and_steps);
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir frames;
        std::vector<std::string> options = {"--log", "--no-draw", "--instead", "--frames=2", "--save=" + frames.path};
        options.insert(options.end(), c.board_options.begin(), c.board_options.end());
        BackgroundProgram board = start_board(options);
        ProgramResult pushed = run_panelpush({front, BOARD_ADDRESS});
        ProgramResult served = stop_program(board, 0);
        EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING + c.printed);
        EXPECT_EQ(pushed.err, c.errors);
        EXPECT_EQ(pushed.status, 0);
        EXPECT_EQ(count_of(served.out, "kind=frame"), 2u) << served.out;
        EXPECT_EQ(saved_frame(frames, 2), saved_frame(frames, 1)) << "the same frame again";
    }
}

// A key report sent just before the ACK: the key is printed, the frame goes out once more,
// and the ACK already waiting ends the exchange.
TEST_F(BoardLink, KeyReportBeforeTheAckIsPrintedOnce) {
    BackgroundProgram board = start_board({"--log", "--no-draw", "--frames=2", "--key=DVD 2"});
    ProgramResult pushed = run_panelpush({image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    ProgramResult served = stop_program(board, 0);
    EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING + "Match: DVD 2\n");
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(count_of(served.out, "kind=frame"), 2u) << served.out;
}

// Only the board's own address counts: a key report from a second address of the same
// host is dropped without a word, and the wait goes on for the ACK, half a second later,
// without a second FRAME.
TEST_F(BoardLink, DatagramFromAnotherAddressIsIgnored) {
    ASSERT_EQ(add_far_address(network, OTHER_BOARD_ADDRESS), "");
    BackgroundProgram board = start_board({"--log", "--no-draw", "--frames=1", "--ack=delay:500", "--key=TV 2",
                                           std::string("--from=") + OTHER_BOARD_ADDRESS});
    ProgramResult pushed = run_panelpush({image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    ProgramResult served = stop_program(board, 0);
    EXPECT_NE(served.out.find(std::string("send to=") + NEAR_ADDRESS + ":4711 size=68 kind=key"), std::string::npos)
        << served.out;
    EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING);
    EXPECT_EQ(pushed.err, "");
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(count_of(served.out, "kind=frame"), 1u) << served.out;
}

// An ACK held back past the one-second wait: the bell, the frame again, and the late ACK
// of the first send then ends the wait for the second.
TEST_F(BoardLink, LateAckOfAnEarlierSendEndsTheWait) {
    BackgroundProgram board = start_board({"--log", "--no-draw", "--ack=delay:1500", "--frames=2"});
    ProgramResult pushed = run_panelpush({image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    ProgramResult served = stop_program(board, 0);
    EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING + "\a");
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(count_of(served.out, "kind=frame"), 2u) << served.out;
}

// Port 4711 is panelpush's own port too: a second one beside a running one cannot bind it.
TEST_F(BoardLink, SecondPanelpushCannotBindThePort) {
    BackgroundProgram board = start_board({"--log", "--no-draw", "--ack=never"});
    const std::string front = image_file("front.rgb", stripes_and_steps);
    BackgroundProgram first = start_panelpush({front, BOARD_ADDRESS});
    ASSERT_TRUE(wait_for_output(board, "kind=frame", WAIT_MS)) << board.out;
    ProgramResult second = run_panelpush({front, BOARD_ADDRESS});
    EXPECT_EQ(second.out, PIXEL_REPORT);
    EXPECT_EQ(second.err, "can't bind local address: Address already in use\n");
    EXPECT_EQ(second.status, 1);
    stop_program(first, SIGKILL);
    stop_program(board, SIGTERM);
}

}  // namespace
