// panelsim itself: its drawing, its errors, and datagrams that are not frames.
#include <signal.h>

#include <filesystem>

#include "tests/panelsim/board_fixture.h"

namespace {

constexpr char CODE_CHARACTERS[] = ".rgy";

// The text picture of a frame: 32 lines of 80 characters under the title.
std::string text_picture(const std::string& title, const Painter& code_at) {
    std::string picture = title + "\n";
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) picture.push_back(CODE_CHARACTERS[code_at(x, y)]);
        picture.push_back('\n');
    }
    return picture;
}

// A frame file written by panelpush itself, drawn back by panelsim show, whatever its name
// (panelpush writes a frame file for every output name but .c and .h).
TEST(PanelsimShow, DrawsAFrameFileOfPanelpushAsText) {
    TempDir temp;
    write_file(temp.file("in.rgb"), rgb_image(stripes_and_steps));
    for (const char* output : {"out.bin", "out.frame"}) {
        ASSERT_EQ(run_program({PANELPUSH_PATH, temp.file("in.rgb"), temp.file(output)}).status, 0);
        for (const char* style : {"--text", "--frames=9"}) {   // text is also the choice off a terminal
            ProgramResult shown = run_program({PANELSIM_PATH, "show", style, temp.file(output)});
            EXPECT_EQ(shown.out, text_picture(temp.file(output), stripes_and_steps)) << style << " " << output;
            EXPECT_EQ(shown.err, "");
            EXPECT_EQ(shown.status, 0);
        }
    }
}

// What panelpush cannot load, panelsim cannot show: panelpush's own message, then one
// line of panelsim's; a missing name and a folder get the system's words.
TEST(PanelsimShow, RefusesWhatPanelpushCannotLoad) {
    TempDir temp;
    struct Case {
        const char* name;
        std::size_t size;
        std::string loader_out;   // panelpush's loader, on standard output
        std::string loader_err;   // and on standard error
    };
    const Case cases[] = {
        {"empty.bin", 0, "unexpected image size 0, expected 80*32/4\n", ""},
        {"short.bin", 639, "unexpected image size 639, expected 80*32/4\n", ""},
        {"long.bin", 641, "unexpected image size 641, expected 80*32/4\n", ""},
        {"short.rgb", 7679, "unexpected image size 7679, expected 3*80*32\n", ""},
        {"fake.gif", 100, "", "Not a good GIF file\n"},
        // Any other name is a frame file, as panelpush writes it for any name but .c and .h.
        {"frame.txt", 641, "unexpected image size 641, expected 80*32/4\n", ""},
    };
    for (const Case& c : cases) {
        write_file(temp.file(c.name), std::string(c.size, '\x55'));
        ProgramResult shown = run_program({PANELSIM_PATH, "show", temp.file(c.name)});
        EXPECT_EQ(shown.out, c.loader_out) << c.name;
        EXPECT_EQ(shown.err, c.loader_err + "panelsim: can't show " + temp.file(c.name) +
                                 ": panelpush loads no picture from it\n");
        EXPECT_EQ(shown.status, 4);
    }
    std::filesystem::create_directory(temp.file("folder.bin"));
    const std::pair<std::string, std::string> unreadable[] = {
        {temp.file("none.bin"), "No such file or directory"},
        {temp.file("folder.bin"), "Is a directory"},
        {temp.path, "Is a directory"},
    };
    for (const auto& [name, reason] : unreadable) {
        ProgramResult shown = run_program({PANELSIM_PATH, "show", name});
        EXPECT_EQ(shown.err, "panelsim: can't read " + name + ": " + reason + "\n");
        EXPECT_EQ(shown.out, "");
        EXPECT_EQ(shown.status, 4);
    }
}

