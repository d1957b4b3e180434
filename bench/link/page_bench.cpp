// Does the page hold the board back? panelpush -s scrolls against panelsim --http with
// no viewer, with 10 viewers that read every event, and with 10 that connected and never
// read again (their receive window 4 KiB, so that panelsim's writes to them block at
// once); and, for scale, against panelsim without --http. Rounds are interleaved and the
// best of each kind counts, as in link_bench.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_programs.h"
#include "bench/http_crowd.h"
#include "tests/page/page_client.h"
#include "tests/support/test_network.h"

namespace {

constexpr int PAGE_PORT = 8080;
constexpr int VIEWERS = 10;
constexpr int STALLED_WINDOW_BYTES = 4096;
constexpr double TARGET_RATIO = 0.90;

enum Kind { WITHOUT_PAGE, NO_VIEWER, LIVE_VIEWERS, STALLED_VIEWERS, CROWD, KIND_COUNT };
constexpr const char* KIND_NAMES[KIND_COUNT] = {"panelsim without --http", "--http, no viewer",
                                                "--http, 10 live viewers", "--http, 10 stalled viewers",
                                                "--http, 200 idle, 100 slow"};

// Leaves through std::exit, which destroys static objects but not locals; main's cleanup is static
// and so is still destroyed after a failure.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "page_bench: %s\n", what.c_str());
    std::exit(1);
}

// Viewers of one run: live ones are drained by a thread each until the run ends.
struct Viewers {
    std::vector<int> sockets;
    std::vector<std::thread> readers;
    // Set by the main thread and polled by the readers; bytes_read is added to by all readers at
    // once, hence both are atomic.
    std::atomic<bool> done{false};
    std::atomic<long> bytes_read{0};
};

// The 50 ms poll limit lets a reader notice done even when no events arrive; a plain blocking recv
// could keep close_viewers waiting in join.
void drain(Viewers& viewers, int sock) {
    char buffer[65536];
    while (!viewers.done) {
        pollfd readable = {sock, POLLIN, 0};
        if (poll(&readable, 1, 50) <= 0) continue;
        ssize_t count = recv(sock, buffer, sizeof buffer, 0);
        if (count <= 0) return;
        viewers.bytes_read += count;
    }
}

void open_viewers(Viewers& viewers, const VethNamespaces& network, bool live) {
    for (int i = 0; i < VIEWERS; ++i) {
        int sock = connect_in_namespace(network.near_name, BOARD_ADDRESS, PAGE_PORT, live ? 0 : STALLED_WINDOW_BYTES);
        if (sock < 0 || !send_all(sock, "GET /events HTTP/1.1\r\nHost: 198.18.0.2:8080\r\n\r\n")) fail("no viewer");
        // Every viewer has its stream before the scroll begins; the stalled ones read no more.
        if (read_from(sock, 5000, "event: board").find("event: board") == std::string::npos) fail("no stream");
        viewers.sockets.push_back(sock);
        // The reader starts only after read_from has returned, so two threads never read one
        // socket. The bytes read_from took are not in bytes_read.
        if (live) viewers.readers.emplace_back(drain, std::ref(viewers), sock);
    }
}

// The order matters: done ends the loops, join waits for them, and only then are the sockets
// closed, so no reader polls a closed descriptor.
void close_viewers(Viewers& viewers) {
    viewers.done = true;
    for (std::thread& reader : viewers.readers) reader.join();
    for (int sock : viewers.sockets) close(sock);
}

// The crowd on the page: idle clients after one read of the frame, slow ones in a header.
CrowdPlace page_crowd(const VethNamespaces& network) {
    return {network.near_name, BOARD_ADDRESS, PAGE_PORT, "GET /frame.bin HTTP/1.1\r\nHost: 198.18.0.2:8080\r\n\r\n",
            "X-Frame-Count", "GET /frame.bin HTTP/1.1\r\nHost: 198.18.0.2:8080\r\nX-Slow: "};
}

