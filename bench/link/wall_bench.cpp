// A wall of K = 1, 2, 4 and 8 boards: how many steps a second an unpaced panelpush -s
// makes, and how far apart the first and the last ACK of a step are, against panelsim
// boards in namespaces of their own on one bridge.
//   at once: boards that acknowledge at once; the baseline is a minimal lockstep sender of
//            the bench's own on the same boards in the same run (one send to each board,
//            then the ACKs): the kernel's cost of each datagram bounds both.
//   1 ms:    boards that acknowledge 1 ms after each frame, as hardware does; K boards
//            should cost no more than one, which only sends in parallel reach.
// Then, against one board that acknowledges 1.5 s after each frame (so that each frame is
// sent twice and the second ACK comes late) and one that acknowledges after 1 ms: how often
// the next step goes out before the board has acknowledged the step before, for one board
// (which takes every ACK as it comes) and for a wall of one (-g 1x1), which waits for late ACKs.
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_programs.h"
#include "tests/support/test_network.h"

namespace {

constexpr char WALL_PREFIX[] = "198.18.1";
constexpr int FRAME_MESSAGE_BYTES = 641;
constexpr int ACK_BYTES = 2;
constexpr int WALL_SIZES[] = {1, 2, 4, 8};
constexpr double TARGET_RATIO = 0.90;
constexpr double TARGET_MEDIAN_SPREAD_MS = 2.0;
constexpr long ONE_MS_STEPS = 2000;      // per run of the 1 ms boards
constexpr long SPREAD_STEPS = 5000;      // per logged run, at once
constexpr int LATE_SECONDS = 20;         // of each run against one late board

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "wall_bench: %s\n", what.c_str());
    std::exit(1);
}