// panelsim show draws every kind of picture as the frame that panelpush sends of it: the
// board's own copy (--save) of what panelpush sent is drawn the same, row for row.
TEST_F(BoardLink, ShowDrawsEachPictureAsPanelpushSendsIt) {
    const std::string fixtures = std::string(SOURCE_DIR) + "/tests/gif/fixtures/";
    write_file(temp.file("frame.bin"), expected_frame(stripes_and_steps, FRAME_WIDTH, 0, nullptr));
    const std::string pictures[] = {
        image_file("picture.rgb", stripes_and_steps),
        temp.file("frame.bin"),
        fixtures + "quadrants_80x32.gif",
        fixtures + "rows_interlaced_80x32.gif",
        fixtures + "quadrants_96x32.gif",   // wider: the left 80 columns
        fixtures + "quadrants_64x32.gif",   // narrower: dark on the right
        fixtures + "quadrants_80x16.gif",   // lower: dark below
    };
    for (const std::string& picture : pictures) {
        SCOPED_TRACE(picture);
        TempDir frames;
        BackgroundProgram board = start_board({"--no-draw", "--frames=1", "--save=" + frames.path});
        ProgramResult pushed = run_panelpush({picture, BOARD_ADDRESS});
        ASSERT_EQ(pushed.status, 0) << pushed.err;
        ASSERT_EQ(stop_program(board, 0).status, 0);
        ProgramResult sent = run_program({PANELSIM_PATH, "show", "--text", frames.file("frame-000001.bin")});
        ProgramResult shown = run_program({PANELSIM_PATH, "show", "--text", picture});
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.err, "");
        const std::string rows = sent.out.substr(sent.out.find('\n') + 1);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(FRAME_HEIGHT * (FRAME_WIDTH + 1)));
        ASSERT_GE(shown.out.size(), rows.size());
        EXPECT_EQ(shown.out.substr(shown.out.size() - rows.size()), rows);
        // The loader's lines, as panelpush prints them, come before the title.
        EXPECT_NE(shown.out.find(picture), std::string::npos);
    }
}

TEST(PanelsimCommandLine, MistakesGetAMessageAHintAndStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string first_line;
    };
    const Case cases[] = {
        {{}, "panelsim: give exactly one local address to listen on"},
        {{"198.18.0.2", "198.18.0.3"}, "panelsim: give exactly one local address to listen on"},
        {{"1.2.3"}, "panelsim: bad address (give a dotted IPv4 address such as 198.18.0.2): '1.2.3'"},
        {{"localhost"}, "panelsim: bad address (give a dotted IPv4 address such as 198.18.0.2): 'localhost'"},
        {{"--ack=soon", "127.0.0.1"}, "panelsim: bad --ack (now, never or delay:MS): 'soon'"},
        {{"--ack=delay:-5", "127.0.0.1"}, "panelsim: bad --ack (now, never or delay:MS): 'delay:-5'"},
        {{"--drop-every=0", "127.0.0.1"}, "panelsim: bad --drop-every: '0'"},
        {{"--frames=2x", "127.0.0.1"}, "panelsim: bad --frames: '2x'"},
        {{"--key=TV 3", "127.0.0.1"}, "panelsim: unknown key (see --list-keys): 'TV 3'"},
        {{"--key-values=1,256", "127.0.0.1"},
         "panelsim: bad --key-values (numbers 0 to 255 with commas): '1,256'"},
        {{"--raw=3,,2", "127.0.0.1"}, "panelsim: bad --raw (numbers 0 to 255 with commas): '3,,2'"},
        {{"--from=host", "127.0.0.1"}, "panelsim: bad address (give a dotted IPv4 address such as 198.18.0.2): 'host'"},
        {{"-x", "127.0.0.1"}, "panelsim: unknown option or missing value: '-x'"},
        {{"--colour", "127.0.0.1"}, "panelsim: unknown option or missing value: '--colour'"},
        {{"127.0.0.1", "--frames"}, "panelsim: unknown option or missing value: '--frames'"},
        {{"show"}, "panelsim: show needs at least one picture, after 'show'"},
        {{"--instead", "127.0.0.1"},
         "panelsim: --instead, --at and --from shape the datagram of --key, --key-values or --raw; give one of those"},
        {{"--at=3", "--log", "127.0.0.1"},
         "panelsim: --instead, --at and --from shape the datagram of --key, --key-values or --raw; give one of those"},
        {{"--from=198.18.0.3", "127.0.0.1"},
         "panelsim: --instead, --at and --from shape the datagram of --key, --key-values or --raw; give one of those"},
        {{"--key=TV OK", "--from=198.18.0.2", "198.18.0.2"},
         "panelsim: --from=198.18.0.2 is the address the board listens on; give another local address, so that the "
         "datagram comes from elsewhere"},
        {{"--http=port", "127.0.0.1"}, "panelsim: bad --http (PORT or ADDRESS:PORT, PORT from 0 to 65535): 'port'"},
        {{"--http=65536", "127.0.0.1"}, "panelsim: bad --http (PORT or ADDRESS:PORT, PORT from 0 to 65535): '65536'"},
        {{"--http=1.2.3:80", "127.0.0.1"},
         "panelsim: bad --http (PORT or ADDRESS:PORT, PORT from 0 to 65535): '1.2.3:80'"},
        {{"--http=127.0.0.1:", "127.0.0.1"},
         "panelsim: bad --http (PORT or ADDRESS:PORT, PORT from 0 to 65535): '127.0.0.1:'"},
        {{"--allow-host=my_board", "--http=8080", "127.0.0.1"},
         "panelsim: bad --allow-host (a host name or IPv4 address, and :PORT if you like): 'my_board'"},
        {{"--allow-host=board.example:0", "--http=8080", "127.0.0.1"},
         "panelsim: bad --allow-host (a host name or IPv4 address, and :PORT if you like): 'board.example:0'"},
        {{"--allow-host=board.example", "127.0.0.1"}, "panelsim: --allow-host names the page's hosts; give --http too"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {PANELSIM_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProgramResult result = run_program(argv);
        EXPECT_EQ(result.err, c.first_line + "\nTry 'panelsim --help'.\n") << c.first_line;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 2) << c.first_line;
    }
}

