// panelpush and panelsim in two network namespaces of the test's own, joined by a veth
// pair: panelpush in "near" at 198.18.0.1, the board in "far" at 198.18.0.2.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libpanel/image/image.h"
#include "tests/support/background_program.h"
#include "tests/support/run_program.h"
#include "tests/support/test_network.h"

constexpr char NEAR_ADDRESS[] = "198.18.0.1";
constexpr char BOARD_ADDRESS[] = "198.18.0.2";
constexpr char OTHER_BOARD_ADDRESS[] = "198.18.0.3";   // a second address in the board's namespace
constexpr int BOARD_PORT = 4711;
// Bound on every wait for a program; far above what any exchange here needs.
constexpr int WAIT_MS = 15000;

// Lines panelpush prints on the way to the board.
constexpr char PIXEL_REPORT[] = "Pixel errors: red 0, green 0, blue 0\n";   // a clean raw picture
constexpr char SENDING[] = "Sending via udp ...\n";
constexpr char SCROLL_LINE[] = "Enabling scroll, press ctrl-c to quit\n";

using Painter = std::function<PixelCode(int x, int y)>;

// Red, green and blue bytes of every pixel, row by row: a raw RGB file when 80 wide.
inline std::string rgb_image(const Painter& code_at, int width = FRAME_WIDTH) {
    std::string bytes;
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < width; ++x) {
            PixelCode code = code_at(x, y);
            bytes.push_back(static_cast<char>(code & PIXEL_RED ? 255 : 0));
            bytes.push_back(static_cast<char>(code & PIXEL_GREEN ? 255 : 0));
            bytes.push_back(0);
        }
    }
    return bytes;
}

// The frame that shows foreground (width pixels wide, moved left by shift) over background.
inline std::string expected_frame(const Painter& foreground, int width, int shift, const Painter* background) {
    std::string frame(FRAME_BYTES, '\0');
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            PixelCode code = foreground((x + shift) % width, y);
            if (code == PIXEL_DARK && background != nullptr) code = (*background)(x, y);
            auto& byte = reinterpret_cast<unsigned char&>(frame[static_cast<std::size_t>(y * FRAME_ROW_BYTES + x / 4)]);
            byte = static_cast<unsigned char>(byte | code << (6 - 2 * (x % 4)));
        }
    }
    return frame;
}

// Busy pictures with no repeat along a row, so that every shift gives another frame.
inline PixelCode stripes_and_steps(int x, int y) {
    return static_cast<PixelCode>((x * x / 7 + y + (x > 40 && y < 9 ? 1 : 0)) % 4);
}
inline PixelCode checker_background(int x, int y) { return static_cast<PixelCode>((x / 8 + y / 8) % 2 ? 2 : 1); }

inline std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

inline std::string saved_frame(const TempDir& frames, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.bin", number);
    return read_file(frames.file(name));
}

class BoardLink : public ::testing::Test {
protected:
    VethNamespaces network;
    TempDir temp;

    void SetUp() override {
        REQUIRE_NAMESPACES();
        if (ip_tool_path().empty()) GTEST_SKIP() << "ip is missing: apt-get install iproute2";
        ASSERT_EQ(make_veth_namespaces(network, NEAR_ADDRESS, BOARD_ADDRESS), "");
    }
    // Runs even when the test failed or was skipped half-way.
    void TearDown() override { remove_veth_namespaces(network); }

    // panelsim in the board's namespace, ready once it says it listens. A bounded run:
    // --timeout ends it should a test forget it.
    BackgroundProgram start_board(std::vector<std::string> options, const std::string& address = BOARD_ADDRESS) {
        std::vector<std::string> argv = {PANELSIM_PATH, "--timeout=60"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(address);
        BackgroundProgram board = start_program(in_namespace(network.far_name, argv), outside_options());
        EXPECT_TRUE(wait_for_output(board, "listening on", WAIT_MS, STANDARD_ERROR)) << board.err;
        return board;
    }

    std::vector<std::string> panelpush_argv(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {PANELPUSH_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return in_namespace(network.near_name, argv);
    }

    // panelpush in its namespace, to its end (at most 20 s).
    ProgramResult run_panelpush(const std::vector<std::string>& arguments) {
        ProgramOptions options = outside_options();
        options.timeout_seconds = 20;
        return run_program(panelpush_argv(arguments), options);
    }

    BackgroundProgram start_panelpush(const std::vector<std::string>& arguments) {
        return start_program(panelpush_argv(arguments), outside_options());
    }

    std::string image_file(const std::string& name, const Painter& code_at) {
        write_file(temp.file(name), rgb_image(code_at));
        return temp.file(name);
    }

    static ProgramOptions outside_options() {
        ProgramOptions options;
        options.own_network = false;   // ip netns exec gives the namespace
        return options;
    }
};
