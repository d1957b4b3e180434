// The clock's frame changes on the minute, within 50 ms: paneld runs on a clock faked by
// libfaketime (Debian's faketime) so that a minute turns a moment after the test begins, and
// the test itself is the board, so that it sees each frame arrive on the real clock.
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <poll.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include "tests/paneld/paneld_fixture.h"

namespace {

using SystemClock = std::chrono::system_clock;

constexpr const char* FAKETIME_LIBRARIES[] = {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                                              "/usr/lib/faketime/libfaketimeMT.so.1"};
constexpr double ON_TIME_MS = 50;

std::string faketime_library() {
    for (const char* path : FAKETIME_LIBRARIES) {
        if (file_exists(path)) return path;
    }
    return "";
}

// A UDP socket bound to address:port inside the named namespace, made by this thread, which
// then goes back to its own namespace. -1 when it cannot be made.
int udp_socket_in(const std::string& namespace_name, const std::string& address, int port) {
    const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/run/netns/" + namespace_name).c_str(), O_RDONLY | O_CLOEXEC);
    int sock = -1;
    if (own >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0) {
        sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (sock >= 0 && bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            close(sock);
            sock = -1;
        }
        if (setns(own, CLONE_NEWNET) != 0) std::abort();   // the test cannot go on in the wrong namespace
    }
    if (own >= 0) close(own);
    if (target >= 0) close(target);
    return sock;
}

struct Arrival {
    double at_ms;         // Unix milliseconds, on the real clock
    std::string frame;
};

// The board: acknowledges every frame and notes when it came.
struct TestBoard {
    int sock = -1;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::vector<Arrival> arrivals;

    void run() {
        while (!stopping) {
            pollfd readable = {sock, POLLIN, 0};
            if (poll(&readable, 1, 20) <= 0) continue;
            char datagram[1024];
            sockaddr_in from = {};
            socklen_t length = sizeof from;
            const ssize_t count = recvfrom(sock, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
            const double now = std::chrono::duration<double, std::milli>(SystemClock::now().time_since_epoch()).count();
            if (count != 1 + FRAME_BYTES || datagram[0] != 2) continue;
            const char ack[2] = {3, 2};
            sendto(sock, ack, sizeof ack, 0, reinterpret_cast<const sockaddr*>(&from), length);
            std::lock_guard<std::mutex> hold(lock);
            arrivals.push_back({now, std::string(datagram + 1, FRAME_BYTES)});
        }
    }
};

std::string utc_text(long long seconds, const char* format) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm parts;
    gmtime_r(&moment, &parts);
    char text[64];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

TEST_F(PaneldLink, TheClockChangesWithin50msOfTheMinute) {
    const std::string faketime = faketime_library();
    if (faketime.empty()) GTEST_SKIP() << "libfaketime is missing: apt-get install faketime";
    TestBoard board;
    board.sock = udp_socket_in(network.far_name, BOARD_ADDRESS, BOARD_PORT);
    ASSERT_GE(board.sock, 0);
    std::thread board_thread([&board] { board.run(); });

    // paneld's clock runs ahead of the real one by offset seconds, so that its minute turns at
    // the real second turn, a few seconds from now.
    const long long now = std::chrono::floor<std::chrono::seconds>(SystemClock::now().time_since_epoch()).count();
    const long long turn = now + 3;
    const long long offset = (60 - turn % 60) % 60;
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::vector<std::string> environment = {
        "LD_PRELOAD=" + faketime, "FAKETIME=+" + std::to_string(offset), "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=UTC",
        // The sanitizers' runtime need not be the first library where libfaketime comes before it.
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
    BackgroundProgram paneld = start_program(paneld_argv({}, environment), outside_options());
    ASSERT_TRUE(wait_for_output(paneld, PANELD_READY, WAIT_MS, STANDARD_ERROR)) << paneld.err;
    call("PUT", "/api/apps/time", {{"clock", true}}, 201);
    const std::string before = text_frame(utc_text(turn + offset - 60, "%H:%M"), {"-f", "DejaVu Sans:bold:pixelsize=22"});
    const std::string after = text_frame(utc_text(turn + offset, "%H:%M"), {"-f", "DejaVu Sans:bold:pixelsize=22"});
    ASSERT_NE(before, after);
    std::this_thread::sleep_until(SystemClock::time_point(std::chrono::seconds(turn + 1)));
    board.stopping = true;
    board_thread.join();
    close(board.sock);
    stop_program(paneld, SIGTERM);

    const double turn_ms = static_cast<double>(turn) * 1000;
    bool before_shown = false;
    double changed_ms = -1;
    for (const Arrival& arrival : board.arrivals) {
        if (arrival.frame == before) {
            EXPECT_LT(arrival.at_ms, turn_ms) << "the minute before came after the turn";
            before_shown = true;
        }
        if (arrival.frame == after && changed_ms < 0) changed_ms = arrival.at_ms;
    }
    EXPECT_TRUE(before_shown);
    ASSERT_GE(changed_ms, 0) << "the new minute never came";
    EXPECT_GE(changed_ms, turn_ms);
    EXPECT_LE(changed_ms - turn_ms, ON_TIME_MS);
}

}  // namespace