TEST(PanelsimCommandLine, HelpAndKeyNames) {
    ProgramResult help = run_program({PANELSIM_PATH, "--help"});
    EXPECT_EQ(help.out.rfind("Usage: panelsim [options] ADDRESS\n", 0), 0u) << help.out;
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    ProgramResult version = run_program({PANELSIM_PATH, "--version"});
    EXPECT_EQ(version.out, std::string("panelsim ") + PANEL_VERSION + "\n");
    EXPECT_EQ(version.status, 0);
    ProgramResult keys = run_program({PANELSIM_PATH, "--list-keys"});
    EXPECT_EQ(keys.out, "DVD 2\nDVD 5\nTV 2\nTV OK\nTV/DVD OK\nRepeat\n");
    EXPECT_EQ(keys.status, 0);
}

TEST(PanelsimNetwork, TimeoutAndMissingSaveFolder) {
    REQUIRE_NAMESPACES();
    ProgramResult idle = run_program({PANELSIM_PATH, "--timeout=1", "127.0.0.1"});
    EXPECT_NE(idle.err.find("panelsim: gave up after 1 s (--timeout)\n"), std::string::npos) << idle.err;
    EXPECT_EQ(idle.status, 5);
    TempDir temp;
    ProgramResult no_folder = run_program({PANELSIM_PATH, "--save=" + temp.file("none"), "127.0.0.1"});
    EXPECT_EQ(no_folder.err, "panelsim: can't save frames in " + temp.file("none") + ": No such file or directory\n");
    EXPECT_EQ(no_folder.status, 4);
}

// (In a namespace with no interface up the kernel lets any address be bound, so the
// address that is not here is tried in the board's namespace.)
TEST_F(BoardLink, BoardPortTakenOrAddressNotHere) {
    ProgramOptions options = outside_options();
    ProgramResult foreign = run_program(in_namespace(network.far_name, {PANELSIM_PATH, "198.18.0.9"}), options);
    EXPECT_EQ(foreign.err, "panelsim: can't bind 198.18.0.9 port 4711: Cannot assign requested address\n");
    EXPECT_EQ(foreign.status, 3);
    BackgroundProgram first = start_board({"--no-draw"});
    ProgramResult second = run_program(in_namespace(network.far_name, {PANELSIM_PATH, BOARD_ADDRESS}), options);
    EXPECT_EQ(second.err, std::string("panelsim: can't bind ") + BOARD_ADDRESS + " port 4711: Address already in use\n");
    EXPECT_EQ(second.status, 3);
    ProgramResult stopped = stop_program(first, SIGINT);
    EXPECT_EQ(stopped.status, 0) << "ctrl-c ends the board normally";
}