// The namespaces of every wall size in turn, and the run's folder.
struct WallCleanup {
    WallNamespaces wall;
    std::string folder;
    ~WallCleanup() {
        remove_wall_namespaces(wall);
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

// At once, each program of a run has a CPU of its own, the same in every run: the sender
// the first that the benchmark may use, board i the one after. Left to the scheduler, a
// board and its sender land on one CPU in some runs and not in others, and the rates
// scatter twofold. Boards that answer after 1 ms are left to the scheduler, which wakes
// each on a CPU that is free, as a machine of its own would.
std::vector<int> usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// The CPU of the sender (-1) or of board i.
int cpu_of(int program) {
    static const std::vector<int> cpus = usable_cpus();
    if (cpus.empty()) return -1;
    return cpus[static_cast<std::size_t>(program + 1) % cpus.size()];
}

// argv run on the CPU of program, through taskset, when pin; else argv.
std::vector<std::string> pinned(bool pin, int program, const std::vector<std::string>& argv) {
    const int cpu = cpu_of(program);
    if (!pin || cpu < 0) return argv;
    std::vector<std::string> result = {"/usr/bin/taskset", "-c", std::to_string(cpu)};
    result.insert(result.end(), argv.begin(), argv.end());
    return result;
}

std::string board_list(const WallNamespaces& wall) {
    std::string list;
    for (const std::string& address : wall.board_addresses) list += (list.empty() ? "" : ",") + address;
    return list;
}

// The boards of one run: panelsim on each, taking frames frames (0: until stopped),
// answering as ack says; with a log folder, each logs with the monotonic clock to
// LOG/boardN.
struct Boards {
    std::vector<pid_t> pids;
    std::vector<int> err_fds;
};

// Boards that answer at once are pinned to their CPUs.
bool pinned_for(const std::string& ack) { return ack == "now"; }

Boards start_boards(const WallNamespaces& wall, long frames, const std::string& ack, const std::string& log_folder,
                    const std::vector<std::string>& extra = {}) {
    Boards boards;
    for (std::size_t i = 0; i < wall.board_names.size(); ++i) {
        std::vector<std::string> argv = {PANELSIM_PATH, "--ack=" + ack, "--quiet", "--timeout=600"};
        if (frames > 0) argv.push_back("--frames=" + std::to_string(frames));
        if (!log_folder.empty()) argv.insert(argv.end(), {"--log", "--stamp=clock"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(wall.board_addresses[i]);
        int err[2];
        if (pipe(err) != 0) fail("pipe");
        int out = -1;
        if (!log_folder.empty()) {
            out = open((log_folder + "/board" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        const std::vector<std::string> board = in_namespace(wall.board_names[i], argv);
        boards.pids.push_back(spawn_program(pinned(pinned_for(ack), static_cast<int>(i), board), "", out, err[1], {}));
        if (out >= 0) close(out);
        close(err[1]);
        const std::string said = read_until(err[0], "listening on");
        if (said.find("listening on") == std::string::npos) fail("panelsim did not start: " + said);
        boards.err_fds.push_back(err[0]);
    }
    return boards;
}

// Waits for every board to take its frames; the steps per second that the slowest of them
// saw from its first frame to its last.
double finish_boards(Boards& boards, long frames) {
    double rate = 0;
    for (std::size_t i = 0; i < boards.pids.size(); ++i) {
        const std::string said = read_until(boards.err_fds[i], "from first to last frame\n");
        close(boards.err_fds[i]);
        int status = 0;
        waitpid(boards.pids[i], &status, 0);
        const double board_rate = summary_rate(said, frames);
        if (board_rate <= 0) fail("no timing from panelsim: " + said);
        rate = i == 0 ? board_rate : std::min(rate, board_rate);
    }
    return rate;
}

// The bench's own sender: steps of one send to each board, then every board's ACK.
[[noreturn]] void lockstep_sender(const WallNamespaces& wall, long steps) {
    join_namespace(wall.near_name);
    if (cpu_of(-1) >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu_of(-1), &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    const int handle = bound_socket(wall.near_address.c_str(), 4711);
    std::vector<sockaddr_in> boards;
    for (const std::string& address : wall.board_addresses) boards.push_back(socket_address(address.c_str(), 4711));
    unsigned char message[FRAME_MESSAGE_BYTES] = {2};
    unsigned char reply[256];
    for (long step = 0; step < steps; ++step) {
        for (const sockaddr_in& board : boards) {
            sendto(handle, message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&board), sizeof board);
        }
        for (std::size_t acks = 0; acks < boards.size();) {
            if (recv(handle, reply, sizeof reply, 0) == ACK_BYTES) ++acks;
        }
    }
    _exit(0);
}

double lockstep_rate(const WallNamespaces& wall, long steps) {
    Boards boards = start_boards(wall, steps, "now", "");
    const pid_t sender = fork();
    if (sender == 0) lockstep_sender(wall, steps);
    const double rate = finish_boards(boards, steps);
    int status = 0;
    waitpid(sender, &status, 0);
    return rate;
}

// panelpush -s on a canvas picture of the wall, until the boards have their frames.
double panelpush_rate(const WallNamespaces& wall, const std::string& picture, long steps, const std::string& ack,
                      const std::string& log_folder = "", const std::vector<std::string>& options = {}) {
    Boards boards = start_boards(wall, steps, ack, log_folder);
    std::vector<std::string> argv = {PANELPUSH_PATH, "-s"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {picture, board_list(wall)});
    const pid_t pusher = spawn_program(pinned(pinned_for(ack), -1, in_namespace(wall.near_name, argv)), "", -1, -1, {});
    const double rate = finish_boards(boards, steps);
    kill(pusher, SIGINT);
    int status = 0;
    waitpid(pusher, &status, 0);
    return rate;
}

// The ACK times by frame number of one board's log (--log --stamp=clock).
std::map<long, double> ack_times(const std::string& path) {
    std::map<long, double> times;
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);) {
        double at = 0;
        const std::size_t frame = line.find(" kind=ack frame=");
        if (frame == std::string::npos || std::sscanf(line.c_str(), "%lf send ", &at) != 1) continue;
        times[std::atol(line.c_str() + frame + 16)] = at;
    }
    return times;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(share * static_cast<double>(values.size()));
    const std::size_t at = std::min(values.size() - 1, rank);
    return values[at];
}

struct Spread {
    double median_ms, p99_ms;
};

// How far apart the boards' ACKs of each step are: every board takes each step's frame
// once, so frame n is step n on every board.
Spread ack_spread(const WallNamespaces& wall, const std::string& picture, long steps, const std::string& ack,
                  const std::string& folder) {
    panelpush_rate(wall, picture, steps, ack, folder);
    std::vector<std::map<long, double>> logs;
    for (std::size_t i = 0; i < wall.board_names.size(); ++i) {
        logs.push_back(ack_times(folder + "/board" + std::to_string(i)));
    }
    std::vector<double> spreads;
    for (long step = 1; step <= steps; ++step) {
        double first = 1e300, last = -1e300;
        for (const std::map<long, double>& log : logs) {
            const auto found = log.find(step);
            if (found == log.end()) fail("no ACK of frame " + std::to_string(step));
            first = std::min(first, found->second);
            last = std::max(last, found->second);
        }
        spreads.push_back(last - first);
    }
    return {percentile(spreads, 0.5), percentile(spreads, 0.99)};
}

// A picture as wide as the canvas of count boards in a row, 32 rows: stripes of all four
// codes that differ in every window.
std::string canvas_picture(const std::string& folder, int count) {
    const int width = count * 80;
    std::string bytes;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < width; ++x) {
            const int code = static_cast<int>((static_cast<long>(x) * x / 13 + y) % 4);
            bytes.push_back(static_cast<char>(code & 1 ? 255 : 0));
            bytes.push_back(static_cast<char>(code & 2 ? 255 : 0));
            bytes.push_back(0);
        }
    }
    const std::string path = folder + "/wall" + std::to_string(count) + ".rgb";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The best of the rounds: on a shared machine the other load only ever slows a run down.
double best(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// Late ACKs: one board answering after delay for LATE_SECONDS; the steps the board saw, and
// how many of them went out before the board had acknowledged the step before (from its
// log and its saved frames: a frame unlike the one before begins a step).
struct LateResult {
    long steps;
    long early;
    double steps_per_second;
};

LateResult late_acks(WallNamespaces& wall, const std::string& folder, const std::string& ack,
                     const std::vector<std::string>& options) {
    const std::string saves = folder + "/saved";
    std::filesystem::remove_all(saves);
    std::filesystem::create_directories(saves);
    const std::string picture = canvas_picture(folder, 1);
    Boards boards = start_boards(wall, 0, ack, folder, {"--save=" + saves});
    std::vector<std::string> argv = {PANELPUSH_PATH, "-s"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {picture, board_list(wall)});
    const pid_t pusher = spawn_program(in_namespace(wall.near_name, argv), "", -1, -1, {});
    sleep(LATE_SECONDS);
    int status = 0;
    kill(pusher, SIGINT);
    waitpid(pusher, &status, 0);
    kill(boards.pids[0], SIGTERM);
    waitpid(boards.pids[0], &status, 0);
    close(boards.err_fds[0]);
    std::vector<double> arrivals, acks;
    std::ifstream log(folder + "/board0");
    for (std::string line; std::getline(log, line);) {
        double at = 0;
        if (std::sscanf(line.c_str(), "%lf", &at) != 1) continue;
        if (line.find(" kind=frame ") != std::string::npos) arrivals.push_back(at);
        if (line.find(" kind=ack ") != std::string::npos) acks.push_back(at);   // in the order of the frames
    }
    std::vector<long> steps;
    std::string previous;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame-%06zu.bin", i + 1);
        std::ifstream file(saves + name, std::ios::binary);
        const std::string frame((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        steps.push_back(steps.empty() ? 0 : steps.back() + (frame != previous ? 1 : 0));
        previous = frame;
    }
    LateResult result = {steps.empty() ? 0 : steps.back() + 1, 0, 0};
    // The first ACK the board sent for a frame of each step; the ACKs come in the frames' order.
    std::vector<double> first_ack(static_cast<std::size_t>(result.steps), 1e300);
    for (std::size_t j = 0; j < steps.size() && j < acks.size(); ++j) {
        double& first = first_ack[static_cast<std::size_t>(steps[j])];
        first = std::min(first, acks[j]);
    }
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const bool acknowledged = first_ack[static_cast<std::size_t>(steps[i - 1])] < arrivals[i];
        if (steps[i] != steps[i - 1] && !acknowledged) ++result.early;
    }
    if (arrivals.size() > 1) {
        result.steps_per_second = static_cast<double>(result.steps - 1) / ((arrivals.back() - arrivals.front()) / 1000);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchSettings settings = parse_bench_settings(argc, argv, {20000, 5}, "wall_bench");
    static WallCleanup cleanup;
    char folder[] = "/tmp/wall-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) fail("mkdtemp");
    cleanup.folder = folder;

    std::printf("wall benchmark: %ld steps per run at once, %ld with boards answering after 1 ms; best of %d "
                "interleaved rounds\n",
                settings.frames, ONE_MS_STEPS, settings.rounds);
    std::printf("%-6s %12s %12s %7s   %12s %9s   %-22s %-22s\n", "boards", "lockstep/s", "panelpush/s", "ratio",
                "1 ms: steps/s", "vs K=1", "spread at once (median, p99)", "spread 1 ms (median, p99)");
    bool met = true;
    double one_board_delayed = 0;
    for (int count : WALL_SIZES) {
        remove_wall_namespaces(cleanup.wall);
        const std::string problem = make_wall_namespaces(cleanup.wall, count, WALL_PREFIX);
        if (!problem.empty()) fail(problem + " (the benchmark needs root and iproute2)");
        const std::string picture = canvas_picture(cleanup.folder, count);
        std::vector<double> lockstep, pushed, delayed;
        for (int round = 0; round < settings.rounds; ++round) {
            lockstep.push_back(lockstep_rate(cleanup.wall, settings.frames));
            pushed.push_back(panelpush_rate(cleanup.wall, picture, settings.frames, "now"));
            delayed.push_back(panelpush_rate(cleanup.wall, picture, ONE_MS_STEPS, "delay:1"));
        }
        const Spread at_once = ack_spread(cleanup.wall, picture, SPREAD_STEPS, "now", cleanup.folder);
        const Spread one_ms = ack_spread(cleanup.wall, picture, ONE_MS_STEPS, "delay:1", cleanup.folder);
        if (count == 1) one_board_delayed = best(delayed);
        const double ratio = best(pushed) / best(lockstep);
        const double scaling = best(delayed) / one_board_delayed;
        met = met && ratio >= TARGET_RATIO && scaling >= TARGET_RATIO && at_once.median_ms <= TARGET_MEDIAN_SPREAD_MS &&
              one_ms.median_ms <= TARGET_MEDIAN_SPREAD_MS;
        std::printf("%-6d %12.0f %12.0f %7.3f   %12.0f %9.3f   %8.3f ms, %8.3f ms   %8.3f ms, %8.3f ms\n", count,
                    best(lockstep), best(pushed), ratio, best(delayed), scaling, at_once.median_ms, at_once.p99_ms,
                    one_ms.median_ms, one_ms.p99_ms);
        std::fflush(stdout);
    }
    std::printf("target (panelpush at least %.0f %% of lockstep at once, K boards at 1 ms at least %.0f %% of one, "
                "median spread at most %.0f ms): %s\n",
                TARGET_RATIO * 100, TARGET_RATIO * 100, TARGET_MEDIAN_SPREAD_MS, met ? "met" : "MISSED");

    remove_wall_namespaces(cleanup.wall);
    const std::string problem = make_wall_namespaces(cleanup.wall, 1, WALL_PREFIX);
    if (!problem.empty()) fail(problem);
    std::printf("\nlate ACKs: one board, %d s a run; steps sent before the board had acknowledged the step before\n",
                LATE_SECONDS);
    std::printf("%-30s %-34s %7s %8s %8s\n", "board answers", "sender", "steps", "early", "steps/s");
    const struct {
        const char* board;
        const char* ack;
    } boards[] = {{"after 1.5 s (each frame twice)", "delay:1500"}, {"after 1 ms", "delay:1"}};
    const struct {
        const char* what;
        std::vector<std::string> options;
    } senders[] = {{"one board (takes ACKs as they come)", {}}, {"a wall of one, -g 1x1 (waits)", {"-g", "1x1"}}};
    for (const auto& board : boards) {
        for (const auto& sender : senders) {
            const LateResult result = late_acks(cleanup.wall, cleanup.folder, board.ack, sender.options);
            std::printf("%-30s %-34s %7ld %8ld %8.1f\n", board.board, sender.what, result.steps, result.early,
                        result.steps_per_second);
            std::fflush(stdout);
        }
    }
    return met ? 0 : 1;
}
