// paneld's life: its command line, a board that does not resolve, a port another program
// holds, and SIGTERM in the middle of an upload.
#include <unistd.h>

#include <optional>

#include "tests/paneld/paneld_fixture.h"

namespace {

TEST(PaneldCommandLine, RefusesAMistakeInOneLine) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string said;
    } cases[] = {
        {{}, 2, "paneld: no BOARD given\nTry `paneld --help'.\n"},
        {{"a", "b"}, 2, "paneld: more than one BOARD given\nTry `paneld --help'.\n"},
        {{"--http=80000", "b"}, 2, "paneld: bad value `80000' for --http ([ADDRESS:]PORT: a dotted IPv4 address, PORT from 0 to 65535)\n"},
        {{"--http=here:80", "b"}, 2, "paneld: bad value `here:80' for --http"},
        {{"--frobnicate", "b"}, 2, "paneld: unknown option or missing value: `--frobnicate'\n"},
        {{"--state", "", "b"}, 2, "paneld: bad value `' for --state (a file name)\n"},
        {{"no-such-board.invalid"}, 1, "paneld: no-such-board.invalid: no such host\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {PANELD_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult result = run_program(argv);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.err.substr(0, c.said.size()), c.said);
        EXPECT_EQ(result.out, "");
    }
    const ProgramResult help = run_program({PANELD_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: paneld [options] BOARD\n", 0), 0u) << help.out;
    const ProgramResult version = run_program({PANELD_PATH, "--version"});
    EXPECT_EQ(version.out, std::string("paneld ") + PANEL_VERSION + "\n");
}

// A second program on port 4711 (another paneld, panelpush) gets one clear line, and so does a
// second API on the same TCP port.
TEST_F(PaneldLink, APortAnotherProgramHoldsIsNamedInOneLine) {
    BackgroundProgram board = start_board({"--no-draw"});
    BackgroundProgram paneld = start_paneld({"--http=4712"});
    const ProgramResult second = run_program(paneld_argv({"--http=4713"}), outside_options());
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "paneld: UDP port 4711 is held by another program on this machine (panelpush, panelsim or "
                          "another paneld): the board answers only to port 4711, so stop that one first\n");
    ProgramOptions options = outside_options();
    options.timeout_seconds = 5;
    const ProgramResult panelpush = run_program(panelpush_argv({std::string(SOURCE_DIR) + "/examples/hello.rgb", BOARD_ADDRESS}), options);
    EXPECT_EQ(panelpush.status, 1);
    EXPECT_NE(panelpush.err.find("can't bind local address: Address already in use"), std::string::npos);
    const ProgramResult stopped = stop_program(paneld, SIGTERM);
    EXPECT_EQ(stopped.status, 0);

    // The API's port held by a listener of the test's own: paneld says so and ends.
    BackgroundProgram listener = start_program(
        in_namespace(network.near_name, {TEST_PYTHON, "-c",
                                         "import socket, sys, time; s = socket.socket(); s.bind(('127.0.0.1', 4712)); "
                                         "s.listen(); print('held', flush=True); time.sleep(60)"}),
        outside_options());
    ASSERT_TRUE(wait_for_output(listener, "held", WAIT_MS));
    const ProgramResult blocked = run_program(paneld_argv({}), outside_options());
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "paneld: can't serve the API on 127.0.0.1 port 4712: Address already in use\n");
    stop_program(listener, SIGTERM);
}

// A board whose address is this machine's own would be paneld itself: it says so and ends.
TEST_F(PaneldLink, ABoardThatIsThisMachineIsRefused) {
    std::vector<std::string> argv = paneld_argv({});
    argv.back() = NEAR_ADDRESS;
    const ProgramResult result = run_program(argv, outside_options());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("paneld: the board's address 198.18.0.1 is this machine: port 4711 is paneld's own."),
              std::string::npos)
        << result.err;
}

// SIGTERM while a client is half-way through an upload: paneld ends at once with status 0, the
// state complete on disk, both ports free for the next paneld.
TEST_F(PaneldLink, SigtermDuringAnUploadEndsCleanly) {
    BackgroundProgram board = start_board({"--no-draw"});
    const std::string state = temp.file("state.json");
    std::optional<BackgroundProgram> paneld;
    paneld.emplace(start_paneld({"--state=" + state}));
    call("PUT", "/api/apps/kept", {{"text", "Kept"}}, 201);
    const int client = connect_in_namespace(network.near_name, API_ADDRESS, API_PORT);
    ASSERT_GE(client, 0);
    const std::string body(4u << 20, '\x55');
    ASSERT_TRUE(send_all(client, "PUT /api/apps/big HTTP/1.1\r\nHost: 127.0.0.1:4712\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2)));
    const auto signalled = std::chrono::steady_clock::now();
    const ProgramResult stopped = stop_program(*paneld, SIGTERM);
    const double took_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - signalled).count();
    paneld.reset();
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_LT(took_ms, 3000);
    bool closed = false;
    read_from(client, 2000, "", &closed);
    EXPECT_TRUE(closed);
    close(client);
    const json saved = json::parse(read_file(state));
    ASSERT_EQ(saved["apps"].size(), 1u);
    EXPECT_EQ(saved["apps"][0]["name"], "kept");
    paneld.emplace(start_paneld({"--state=" + state}));
    EXPECT_EQ(call("GET", "/api/apps", nullptr, 200)["apps"][0]["name"], "kept");
    EXPECT_TRUE(screen_becomes(text_frame("Kept")));
}

}  // namespace
