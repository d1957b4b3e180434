// When the frames reached the board: the stamped log lines of panelsim --log --stamp.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// The arrival times, in milliseconds, of every FRAME in the log, in order.
inline std::vector<double> frame_arrivals(const std::string& log) {
    std::vector<double> times;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        double at = 0;
        if (line.find(" kind=frame ") == std::string::npos) continue;
        if (std::sscanf(line.c_str(), "%lf recv ", &at) == 1) times.push_back(at);
    }
    return times;
}

// The gaps between consecutive arrivals.
inline std::vector<double> gaps_between(const std::vector<double>& times) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    return gaps;
}

// How far apart two frames sent at least MS apart may arrive at the board: the first one
// may spend up to this much longer on the way than the second.
constexpr double ARRIVAL_JITTER_MS = 2.0;
// How much later than asked a paced frame may go out: a sleep that overslept, a busy
// machine. Measured on the shared build machine: 0.1 to 0.6 ms late, 4 ms at worst under
// the sanitizers; the bound leaves room for a loaded CI machine.
constexpr double LATE_SEND_MS = 40.0;
