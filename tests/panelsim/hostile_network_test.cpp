// The exchange when the address is wrong or the network is hostile: the display address
// is this machine, strangers send datagrams, a key report overflows the reply buffer, the
// socket's descriptor is numbered above 1023.
#include <signal.h>

#include <sstream>

#include "tests/panelsim/board_fixture.h"
#include "tests/support/case_name.h"

namespace {

std::string own_address_line(const std::string& address) {
    return "The display address " + address + " is this machine: port 4711 is panelpush's own. "
           "Use a board on another host, or panelsim in a namespace of its own "
           "(tools/board-netns.sh of the sources, /usr/share/panelpush/board-netns.sh of the package).\n";
}

class HostileNetwork : public BoardLink {
protected:
    // UDP datagrams sent so far from the named namespace, as its /proc/net/snmp counts them.
    long udp_datagrams_sent(const std::string& space) {
        ProgramResult snmp = run_program(in_namespace(space, {"/bin/cat", "/proc/net/snmp"}), outside_options());
        std::istringstream lines(snmp.out);
        std::vector<std::string> names, values;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Udp: ", 0) != 0) continue;
            std::istringstream words(line.substr(5));
            std::vector<std::string>& into = names.empty() ? names : values;
            for (std::string word; words >> word;) into.push_back(word);
        }
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
            if (names[i] == "OutDatagrams") return std::stol(values[i]);
        }
        ADD_FAILURE() << "no UDP counters in\n" << snmp.out << snmp.err;
        return -1;
    }
};

struct OwnAddressCase {
    const char* host;
    const char* address;   // what it resolves to
};

void PrintTo(const OwnAddressCase& c, std::ostream* os) { *os << "to " << c.host; }

class DisplayIsThisMachine : public HostileNetwork, public testing::WithParamInterface<OwnAddressCase> {};

// panelpush's namespace has loopback up and its veth address: sent to itself, panelpush
// receives its own FRAME on port 4711, from the display's address or, for the rest of
// 127.0.0.0/8 and for 0.0.0.0, from 127.0.0.1. One datagram goes out, then the run ends with the
// line that says so: no flood, and no bell, so within the first second.
TEST_P(DisplayIsThisMachine, EndsAfterItsOwnFirstFrameWithStatusOne) {
    const OwnAddressCase& c = GetParam();
    const long sent_before = udp_datagrams_sent(network.near_name);
    ProgramResult pushed = run_panelpush({image_file("front.rgb", stripes_and_steps), c.host});
    const long sent = udp_datagrams_sent(network.near_name) - sent_before;

    EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING);
    EXPECT_EQ(pushed.err, own_address_line(c.address));
    EXPECT_EQ(pushed.status, 1);
    EXPECT_EQ(sent, 1);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DisplayIsThisMachine,
                         testing::Values(OwnAddressCase{"localhost", "127.0.0.1"},
                                         OwnAddressCase{"127.0.0.1", "127.0.0.1"},
                                         OwnAddressCase{NEAR_ADDRESS, NEAR_ADDRESS},
                                         // Sent from 127.0.0.1, the frame comes back from
                                         // another address than the display's.
                                         OwnAddressCase{"127.0.0.2", "127.0.0.2"},
                                         OwnAddressCase{"0", "0.0.0.0"}),
                         PrintedName());