// A frame that --save cannot write whole (the disk is full) leaves no file behind: a
// tmpfs of one page, filled, in a mount namespace of panelsim's own.
TEST_F(BoardLink, SaveOnAFullDiskLeavesNoFrameFile) {
    REQUIRE_TOOL("unshare", "util-linux");
    const std::string folder = temp.file("full");
    std::filesystem::create_directory(folder);
    const std::string script = "mount -t tmpfs -o size=4k tmpfs " + folder + " && head -c 4096 /dev/zero > " + folder +
                               "/filler; " + PANELSIM_PATH + " --timeout=30 --no-draw --save=" + folder + " " +
                               BOARD_ADDRESS + "; status=$?; ls " + folder + "; exit $status";
    BackgroundProgram board = start_program(
        in_namespace(network.far_name, {"/usr/bin/unshare", "--mount", "--propagation", "private", "sh", "-c", script}),
        outside_options());
    ASSERT_TRUE(wait_for_output(board, "listening on", WAIT_MS, STANDARD_ERROR)) << board.err;
    std::string frame_message(1, '\x02');
    frame_message += expected_frame(stripes_and_steps, FRAME_WIDTH, 0, nullptr);
    ASSERT_EQ(send_datagrams_in(network.near_name, NEAR_ADDRESS, 5000, BOARD_ADDRESS, BOARD_PORT, {frame_message}), "");
    ProgramResult served = stop_program(board, 0, 20);
    EXPECT_NE(served.err.find("panelsim: can't write " + folder + "/frame-000001.bin: No space left on device\n"),
              std::string::npos)
        << served.err;
    EXPECT_EQ(served.status, 4);
    EXPECT_EQ(served.out, "filler\n") << "the folder holds nothing but the filler";
}

// Datagrams of every wrong shape, up to the largest UDP can carry, are counted and named;
// the frame after them is still taken, drawn and acknowledged.
TEST_F(BoardLink, MalformedDatagramsAreCountedAndTheNextFrameStillTaken) {
    std::string frame_message(1, '\x02');
    frame_message += expected_frame(stripes_and_steps, FRAME_WIDTH, 0, nullptr);
    const std::vector<std::string> datagrams = {
        "",                           std::string(1, '\x02'),
        std::string(640, '\x02'),     std::string(642, '\x02'),
        "\x07" + frame_message.substr(1), std::string(65507, '\x02'),
        "\x03\x02",                   frame_message,
    };
    BackgroundProgram board = start_board({"--log", "--frames=1"});
    ASSERT_EQ(send_datagrams_in(network.near_name, NEAR_ADDRESS, 5000, BOARD_ADDRESS, BOARD_PORT, datagrams), "");
    ProgramResult served = stop_program(board, 0);
    EXPECT_EQ(served.status, 0) << served.err;
    const std::string from = std::string(NEAR_ADDRESS) + ":5000";
    for (const char* size : {"0", "1", "640", "642", "641", "65507", "2"}) {
        EXPECT_NE(served.out.find("from=" + from + " size=" + size + " kind=malformed\n"), std::string::npos) << size;
    }
    EXPECT_NE(served.out.find("recv datagram=8 from=" + from + " size=641 kind=frame frame=1\n"), std::string::npos);
    EXPECT_NE(served.out.find("send to=" + from + " size=2 kind=ack frame=1\n"), std::string::npos);
    EXPECT_NE(served.out.find(text_picture("frame 1 from " + from, stripes_and_steps)), std::string::npos) << served.out;
    EXPECT_EQ(count_of(served.err, "panelsim: malformed datagram from " + from), 7u) << served.err;
    EXPECT_NE(served.err.find("from " + from + ": empty\n"), std::string::npos);
    EXPECT_NE(served.err.find("from " + from + ": 641 bytes of type 7 (a frame is 641 bytes of type 2)\n"),
              std::string::npos);
    EXPECT_NE(served.err.find("panelsim: 8 datagrams, 1 frames, 7 malformed; 1 acks sent"), std::string::npos)
        << served.err;
}

}  // namespace
