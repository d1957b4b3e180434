// paneld in the near namespace of a veth pair, serving its API on 127.0.0.1 there, and
// panelsim as the board in the far one: real UDP between them, real HTTP to paneld from inside
// its namespace.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/page/page_client.h"
#include "tests/paneld/api_client.h"
#include "tests/panelsim/board_fixture.h"

using nlohmann::json;

constexpr int API_PORT = 4712;
constexpr char API_ADDRESS[] = "127.0.0.1";
constexpr char PANELD_READY[] = "paneld: showing on";

class PaneldLink : public BoardLink {
protected:
    ApiPlace api_place() const { return {network.near_name, API_ADDRESS, API_PORT}; }

    // paneld for the board, ready once it says it shows on it.
    BackgroundProgram start_paneld(const std::vector<std::string>& options = {}, const ProgramOptions& program = outside_options()) {
        BackgroundProgram paneld = start_program(paneld_argv(options), program);
        EXPECT_TRUE(wait_for_output(paneld, PANELD_READY, WAIT_MS, STANDARD_ERROR)) << paneld.err;
        return paneld;
    }

    std::vector<std::string> paneld_argv(const std::vector<std::string>& options, const std::vector<std::string>& environment = {}) {
        std::vector<std::string> argv = {"/usr/bin/env"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back(PANELD_PATH);
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(BOARD_ADDRESS);
        return in_namespace(network.near_name, argv);
    }

    ApiAnswer api(const std::string& method, const std::string& target, const std::string& body = "",
                  const std::string& headers = "") {
        return api_request(api_place(), method, target, body, headers);
    }

    // A JSON request; the answer's body as JSON (null when it has none).
    json call(const std::string& method, const std::string& target, const json& body, int expected_status) {
        const ApiAnswer answer = api(method, target, body.is_null() ? "" : body.dump(),
                                     body.is_null() ? "" : "Content-Type: application/json\r\n");
        EXPECT_EQ(answer.status, expected_status) << method << " " << target << ": " << answer.head << answer.body;
        return answer.body.empty() ? json() : json::parse(answer.body, nullptr, false);
    }

    // An upload of a file's bytes with its Content-Type.
    ApiAnswer upload(const std::string& method, const std::string& target, const std::string& file,
                     const std::string& content_type) {
        return api(method, target, read_file(file), "Content-Type: " + content_type + "\r\n");
    }

    std::string screen() { return api("GET", "/api/screen").body; }

    // The frame panelpush makes of its arguments (file mode), the reference for paneld's frames.
    std::string panelpush_frame(const std::vector<std::string>& arguments) {
        const std::string output = temp.file("reference-" + std::to_string(++references_) + ".bin");
        std::vector<std::string> argv = {PANELPUSH_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(output);
        const ProgramResult made = run_program(argv);
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        return file_exists(output) ? read_file(output) : "";
    }

    std::string text_frame(const std::string& text, const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-t", text});
        return panelpush_frame(arguments);
    }

    // Waits until the screen the API reports is frame, for at most WAIT_MS.
    bool screen_becomes(const std::string& frame) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (std::chrono::steady_clock::now() < until) {
            if (screen() == frame) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    json stats() { return call("GET", "/api/stats", nullptr, 200); }

private:
    int references_ = 0;
};

// panelsim's log line of frame n, for wait_for_output.
inline std::string frame_line(long n) { return " kind=frame frame=" + std::to_string(n) + "\n"; }

// A frame panelsim took, from its log with --log --stamp: when and which.
struct TakenFrame {
    double at_ms;   // since panelsim began to listen
    long number;    // from 1
};

// Every frame of a panelsim log with --log --stamp, in order.
inline std::vector<TakenFrame> taken_frames(const std::string& log) {
    std::vector<TakenFrame> frames;
    std::size_t line_start = 0;
    for (std::size_t end; (end = log.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
        const std::string line = log.substr(line_start, end - line_start);
        const std::size_t mark = line.find(" kind=frame frame=");
        if (line.find(" recv ") == std::string::npos || mark == std::string::npos) continue;
        frames.push_back({std::stod(line), std::stol(line.substr(mark + 18))});
    }
    return frames;
}

// A run of equal frames on the board: which of the named frames it was and when it came.
struct Shown {
    std::string name;   // "?" for a frame none of them is
    double at_ms;
};

// What the board showed, frame by frame as panelsim saved them (--save=folder), with equal
// frames in a row (resends) taken as one, named after the frames given.
inline std::vector<Shown> shown_sequence(const std::string& log, const TempDir& folder,
                                         const std::vector<std::pair<std::string, std::string>>& named) {
    std::vector<Shown> shown;
    std::string last;
    for (const TakenFrame& frame : taken_frames(log)) {
        const std::string bytes = saved_frame(folder, static_cast<int>(frame.number));
        if (!shown.empty() && bytes == last) continue;
        last = bytes;
        std::string name = "?";
        for (const auto& [label, expected] : named) {
            if (expected == bytes) name = label;
        }
        shown.push_back({name, frame.at_ms});
    }
    return shown;
}

inline std::string names_of(const std::vector<Shown>& shown) {
    std::string names;
    for (const Shown& item : shown) names += (names.empty() ? "" : " ") + item.name;
    return names;
}
