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

// The board stamps a frame when it gets to read it, so a gap between two arrivals can look
// shorter than the gap between the sends when the first one was read late. Measured on
// the shared build machine, gaps against the delays asked for: from 1.9 ms short to 4.8 ms
// long, most within 0.1 to 0.6 ms long.
// How much shorter than asked a gap may look at the board: twice the worst seen, which
// still tells paced frames (25 ms apart and more here) from unpaced ones (0.1 ms).
constexpr double ARRIVAL_JITTER_MS = 10.0;
// How much longer than asked: a sleep that overslept, a frame read late, a loaded machine.
constexpr double LATE_SEND_MS = 40.0;
