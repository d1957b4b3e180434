// paneld against panelsim between two network namespaces:
//  1. a text notification's POST (?wait=shown) to its first acknowledged frame, p50 and p99
//     over N requests, split into drawing and the link, beside a bare API request
//     (GET /api/stats) of the same connection in the same run;
//  2. a burst of notifications at 200 a second: every one is shown or refused with 503, and
//     paneld's resident memory stays within a fixed bound;
//  3. a scrolling text app as fast as the board acknowledges, against panelpush -s with the
//     same text on the same link, in interleaved rounds;
//  4. the pace of that scroll with a crowd on the API (200 idle keep-alive clients and 100
//     clients sending their heads a byte at a time) against a second paneld that scrolls beside
//     it in the same windows with none.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_programs.h"
#include "bench/http_crowd.h"
#include "tests/support/test_network.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int API_PORT = 4712;
constexpr char SCROLL_TEXT[] = "The quick brown fox jumps over the lazy dog";

struct Settings {
    long requests = 1000;
    long burst_seconds = 60;
    long burst_rate = 200;
    double burst_duration = 0;   // seconds each notification of the burst stays
    long scroll_frames = 5000;
    int rounds = 3;
    double crowd_seconds = 3;    // each window of the crowd's measure
    int crowd_rounds = 8;
    std::string only;            // "latency", "burst", "scroll" or "crowd"; "" for all four
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "paneld_bench: %s\n", what.c_str());
    std::exit(1);
}

Settings parse_settings(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const long value = std::atol(argv[i + 1]);
        if (std::strcmp(argv[i], "--requests") == 0) settings.requests = value;
        else if (std::strcmp(argv[i], "--burst-seconds") == 0) settings.burst_seconds = value;
        else if (std::strcmp(argv[i], "--scroll-frames") == 0) settings.scroll_frames = value;
        else if (std::strcmp(argv[i], "--rounds") == 0) settings.rounds = static_cast<int>(value);
        else if (std::strcmp(argv[i], "--burst-duration") == 0) settings.burst_duration = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--crowd-seconds") == 0) settings.crowd_seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--crowd-rounds") == 0) settings.crowd_rounds = static_cast<int>(value);
        else if (std::strcmp(argv[i], "--only") == 0) settings.only = argv[i + 1];
        else fail("unknown option (--requests N, --burst-seconds S, --burst-duration D, --scroll-frames F, --rounds R, "
                  "--crowd-seconds W, --crowd-rounds C, --only latency|burst|scroll|crowd)");
    }
    if (argc % 2 == 0) fail("every option needs a value");
    if (settings.requests < 100 || settings.burst_seconds < 1 || settings.scroll_frames < 100 || settings.rounds < 1 ||
        settings.crowd_seconds < 0.5 || settings.crowd_seconds > 8 || settings.crowd_rounds < 1) {
        // A window ends before the room ends the slow clients, 10 s after their first byte.
        fail("--requests at least 100, --burst-seconds 1, --scroll-frames 100, --rounds 1, --crowd-seconds 0.5 to 8, "
             "--crowd-rounds 1");
    }
    return settings;
}

// --- Programs ---

struct Program {
    pid_t pid = -1;
    int err_fd = -1;   // the read end of its standard error
};

Program start(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) fail("pipe");
    Program program;
    program.pid = spawn_program(argv, "", -1, pipe_fds[1], {});
    close(pipe_fds[1]);
    program.err_fd = pipe_fds[0];
    return program;
}

std::string finish(Program& program, int signal_number) {
    if (signal_number != 0) kill(program.pid, signal_number);
    std::string said = read_until(program.err_fd, "\x04never");
    waitpid(program.pid, nullptr, 0);
    close(program.err_fd);
    program.pid = -1;
    return said;
}

std::vector<std::string> in_space(const std::string& space, std::vector<std::string> argv) {
    return in_namespace(space, argv);
}

// --- The API, over one kept-alive connection from the near namespace ---

void join_namespace(const std::string& name) {
    const int space = open(("/run/netns/" + name).c_str(), O_RDONLY);
    if (space < 0 || setns(space, CLONE_NEWNET) != 0) fail("cannot join namespace " + name);
    close(space);
}

int connect_api() {
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(API_PORT);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            int on = 1;
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return sock;
        }
        close(sock);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fail("cannot reach paneld's API");
}

// A socket to the API of the paneld (already listening) in the named namespace.
int connect_api_in(const std::string& space) {
    const int sock = connect_in_namespace(space, "127.0.0.1", API_PORT);
    if (sock < 0) fail("cannot reach paneld's API in " + space);
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return sock;
}

struct Answer {
    int status = 0;
    std::string body;
};

