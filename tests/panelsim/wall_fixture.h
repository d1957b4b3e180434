// A wall of panelsim boards, each in a network namespace of its own, and panelpush in
// another, all joined by a bridge: panelpush at 198.18.1.1, board i at 198.18.1.(i + 2).
// With the canvas's pictures and the frames each board must show of them.
#pragma once

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "tests/panelsim/board_fixture.h"

constexpr char WALL_PREFIX[] = "198.18.1";

// How the boards stand: columns x rows, listed row by row.
struct Shape {
    int columns;
    int rows;
    int boards() const { return columns * rows; }
    int width() const { return columns * FRAME_WIDTH; }
    int height() const { return rows * FRAME_HEIGHT; }
    std::string option() const { return std::to_string(columns) + "x" + std::to_string(rows); }
};

// Red, green and blue bytes of every pixel of a width x height picture, row by row.
inline std::string rgb_picture(const Painter& code_at, int width, int height) {
    std::string bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const PixelCode code = code_at(x, y);
            bytes.push_back(static_cast<char>(code & PIXEL_RED ? 255 : 0));
            bytes.push_back(static_cast<char>(code & PIXEL_GREEN ? 255 : 0));
            bytes.push_back(0);
        }
    }
    return bytes;
}

// Board b's frame of the canvas picture (as wide as the canvas, wrapping) moved left by
// shift, over the canvas background where dark.
inline std::string board_cut(const Painter& canvas, const Shape& shape, int board, int shift,
                             const Painter* background = nullptr) {
    const int left = board % shape.columns * FRAME_WIDTH, top = board / shape.columns * FRAME_HEIGHT;
    const int width = shape.width();
    const Painter cut = [&](int x, int y) { return canvas((left + x + shift) % width, top + y); };
    const Painter under = [&](int x, int y) { return background != nullptr ? (*background)(left + x, top + y) : 0; };
    return expected_frame(cut, FRAME_WIDTH, 0, background != nullptr ? &under : nullptr);
}

// The pixel code at x, y of a 640-byte frame.
inline PixelCode code_of_frame(const std::string& frame, int x, int y) {
    const auto byte = static_cast<unsigned char>(frame[static_cast<std::size_t>(y * FRAME_ROW_BYTES + x / 4)]);
    return static_cast<PixelCode>(byte >> (6 - 2 * (x % 4)) & 3);
}

// What one board's log says, line by line: each frame's arrival and each ACK sent, with
// the time of the monotonic clock (--log --stamp=clock).
struct BoardLog {
    std::vector<double> frame_at;   // arrival of frame n + 1
    std::vector<double> ack_at;     // the ACK of frame n + 1; -1 while none was sent
};

inline BoardLog read_board_log(const std::string& log) {
    BoardLog result;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        double at = 0;
        long frame = 0;
        if (line.find(" kind=frame ") != std::string::npos) {
            if (std::sscanf(line.c_str(), "%lf recv ", &at) == 1) result.frame_at.push_back(at);
        } else if (line.find(" kind=ack ") != std::string::npos) {
            const std::size_t number = line.find(" frame=");
            if (std::sscanf(line.c_str(), "%lf send ", &at) != 1 || number == std::string::npos) continue;
            frame = std::atol(line.c_str() + number + 7);
            if (frame < 1) continue;
            if (result.ack_at.size() < static_cast<std::size_t>(frame)) result.ack_at.resize(frame, -1);
            result.ack_at[static_cast<std::size_t>(frame - 1)] = at;
        }
    }
    result.ack_at.resize(result.frame_at.size(), -1);
    return result;
}

class WallLink : public ::testing::Test {
protected:
    WallNamespaces wall;
    TempDir temp;
    std::deque<TempDir> saves;   // board i's frames, once start_boards has run

    void SetUp() override {
        REQUIRE_NAMESPACES();
        if (ip_tool_path().empty()) GTEST_SKIP() << "ip is missing: apt-get install iproute2";
    }
    // Runs even when the test failed or was skipped half-way.
    void TearDown() override { remove_wall_namespaces(wall); }

    // The namespaces of count boards, in place of those of an earlier call.
    void make_wall(int count) {
        remove_wall_namespaces(wall);
        ASSERT_EQ(make_wall_namespaces(wall, count, WALL_PREFIX), "");
    }

    std::string board_address(int board) const { return wall.board_addresses[static_cast<std::size_t>(board)]; }

    // Every board's address, in order, joined by commas: panelpush's operand.
    std::string board_list() const {
        std::string list;
        for (const std::string& address : wall.board_addresses) list += (list.empty() ? "" : ",") + address;
        return list;
    }

