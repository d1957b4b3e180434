// How fast panelpush -s scrolls against a board that acknowledges at once, compared with
// a bare UDP ping-pong of the same sizes (641 bytes out, 2 back) on the same veth link in
// the same run. Also checks that panelpush allocates nothing per frame.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gif/gif_builder.h"
#include "bench/bench_programs.h"
#include "tests/support/test_network.h"

namespace {

constexpr int PORT = 4711;
constexpr int FRAME_MESSAGE_BYTES = 641;
constexpr int ACK_BYTES = 2;
constexpr int WARM_UP_ROUNDS = 1000;
constexpr double TARGET_RATIO = 0.90;

struct ScrollResult {
    double rate;                  // frames per second, first to last frame at the board
    long allocations;             // heap calls of the panelpush process, -1 when unknown
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "link_bench: %s\n", what.c_str());
    std::exit(1);
}

// The bare board: answers every 641-byte datagram with two bytes; a one-byte one ends it.
[[noreturn]] void echo_server(const VethNamespaces& network) {
    join_namespace(network.far_name);
    int handle = bound_socket(BOARD_ADDRESS, PORT);
    unsigned char buffer[2048];
    const unsigned char ack[ACK_BYTES] = {3, 2};
    for (;;) {
        sockaddr_in from;
        socklen_t length = sizeof from;
        ssize_t got = recvfrom(handle, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got == 1) _exit(0);
        if (got == FRAME_MESSAGE_BYTES) sendto(handle, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

// The bare sender: rounds of send 641, receive 2; writes the timed rate to report_fd.
[[noreturn]] void echo_client(const VethNamespaces& network, long frames, int report_fd) {
    join_namespace(network.near_name);
    int handle = bound_socket(NEAR_ADDRESS, PORT);
    const sockaddr_in board = socket_address(BOARD_ADDRESS, PORT);
    unsigned char message[FRAME_MESSAGE_BYTES] = {2};
    unsigned char reply[256];
    auto round_trip = [&] {
        sendto(handle, message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&board), sizeof board);
        while (recv(handle, reply, sizeof reply, 0) != ACK_BYTES) {
        }
    };
    for (int i = 0; i < WARM_UP_ROUNDS; ++i) round_trip();
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < frames; ++i) round_trip();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double rate = static_cast<double>(frames) / seconds;
    sendto(handle, message, 1, 0, reinterpret_cast<const sockaddr*>(&board), sizeof board);
    ssize_t ignored = write(report_fd, &rate, sizeof rate);
    (void)ignored;
    _exit(0);
}

double ping_pong_rate(const VethNamespaces& network, long frames) {
    pid_t server = fork();
    if (server == 0) echo_server(network);
    usleep(100000);   // the server binds before the first round trip
    int report[2];
    if (pipe(report) != 0) fail("pipe");
    pid_t client = fork();
    if (client == 0) echo_client(network, frames, report[1]);
    close(report[1]);
    double rate = 0;
    ssize_t got = read(report[0], &rate, sizeof rate);
    close(report[0]);
    int status = 0;
    waitpid(client, &status, 0);
    waitpid(server, &status, 0);
    if (got != sizeof rate) fail("the ping-pong did not finish");
    return rate;
}

long read_count_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned long count = 0;
    if (!file.read(reinterpret_cast<char*>(&count), sizeof count)) return -1;
    return static_cast<long>(count);
}

ScrollResult scroll_rate(const VethNamespaces& network, const std::string& image, long frames,
                         const std::string& count_file) {
    int board_err[2];
    if (pipe(board_err) != 0) fail("pipe");
    pid_t board = spawn_program(in_namespace(network.far_name, {PANELSIM_PATH, "--ack=now", "--quiet", "--timeout=300",
                                                                "--frames=" + std::to_string(frames), BOARD_ADDRESS}),
                                "", -1, board_err[1], {});
    close(board_err[1]);
    std::string said = read_until(board_err[0], "listening on");
    if (said.find("listening on") == std::string::npos) fail("panelsim did not start: " + said);
    const std::vector<std::string> probe = {std::string("LD_PRELOAD=") + ALLOC_PROBE_PATH,
                                            "LINK_ALLOC_PROBE_FILE=" + count_file};
    pid_t pusher =
        spawn_program(in_namespace(network.near_name, {PANELPUSH_PATH, "-s", image, BOARD_ADDRESS}), "", -1, -1, probe);
    said += read_until(board_err[0], "from first to last frame\n");
    close(board_err[0]);
    int status = 0;
    waitpid(board, &status, 0);
    kill(pusher, SIGINT);
    waitpid(pusher, &status, 0);
    const double rate = summary_rate(said, frames);
    if (rate <= 0) fail("no timing from panelsim: " + said);
    return {rate, read_count_file(count_file)};
}