struct ApiConnection {
    int sock = -1;
    std::string space;     // paneld's namespace; "": the calling thread's
    std::string pending;   // what came after the last answer
    long served = 0;       // requests on this connection: the server ends one after 100

    Answer ask(const std::string& method, const std::string& target, const std::string& body = "") {
        if (sock < 0 || served == 99) {
            if (sock >= 0) close(sock);
            sock = space.empty() ? connect_api() : connect_api_in(space);
            pending.clear();
            served = 0;
        }
        ++served;
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4712\r\n";
        if (!body.empty() || method != "GET") {
            request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        }
        request += "\r\n" + body;
        if (send(sock, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) fail("send");
        Answer answer;
        std::size_t head_end;
        while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) receive();
        answer.status = std::atoi(pending.c_str() + 9);
        const std::size_t length_at = pending.find("Content-Length: ");
        const std::size_t length = length_at < head_end ? std::strtoul(pending.c_str() + length_at + 16, nullptr, 10) : 0;
        while (pending.size() < head_end + 4 + length) receive();
        answer.body = pending.substr(head_end + 4, length);
        pending.erase(0, head_end + 4 + length);
        if (answer.status >= 400) {   // the server ends the connection after an error
            close(sock);
            sock = -1;
        }
        return answer;
    }

    void receive() {
        char buffer[65536];
        const ssize_t count = recv(sock, buffer, sizeof buffer, 0);
        if (count <= 0) fail("paneld closed the connection");
        pending.append(buffer, static_cast<std::size_t>(count));
    }
};