    // panelsim as every board of the wall, each saving its frames in saves[i], with the
    // options and those of its own (options_of, by board; may be shorter); ready once each
    // says it listens. --timeout ends them should a test forget them.
    std::vector<BackgroundProgram> start_boards(const std::vector<std::string>& options,
                                                const std::vector<std::vector<std::string>>& options_of = {}) {
        saves.clear();
        std::vector<BackgroundProgram> boards;
        boards.reserve(wall.board_names.size());
        for (std::size_t i = 0; i < wall.board_names.size(); ++i) {
            saves.emplace_back();
            std::vector<std::string> argv = {PANELSIM_PATH, "--timeout=60", "--no-draw", "--save=" + saves.back().path};
            argv.insert(argv.end(), options.begin(), options.end());
            if (i < options_of.size()) argv.insert(argv.end(), options_of[i].begin(), options_of[i].end());
            argv.push_back(wall.board_addresses[i]);
            boards.push_back(start_program(in_namespace(wall.board_names[i], argv), outside_options()));
            EXPECT_TRUE(wait_for_output(boards.back(), "listening on", WAIT_MS, STANDARD_ERROR)) << boards.back().err;
        }
        return boards;
    }

    // Reads what every board writes, in turn, until text is in the standard output of
    // each: a board whose output is not read would stop when its pipe is full, and hold
    // the wall. True when it came from all of them within timeout_ms.
    static bool wait_for_all(std::vector<BackgroundProgram>& boards, const std::string& text, int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (bool all = false; !all;) {
            all = true;
            for (BackgroundProgram& board : boards) all = wait_for_output(board, text, 5) && all;
            if (!all && std::chrono::steady_clock::now() > end) return false;
        }
        return true;
    }

    // Lets every board end by itself (its --frames), within timeout_seconds.
    static std::vector<ProgramResult> stop_boards(std::vector<BackgroundProgram>& boards, int signal_number = 0,
                                                  int timeout_seconds = 30) {
        std::vector<ProgramResult> results;
        for (BackgroundProgram& board : boards) results.push_back(stop_program(board, signal_number, timeout_seconds));
        return results;
    }

    std::string saved(int board, int number) const {
        return saved_frame(saves[static_cast<std::size_t>(board)], number);
    }

    // The shift of each saved frame of a board, 1 to count, against the canvas picture
    // scrolled; -1 for a frame that is no shift of it. Shifts only ever grow, so each
    // search starts at the last one found.
    std::vector<int> shifts_of(int board, int count, const Painter& canvas, const Shape& shape) const {
        std::vector<int> shifts;
        int from = 0;
        for (int number = 1; number <= count; ++number) {
            const std::string frame = saved(board, number);
            int found = -1;
            for (int shift = from; shift < from + shape.width() && found < 0; ++shift) {
                if (frame == board_cut(canvas, shape, board, shift % shape.width())) found = shift;
            }
            shifts.push_back(found);
            if (found >= 0) from = found;
        }
        return shifts;
    }

    std::vector<std::string> panelpush_argv(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {PANELPUSH_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return in_namespace(wall.near_name, argv);
    }

    // panelpush in its namespace, to its end (at most 30 s).
    ProgramResult run_panelpush(const std::vector<std::string>& arguments) const {
        ProgramOptions options = outside_options();
        options.timeout_seconds = 30;
        return run_program(panelpush_argv(arguments), options);
    }

    BackgroundProgram start_panelpush(const std::vector<std::string>& arguments) const {
        return start_program(panelpush_argv(arguments), outside_options());
    }

    // A raw RGB picture of the canvas's size.
    std::string canvas_file(const std::string& name, const Painter& code_at, const Shape& shape) {
        write_file(temp.file(name), rgb_picture(code_at, shape.width(), shape.height()));
        return temp.file(name);
    }

    static ProgramOptions outside_options() {
        ProgramOptions options;
        options.own_network = false;   // ip netns exec gives the namespace
        return options;
    }
};

// How often the next step reached the board before the board had acknowledged any frame
// of the step before (steps: the step of each frame the board got): the sender moved on
// without its ACK, on a late ACK of an earlier send.
inline int steps_moved_on_early(const BoardLog& log, const std::vector<int>& steps) {
    int early = 0;
    const std::size_t frames = std::min(steps.size(), log.frame_at.size());
    for (std::size_t i = 1; i < frames; ++i) {
        if (steps[i] == steps[i - 1]) continue;
        bool acknowledged = false;
        for (std::size_t j = 0; j < i; ++j) {
            if (steps[j] == steps[i - 1] && log.ack_at[j] >= 0 && log.ack_at[j] < log.frame_at[i]) acknowledged = true;
        }
        if (!acknowledged) ++early;
    }
    return early;
}

// Every step reaches every board before any board gets the next: the last arrival of
// frame n at any board comes before the first arrival of frame n + 1 at any, for the
// frames that every board logged.
inline void expect_in_step(const std::vector<BoardLog>& logs) {
    std::size_t frames = logs.empty() ? 0 : logs[0].frame_at.size();
    for (const BoardLog& log : logs) frames = std::min(frames, log.frame_at.size());
    for (std::size_t n = 0; n + 1 < frames; ++n) {
        double last = 0, next_first = 1e300;
        for (const BoardLog& log : logs) {
            last = std::max(last, log.frame_at[n]);
            next_first = std::min(next_first, log.frame_at[n + 1]);
        }
        ASSERT_LT(last, next_first) << "frame " << n + 2 << " reached a board before frame " << n + 1
                                    << " had reached them all";
    }
}