// The best of the rounds: on a shared machine the other load only ever slows a run down.
double best(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// A picture that is not the same in any two windows: stripes of all four codes.
int picture_code(int x, int y) { return static_cast<int>((static_cast<long>(x) * x / 13 + y) % 4); }

std::string rgb_bytes(int width) {
    std::string bytes;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < width; ++x) {
            int code = picture_code(x, y);
            bytes.push_back(static_cast<char>(code & 1 ? 255 : 0));
            bytes.push_back(static_cast<char>(code & 2 ? 255 : 0));
            bytes.push_back(0);
        }
    }
    return bytes;
}

// The same picture as a GIF whose colour indices are the board's codes. It may declare
// more rows than the 32 it holds: the rows below stay dark and are never shown.
std::string gif_bytes(int width, int declared_height) {
    const std::vector<Rgb> colors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    std::vector<int> indices;
    indices.reserve(static_cast<std::size_t>(width) * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < width; ++x) indices.push_back(picture_code(x, y));
    return gif_header(width, declared_height, colors) + image_descriptor(width, declared_height) +
           encoded_data(indices, 2) + ";";
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchSettings settings = parse_bench_settings(argc, argv, {40000, 9}, "link_bench");
    static Cleanup cleanup;
    char folder[] = "/tmp/link-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) fail("mkdtemp");
    cleanup.folder = folder;
    const std::string problem = make_bench_network(cleanup);
    if (!problem.empty()) fail(problem);

    struct Case {
        int width;
        const char* what;
        std::string image;
    };
    // A GIF's width is a 16-bit field: 65535 is read as 65536, the next multiple of 4.
    std::vector<Case> cases = {{80, "80 x 32 raw RGB", cleanup.folder + "/w80.rgb"},
                               {4000, "4000 x 32 GIF", cleanup.folder + "/w4000.gif"},
                               {32000, "32000 x 32 GIF", cleanup.folder + "/w32000.gif"},
                               {65536, "65535 x 32 GIF", cleanup.folder + "/w65535.gif"},
                               {65536, "65535 x 65535 GIF, 32 rows of data", cleanup.folder + "/tall.gif"}};
    write_bytes(cases[0].image, rgb_bytes(80));
    write_bytes(cases[1].image, gif_bytes(4000, 32));
    write_bytes(cases[2].image, gif_bytes(32000, 32));
    write_bytes(cases[3].image, gif_bytes(65535, 32));
    write_bytes(cases[4].image, gif_bytes(65535, 65535));

    const std::string count_file = cleanup.folder + "/allocations";
    std::printf("link benchmark: %ld frames per run, best of %d interleaved runs, panelpush -s vs. bare UDP ping-pong\n",
                settings.frames, settings.rounds);
    std::printf("%-36s %12s %12s %7s\n", "image", "ping-pong/s", "scroll/s", "ratio");
    bool all_met = true;
    for (const Case& c : cases) {
        std::vector<double> bare, scrolled;
        long allocations_long = -1;
        for (int round = 0; round < settings.rounds; ++round) {
            bare.push_back(ping_pong_rate(cleanup.network, settings.frames));
            ScrollResult result = scroll_rate(cleanup.network, c.image, settings.frames, count_file);
            scrolled.push_back(result.rate);
            allocations_long = result.allocations;
        }
        // The same run, ten times shorter: the heap calls must not change with the frames.
        long allocations_short = scroll_rate(cleanup.network, c.image, settings.frames / 10, count_file).allocations;
        const double ratio = best(scrolled) / best(bare);
        all_met = all_met && ratio >= TARGET_RATIO && allocations_short == allocations_long;
        std::printf("%-36s %12.0f %12.0f %7.3f\n", c.what, best(bare), best(scrolled), ratio);
        std::printf("    panelpush heap calls: %ld in %ld frames, %ld in %ld frames%s\n", allocations_short,
                    settings.frames / 10, allocations_long, settings.frames,
                    allocations_short == allocations_long ? " (none per frame)" : " (GROWS WITH FRAMES)");
    }
    std::printf("target (scroll at least %.0f %% of ping-pong, no heap call per frame): %s\n", TARGET_RATIO * 100,
                all_met ? "met" : "MISSED");
    return all_met ? 0 : 1;
}