// A number of a flat JSON answer ("name": value).
double json_number(const std::string& body, const char* name) {
    const std::string key = std::string("\"") + name + "\":";
    const std::size_t at = body.find(key);
    return at == std::string::npos ? -1 : std::atof(body.c_str() + at + key.size());
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

void print_row(const char* what, const std::vector<double>& values) {
    std::printf("  %-36s p50 %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", what, percentile(values, 0.5),
                percentile(values, 0.99), percentile(values, 1.0));
}

// --- The measurements ---

struct Board {
    Program sim;
    Program paneld;
};

Board start_paneld_and_board(const Cleanup& cleanup, const std::vector<std::string>& sim_options) {
    Board board;
    std::vector<std::string> sim = {PANELSIM_PATH, "--no-draw", "--timeout=900"};
    sim.insert(sim.end(), sim_options.begin(), sim_options.end());
    sim.push_back(BOARD_ADDRESS);
    board.sim = start(in_space(cleanup.network.far_name, sim));
    if (read_until(board.sim.err_fd, "listening on").find("listening on") == std::string::npos) fail("panelsim did not start");
    board.paneld = start(in_space(cleanup.network.near_name, {PANELD_PATH, BOARD_ADDRESS}));
    if (read_until(board.paneld.err_fd, "showing on").find("showing on") == std::string::npos) fail("paneld did not start");
    return board;
}

void measure_latency(const Cleanup& cleanup, const Settings& settings) {
    Board board = start_paneld_and_board(cleanup, {});
    ApiConnection api;
    std::vector<double> posted, shown, drawing, link, bare;
    for (long i = -50; i < settings.requests; ++i) {
        const Clock::time_point start = Clock::now();
        const Answer answer = api.ask("POST", "/api/notify?wait=shown",
                                      "{\"text\": \"No. " + std::to_string(i) + "\", \"duration\": 0}");
        const double took = milliseconds_since(start);
        if (answer.status != 200) fail("a notification was not shown: " + std::to_string(answer.status) + " " + answer.body);
        const Clock::time_point bare_start = Clock::now();
        if (api.ask("GET", "/api/stats").status != 200) fail("GET /api/stats failed");
        const double bare_took = milliseconds_since(bare_start);
        if (i < 0) continue;   // the warm-up
        posted.push_back(took);
        bare.push_back(bare_took);
        shown.push_back(json_number(answer.body, "shown_after_ms"));
        drawing.push_back(json_number(answer.body, "drawing_ms"));
        link.push_back(json_number(answer.body, "link_ms"));
    }
    std::printf("1. A text notification's POST to its first acknowledged frame, %ld requests:\n", settings.requests);
    print_row("POST ?wait=shown to its answer", posted);
    print_row("  paneld: request to the ACK", shown);
    print_row("    of which drawing the text", drawing);
    print_row("    of which the link (send to ACK)", link);
    print_row("baseline: GET /api/stats", bare);
    std::printf("  p99 of POST to answer: %.3f ms (target at most 50 ms)\n\n", percentile(posted, 0.99));
    finish(board.paneld, SIGTERM);
    finish(board.sim, SIGTERM);
}

long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// paneld execs in place of ip netns exec, which started it: its pid is paneld's.
void measure_burst(const Cleanup& cleanup, const Settings& settings) {
    Board board = start_paneld_and_board(cleanup, {});
    ApiConnection api;
    const long total = settings.burst_seconds * settings.burst_rate;
    const auto interval = std::chrono::microseconds(1000000 / settings.burst_rate);
    long accepted = 0, refused = 0, other = 0;
    std::vector<long> memory;   // one sample a second
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < total; ++i) {
        std::this_thread::sleep_until(start + i * interval);
        const Answer answer = api.ask("POST", "/api/notify", "{\"text\": \"Burst " + std::to_string(i) +
                                                             "\", \"duration\": " + std::to_string(settings.burst_duration) + "}");
        if (answer.status == 202) ++accepted;
        else if (answer.status == 503) ++refused;
        else ++other;
        if (i % settings.burst_rate == 0) memory.push_back(resident_kb(board.paneld.pid));
    }
    const double seconds = milliseconds_since(start) / 1000;
    // Until the queue is empty.
    std::string stats;
    for (int wait = 0; wait < 1000; ++wait) {
        stats = api.ask("GET", "/api/stats").body;
        if (stats.find("\"kind\":\"nothing\"") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const long shown = static_cast<long>(json_number(stats, "shown"));
    const long counted = static_cast<long>(json_number(stats, "accepted"));
    std::printf("2. A burst of %ld notifications a second, each shown %.2f s, for %.1f s (%ld sent):\n",
                settings.burst_rate, settings.burst_duration, seconds, total);
    std::printf("  202 accepted %ld, 503 refused %ld, other %ld; paneld counts %ld accepted, %ld shown: %s\n", accepted,
                refused, other, counted, shown, shown == accepted && other == 0 ? "every one shown or refused" : "NOT ALL SHOWN");
    const long first = memory.size() > 2 ? memory[2] : memory.front();
    const long peak = *std::max_element(memory.begin(), memory.end());
    std::printf("  paneld's resident memory: %ld kB after 2 s, %ld kB at the end, peak %ld kB (growth %+ld kB)\n", first,
                memory.back(), peak, memory.back() - first);
    std::printf("  every 10 s:");
    for (std::size_t i = 0; i < memory.size(); i += 10) std::printf(" %ld", memory[i]);
    std::printf(" kB\n\n");
    finish(board.paneld, SIGTERM);
    finish(board.sim, SIGTERM);
}

double scroll_with_panelpush(const Cleanup& cleanup, long frames) {
    Program sim = start(in_space(cleanup.network.far_name, {PANELSIM_PATH, "--no-draw", "--timeout=300",
                                                            "--frames=" + std::to_string(frames), BOARD_ADDRESS}));
    read_until(sim.err_fd, "listening on");
    Program push = start(in_space(cleanup.network.near_name, {PANELPUSH_PATH, "-s", "-t", SCROLL_TEXT, BOARD_ADDRESS}));
    const std::string said = finish(sim, 0);
    finish(push, SIGINT);
    return summary_rate(said, frames);
}

double scroll_with_paneld(const Cleanup& cleanup, long frames) {
    Board board = start_paneld_and_board(cleanup, {"--frames=" + std::to_string(frames)});
    ApiConnection api;
    const Answer put = api.ask("PUT", "/api/apps/scroll", std::string("{\"text\": \"") + SCROLL_TEXT + "\", \"scroll\": true, \"pace\": 0}");
    if (put.status != 201) fail("the scrolling app was refused: " + put.body);
    const std::string said = finish(board.sim, 0);
    finish(board.paneld, SIGTERM);
    return summary_rate(said, frames);
}

void measure_scroll(const Cleanup& cleanup, const Settings& settings) {
    std::printf("3. A scrolling text as fast as the board acknowledges, %ld frames a run:\n", settings.scroll_frames);
    std::vector<double> ratios;
    for (int round = 1; round <= settings.rounds; ++round) {
        const double push = scroll_with_panelpush(cleanup, settings.scroll_frames);
        const double daemon = scroll_with_paneld(cleanup, settings.scroll_frames);
        ratios.push_back(daemon / push);
        std::printf("  round %d: panelpush -s %8.0f frames/s, paneld app %8.0f frames/s, ratio %.3f\n", round, push,
                    daemon, daemon / push);
    }
    std::printf("  median ratio paneld / panelpush -s: %.3f\n", percentile(ratios, 0.5));
}

// The crowd on paneld's API: idle clients after one read of the figures, slow ones in a header.
CrowdPlace api_crowd(const std::string& space) {
    return {space, "127.0.0.1", API_PORT, "GET /api/stats HTTP/1.1\r\nHost: 127.0.0.1:4712\r\n\r\n", "HTTP/1.1 200",
            "GET /api/stats HTTP/1.1\r\nHost: 127.0.0.1:4712\r\nX-Slow: "};
}

// --- Two signs scrolling side by side, one of them crowded ---

struct Sign {
    std::string space;   // paneld's namespace
    Board board;
    ApiConnection api;   // its socket made in space
    long frames = 0;     // frames_acknowledged at the window's start
    Clock::time_point since;
};

void start_sign(Sign& sign, const Cleanup& network) {
    sign.space = network.network.near_name;
    sign.board = start_paneld_and_board(network, {});
    sign.api.space = sign.space;
    const Answer put = sign.api.ask("PUT", "/api/apps/scroll", std::string("{\"text\": \"") + SCROLL_TEXT +
                                                                   "\", \"scroll\": true, \"pace\": 0}");
    if (put.status != 201) fail("the scrolling app was refused: " + put.body);
}

void begin_window(Sign& sign) {
    sign.frames = static_cast<long>(json_number(sign.api.ask("GET", "/api/stats").body, "frames_acknowledged"));
    sign.since = Clock::now();
}

// Frames paneld counts as acknowledged per second since the window began.
double end_window(Sign& sign) {
    const long frames = static_cast<long>(json_number(sign.api.ask("GET", "/api/stats").body, "frames_acknowledged"));
    return static_cast<double>(frames - sign.frames) / (milliseconds_since(sign.since) / 1000);
}

// Both signs' paces over the same window, the crowd (if any) on one of them.
void both_paces(Sign* signs, double seconds, double* paces) {
    for (int i = 0; i < 2; ++i) begin_window(signs[i]);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (int i = 0; i < 2; ++i) paces[i] = end_window(signs[i]);
}

// Two pacers measured in the same windows share whatever else the machine does, which moves
// a lone run's pace by a factor of three here: so two paneld scroll side by side, each to a
// board of its own, and the crowd falls on one of them, the other in turn.
void measure_crowd(const Cleanup& cleanup, const Settings& settings) {
    Cleanup second;
    const std::string problem = make_bench_network(second);
    if (!problem.empty()) fail(problem);
    Sign signs[2];
    start_sign(signs[0], cleanup);
    start_sign(signs[1], second);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("4. The scroll's pace (pace 0) with %d idle keep-alive clients and %d sending their heads a byte a "
                "second, against a second paneld scrolling beside it with none, %d rounds of %.1f s windows:\n",
                CROWD_IDLE_CLIENTS, CROWD_SLOW_CLIENTS, settings.crowd_rounds, settings.crowd_seconds);
    std::vector<double> bare, crowded;
    for (int round = 1; round <= settings.crowd_rounds; ++round) {
        double paces[2];
        both_paces(signs, settings.crowd_seconds, paces);
        bare.push_back(paces[1] / paces[0]);
        const int target = round % 2;
        Crowd crowd;
        const std::string problem = gather_crowd(crowd, api_crowd(signs[target].space));
        if (!problem.empty()) fail(problem);
        double crowded_paces[2];
        both_paces(signs, settings.crowd_seconds, crowded_paces);
        disperse_crowd(crowd);
        const double ratio = crowded_paces[target] / crowded_paces[1 - target];
        crowded.push_back(ratio);
        std::printf("  round %d: no crowd: %6.0f and %6.0f frames/s; crowd on paneld %d: %6.0f against %6.0f frames/s, "
                    "ratio %.3f\n",
                    round, paces[0], paces[1], target + 1, crowded_paces[target], crowded_paces[1 - target], ratio);
    }
    std::printf("  median ratio crowded / beside it: %.3f (target at least 0.9; %.3f to %.3f)\n",
                percentile(crowded, 0.5), percentile(crowded, 0.0), percentile(crowded, 1.0));
    std::printf("  the same two with no crowd, paneld 2 / paneld 1: median %.3f (%.3f to %.3f)\n", percentile(bare, 0.5),
                percentile(bare, 0.0), percentile(bare, 1.0));
    for (Sign& sign : signs) {
        finish(sign.board.paneld, SIGTERM);
        finish(sign.board.sim, SIGTERM);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = parse_settings(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    Cleanup cleanup;
    const std::string problem = make_bench_network(cleanup);
    if (!problem.empty()) fail(problem);
    // The API is reached from paneld's namespace; the programs start through ip netns exec.
    join_namespace(cleanup.network.near_name);
    if (settings.only.empty() || settings.only == "latency") measure_latency(cleanup, settings);
    if (settings.only.empty() || settings.only == "burst") measure_burst(cleanup, settings);
    if (settings.only.empty() || settings.only == "scroll") measure_scroll(cleanup, settings);
    if (settings.only.empty() || settings.only == "crowd") measure_crowd(cleanup, settings);
    return 0;
}