// A board in another namespace that answers the first FRAME with the datagram 2, 0 (a
// FRAME's type byte) and the second with its ACK: the board is not this machine, so that
// is an unexpected reply, the frame goes again, and the ACK ends the run with status 0.
TEST_F(HostileNetwork, FrameTypeFromABoardElsewhereIsAnUnexpectedReply) {
    BackgroundProgram board = start_board({"--log", "--no-draw", "--instead", "--at=1", "--frames=2", "--raw=2,0"});
    ProgramResult pushed = run_panelpush({image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    ProgramResult served = stop_program(board, 0);
    EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING);
    EXPECT_EQ(pushed.err, "Unexpected reply message\n");
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(count_of(served.out, "kind=frame"), 2u) << served.out;
}

// A burst of 500 datagrams and a FRAME from a third address, then one every 50 ms for 3.5 seconds,
// towards a board that never answers: none of them makes panelpush send, and none of them
// restarts the second, so the bell and the resend still come once a second.
TEST_F(HostileNetwork, StrangersNeitherDriveTheSendsNorHoldOffTheBell) {
    ASSERT_EQ(add_far_address(network, OTHER_BOARD_ADDRESS), "");
    BackgroundProgram board = start_board({"--log", "--no-draw", "--ack=never"});
    BackgroundProgram pusher = start_panelpush({image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    ASSERT_TRUE(wait_for_output(board, "kind=frame", WAIT_MS)) << board.out;

    const std::vector<std::string> burst(500, std::string(1, '\x03'));
    ASSERT_EQ(send_datagrams_in(network.far_name, OTHER_BOARD_ADDRESS, 5000, NEAR_ADDRESS, BOARD_PORT, burst), "");
    // A FRAME from port 4711 of another host is a stranger's too, not panelpush's own.
    const std::string frame = '\x02' + std::string(FRAME_BYTES, '\x55');
    ASSERT_EQ(send_datagrams_in(network.far_name, OTHER_BOARD_ADDRESS, BOARD_PORT, NEAR_ADDRESS, BOARD_PORT, {frame}),
              "");
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(send_datagrams_in(network.far_name, OTHER_BOARD_ADDRESS, 5000, NEAR_ADDRESS, BOARD_PORT, {"\x04"}),
                  "");
        usleep(50 * 1000);
    }
    ProgramResult pushed = stop_program(pusher, SIGKILL);
    ProgramResult served = stop_program(board, SIGTERM);

    const std::string head = std::string(PIXEL_REPORT) + SENDING;
    ASSERT_EQ(pushed.out.substr(0, head.size()), head);
    const std::string bells = pushed.out.substr(head.size());
    EXPECT_EQ(bells, std::string(bells.size(), '\a'));
    EXPECT_GE(bells.size(), 2u) << "a bell for every silent second, strangers or not";
    EXPECT_EQ(pushed.err, "");
    // The first FRAME, then one after each bell (the last may still be on its way).
    const std::size_t frames = count_of(served.out, "kind=frame");
    EXPECT_TRUE(frames == bells.size() + 1 || frames == bells.size()) << bells.size() << " bells, " << frames
                                                                       << " frames";
}

// A key report of 300 bytes: the reply buffer holds its first 256, so it is handled as a
// report of 255 values, the first 255 sent.
TEST_F(HostileNetwork, KeyReportOf300BytesIsHandledAsItsFirst256) {
    std::string values, printed;
    for (int i = 0; i < 299; ++i) {
        const int value = (i * 37 + 11) % 256;
        values += (i > 0 ? "," : "") + std::to_string(value);
        if (i < 255) printed += std::to_string(value) + ", ";
    }
    BackgroundProgram board =
        start_board({"--log", "--no-draw", "--instead", "--frames=2", "--key-values=" + values});
    ProgramResult pushed = run_panelpush({image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    ProgramResult served = stop_program(board, 0);
    EXPECT_NE(served.out.find("size=300 kind=key"), std::string::npos) << served.out;
    EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING + "Unknown 255 bytes\n" + printed + "\n");
    EXPECT_EQ(pushed.err, "");
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(count_of(served.out, "kind=frame"), 2u) << served.out;
}

// panelpush started with 1100 descriptors open (write ends of one pipe, never readable),
// so that its socket is numbered above 1023, where an fd_set ends. A late ACK makes it
// wait out one silent second and then take the datagram.
TEST_F(HostileNetwork, SocketAbove1023WaitsAndReceives) {
    REQUIRE_TOOL("python3", "python3");
    BackgroundProgram board = start_board({"--log", "--no-draw", "--ack=delay:1500", "--frames=2"});
    const std::vector<std::string> argv = {
        "/usr/bin/python3", "-c",
        "import os, resource, sys\n"
        "resource.setrlimit(resource.RLIMIT_NOFILE, (4096, 4096))\n"
        "r, w = os.pipe()\n"
        "os.set_inheritable(r, True)\n"
        "os.set_inheritable(w, True)\n"
        "for fd in range(w + 1, w + 1099):\n"
        "    os.dup2(w, fd)\n"
        "os.execv(sys.argv[1], sys.argv[1:])\n",
        PANELPUSH_PATH, image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS};
    ProgramOptions options = outside_options();
    options.timeout_seconds = 20;
    ProgramResult pushed = run_program(in_namespace(network.near_name, argv), options);
    ProgramResult served = stop_program(board, 0);
    EXPECT_EQ(pushed.out, std::string(PIXEL_REPORT) + SENDING + "\a");
    EXPECT_EQ(pushed.err, "");
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(count_of(served.out, "kind=frame"), 2u) << served.out;
}

}  // namespace
