// What the benchmarks that run panelpush and panelsim share: starting a program with its
// standard streams where the benchmark wants them, reading one of them up to a text, and
// the namespaces and the folder of a run, removed at its end.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_network.h"

// Starts argv[0] with argv and the extra environment entries; standard input from the file
// input (/dev/null when empty), standard output and error to the descriptors given, or to
// /dev/null for -1.
inline pid_t spawn_program(const std::vector<std::string>& argv, const std::string& input, int out_fd, int err_fd,
                           const std::vector<std::string>& environment) {
    pid_t child = fork();
    if (child == 0) {
        int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        int null = open("/dev/null", O_RDWR);
        dup2(in, STDIN_FILENO);
        dup2(out_fd >= 0 ? out_fd : null, STDOUT_FILENO);
        dup2(err_fd >= 0 ? err_fd : null, STDERR_FILENO);
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return child;
}

// Reads from fd until text has come or the stream ends; gives everything read.
inline std::string read_until(int fd, const std::string& text) {
    std::string got;
    char buffer[4096];
    while (got.find(text) == std::string::npos) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) break;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
}

// Moves the calling process (a child of the benchmark) into the named network namespace;
// ends it with status 90 when it cannot.
inline void join_namespace(const std::string& name) {
    int space = open(("/run/netns/" + name).c_str(), O_RDONLY);
    if (space < 0 || setns(space, CLONE_NEWNET) != 0) _exit(90);
    close(space);
}

inline sockaddr_in socket_address(const char* address, int port) {
    sockaddr_in result = {};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

// A UDP socket bound to port of address; ends the calling child with status 91 when it
// cannot be had.
inline int bound_socket(const char* address, int port) {
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in local = socket_address(address, port);
    if (handle < 0 || bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) _exit(91);
    return handle;
}

// The addresses of the two ends of a run's link: panelpush's and the board's.
inline constexpr char NEAR_ADDRESS[] = "198.18.0.1";
inline constexpr char BOARD_ADDRESS[] = "198.18.0.2";

// The pair of network namespaces and the temporary folder of a run, removed with it.
struct Cleanup {
    VethNamespaces network;
    std::string folder;
    ~Cleanup() {
        remove_veth_namespaces(network);
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

// Makes the run's namespaces, panelpush's end and the board's; "" or what failed.
inline std::string make_bench_network(Cleanup& cleanup) {
    std::string problem = make_veth_namespaces(cleanup.network, NEAR_ADDRESS, BOARD_ADDRESS);
    return problem.empty() ? problem : problem + " (the benchmark needs root and iproute2)";
}

// How many frames a run sends and how many interleaved rounds a benchmark runs.
struct BenchSettings {
    long frames;
    int rounds;
};

// --frames N and --rounds R over the defaults; a mistake ends the program with status 1.
inline BenchSettings parse_bench_settings(int argc, char** argv, BenchSettings settings, const char* program) {
    const char* mistake = nullptr;
    for (int i = 1; i < argc && mistake == nullptr; i += 2) {
        if (i + 1 == argc) mistake = "every option needs a value (--frames N, --rounds R)";
        else if (std::strcmp(argv[i], "--frames") == 0) settings.frames = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0) settings.rounds = std::atoi(argv[i + 1]);
        else mistake = "unknown option (--frames N, --rounds R)";
    }
    if (mistake == nullptr && (settings.frames < 100 || settings.rounds < 1)) {
        mistake = "--frames must be at least 100, --rounds at least 1";
    }
    if (mistake != nullptr) {
        std::fprintf(stderr, "%s: %s\n", program, mistake);
        std::exit(1);
    }
    return settings;
}

// The frames per second between panelsim's first and last frame, from its summary line
// ("...; 123.456 ms from first to last frame"); 0 when the line is not there.
inline double summary_rate(const std::string& said, long frames) {
    const char* span = std::strrchr(said.c_str(), ';');
    double span_ms = 0;
    if (span == nullptr || std::sscanf(span, "; %lf ms", &span_ms) != 1 || span_ms <= 0) return 0;
    return static_cast<double>(frames - 1) / (span_ms / 1000.0);
}