// One run: panelsim takes frames frames from panelpush -s; gives its rate.
double scroll_rate(const VethNamespaces& network, const std::string& image, long frames, Kind kind,
                   long* live_bytes) {
    std::vector<std::string> board_argv = {PANELSIM_PATH, "--ack=now", "--quiet", "--timeout=300",
                                           "--frames=" + std::to_string(frames)};
    if (kind != WITHOUT_PAGE) board_argv.push_back("--http=" + std::to_string(PAGE_PORT));
    board_argv.push_back(BOARD_ADDRESS);
    int board_err[2];
    if (pipe(board_err) != 0) fail("pipe");
    pid_t board = spawn_program(in_namespace(network.far_name, board_argv), "", -1, board_err[1], {});
    close(board_err[1]);
    std::string said = read_until(board_err[0], "listening on");
    if (said.find("listening on") == std::string::npos) fail("panelsim did not start: " + said);
    Viewers viewers;
    if (kind == LIVE_VIEWERS || kind == STALLED_VIEWERS) open_viewers(viewers, network, kind == LIVE_VIEWERS);
    Crowd crowd;
    if (kind == CROWD) {
        const std::string problem = gather_crowd(crowd, page_crowd(network));
        if (!problem.empty()) fail(problem);
    }
    pid_t pusher = spawn_program(in_namespace(network.near_name, {PANELPUSH_PATH, "-s", image, BOARD_ADDRESS}), "", -1, -1, {});
    said += read_until(board_err[0], "from first to last frame\n");
    close(board_err[0]);
    close_viewers(viewers);
    disperse_crowd(crowd);
    int status = 0;
    waitpid(board, &status, 0);
    kill(pusher, SIGINT);
    waitpid(pusher, &status, 0);
    if (live_bytes != nullptr) *live_bytes = viewers.bytes_read;
    const double rate = summary_rate(said, frames);
    if (rate <= 0) fail("no timing from panelsim: " + said);
    return rate;
}

// A raw 80 x 32 picture of stripes in all four codes.
std::string picture_bytes() {
    std::string bytes;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 80; ++x) {
            // For x = 10, y = 0: 100 / 13 = 7, and 7 % 4 = 3, so both bits are set and the pixel
            // is 255, 255, 0.
            const int code = (x * x / 13 + y) % 4;
            bytes += static_cast<char>(code & 1 ? 255 : 0);
            bytes += static_cast<char>(code & 2 ? 255 : 0);
            bytes += '\0';
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchSettings settings = parse_bench_settings(argc, argv, {60000, 7}, "page_bench");
    signal(SIGPIPE, SIG_IGN);
    static Cleanup cleanup;
    const std::string problem = make_bench_network(cleanup);
    if (!problem.empty()) fail(problem);
    char image[] = "/tmp/page-bench-XXXXXX.rgb";
    int fd = mkstemps(image, 4);
    if (fd < 0) fail("mkstemps");
    close(fd);
    cleanup.folder = image;
    std::ofstream(image, std::ios::binary) << picture_bytes();

    std::vector<double> rates[KIND_COUNT];
    long live_bytes = 0;
    for (int round = 0; round < settings.rounds; ++round) {
        for (int kind = 0; kind < KIND_COUNT; ++kind) {
            long bytes = 0;
            rates[kind].push_back(scroll_rate(cleanup.network, image, settings.frames, static_cast<Kind>(kind), &bytes));
            if (kind == LIVE_VIEWERS) live_bytes = bytes;
        }
    }
    double best[KIND_COUNT];
    for (int kind = 0; kind < KIND_COUNT; ++kind) best[kind] = *std::max_element(rates[kind].begin(), rates[kind].end());
    std::printf("page benchmark: panelpush -s, %ld frames per run, best of %d interleaved runs\n", settings.frames,
                settings.rounds);
    std::printf("%-30s %12s %16s\n", "board", "frames/s", "vs. no viewer");
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        std::printf("%-30s %12.0f %16.3f\n", KIND_NAMES[kind], best[kind], best[kind] / best[NO_VIEWER]);
    }
    std::printf("the 10 live viewers read %ld bytes of events in their last run\n", live_bytes);
    bool met = true;
    for (Kind kind : {LIVE_VIEWERS, STALLED_VIEWERS, CROWD}) met = met && best[kind] >= TARGET_RATIO * best[NO_VIEWER];
    std::printf("target (with viewers or the crowd at least %.0f %% of the rate without): %s\n", TARGET_RATIO * 100,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
