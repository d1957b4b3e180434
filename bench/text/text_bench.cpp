// How long panelpush -t takes from its start to the first frame at the board for a text of
// 10 000 characters on standard input, against panelsim between two network namespaces,
// beside the same run for an 80 x 32 raw RGB picture (the baseline, measured in the same
// run); and the most heap each text run holds, against the picture's own width x 32 / 4
// bytes plus 10 MB.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libpanel/text/text_picture.h"
#include "bench/bench_programs.h"
#include "tests/support/test_network.h"

namespace {

constexpr long TEXT_CHARACTERS = 10000;
constexpr double HEAP_ALLOWANCE = 10e6;   // beyond the picture's own bytes
const char* const DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const MISC_5X8 = "/usr/share/fonts/X11/misc/5x8.pcf.gz";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "text_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Run {
    double seconds;       // from panelpush's start to the board's end after the first frame
    double peak_heap;     // bytes, from the probe; -1 without it
    long max_rss_kb;
};

// One run: panelsim takes one frame and ends; panelpush, started after it listens, is
// timed until then, and ended with ctrl-c if it scrolls.
Run first_frame(const VethNamespaces& network, const std::vector<std::string>& arguments, const std::string& input,
                const std::string& probe_file) {
    int board_err[2];
    if (pipe(board_err) != 0) fail("pipe");
    pid_t board = spawn_program(in_namespace(network.far_name, {PANELSIM_PATH, "--quiet", "--timeout=60", "--frames=1", BOARD_ADDRESS}),
                                "", -1, board_err[1], {});
    close(board_err[1]);
    std::string said = read_until(board_err[0], "listening on");
    if (said.find("listening on") == std::string::npos) fail("panelsim did not start: " + said);
    std::vector<std::string> environment;
    if (!probe_file.empty()) {
        environment = {std::string("LD_PRELOAD=") + ALLOC_PROBE_PATH, "LINK_ALLOC_PROBE_FILE=" + probe_file};
    }
    std::vector<std::string> argv = {PANELPUSH_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(BOARD_ADDRESS);
    const auto start = std::chrono::steady_clock::now();
    pid_t pusher = spawn_program(in_namespace(network.near_name, argv), input, -1, -1, environment);
    int status = 0;
    waitpid(board, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(board_err[0]);
    kill(pusher, SIGINT);
    rusage usage = {};
    wait4(pusher, &status, 0, &usage);
    Run run = {seconds, -1, usage.ru_maxrss};
    if (!probe_file.empty()) {
        std::ifstream file(probe_file, std::ios::binary);
        unsigned long figures[2] = {0, 0};
        if (file.read(reinterpret_cast<char*>(figures), sizeof figures)) run.peak_heap = static_cast<double>(figures[1]);
    }
    return run;
}

// Sentences of every kind of letter, one line of TEXT_CHARACTERS characters.
std::string long_text() {
    const std::string sentence = "Back at 3 pm! The quick brown fox jumps over the lazy dog; AVATAR WAVY Tj. ";
    std::string text;
    while (static_cast<long>(text.size()) < TEXT_CHARACTERS) text += sentence;
    text.resize(TEXT_CHARACTERS);
    return text + "\n";
}

std::string raw_picture() {
    std::string bytes;
    for (int i = 0; i < 80 * 32; ++i) bytes += std::string(i % 7 == 0 ? "\xff\0\0" : "\0\0\0", 3);
    return bytes;
}

// The width of the picture the text gives in the font, from the renderer itself.
long picture_width(const std::string& text, const char* font, bool scroll) {
    const TextPicture picture = draw_text(text, font, PIXEL_RED, BOARD_CANVAS, scroll ? TEXT_SCROLLED : TEXT_SHOWN);
    if (picture.image == nullptr) fail("the renderer drew no picture");
    const long width = picture.image->width;
    release_image(picture.image);
    return width;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));
    static Cleanup cleanup;
    char folder[] = "/tmp/text-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) fail("mkdtemp");
    cleanup.folder = folder;
    const std::string problem = make_bench_network(cleanup);
    if (!problem.empty()) fail(problem);
    const std::string text_file = cleanup.folder + "/text.txt", picture_file = cleanup.folder + "/picture.rgb";
    const std::string text = long_text();
    std::ofstream(text_file, std::ios::binary) << text;
    std::ofstream(picture_file, std::ios::binary) << raw_picture();
    const std::string line = text.substr(0, text.size() - 1);

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* font;   // for the picture's width; nullptr for the default
        bool scroll;
    };
    const std::vector<Case> cases = {
        {"default font (fontconfig)", {"-t", "-"}, nullptr, false},
        {"default font (fontconfig), -s", {"-s", "-t", "-"}, nullptr, true},
        {"DejaVu Sans Bold file", {"-f", DEJAVU_BOLD, "-t", "-"}, DEJAVU_BOLD, false},
        {"misc-fixed 5x8 PCF, -s", {"-s", "-f", MISC_5X8, "-t", "-"}, MISC_5X8, true},
    };
    std::printf("text benchmark: %ld characters on standard input to the first frame at panelsim, best of %d "
                "interleaved runs, against an 80 x 32 raw RGB picture\n",
                TEXT_CHARACTERS, rounds);
    std::printf("%-32s %10s %10s %7s %9s %12s %12s %9s\n", "case", "text ms", "raw ms", "ratio", "columns", "peak heap",
                "allowed", "max RSS");
    bool within = true;
    for (const Case& c : cases) {
        std::vector<double> timed, baseline;
        for (int round = 0; round < rounds; ++round) {
            baseline.push_back(first_frame(cleanup.network, {picture_file}, "", "").seconds);
            timed.push_back(first_frame(cleanup.network, c.arguments, text_file, "").seconds);
        }
        const Run probed = first_frame(cleanup.network, c.arguments, text_file, cleanup.folder + "/heap");
        const long width = picture_width(line, c.font, c.scroll);
        const double allowed = static_cast<double>(width) * 32 / 4 + HEAP_ALLOWANCE;
        within = within && probed.peak_heap >= 0 && probed.peak_heap <= allowed;
        const double text_ms = 1000 * *std::min_element(timed.begin(), timed.end());
        const double raw_ms = 1000 * *std::min_element(baseline.begin(), baseline.end());
        std::printf("%-32s %10.1f %10.1f %7.1f %9ld %10.2f MB %10.2f MB %6ld kB\n", c.what, text_ms, raw_ms,
                    text_ms / raw_ms, width, probed.peak_heap / 1e6, allowed / 1e6, probed.max_rss_kb);
    }
    std::printf("target (peak heap within the picture's bytes and 10 MB): %s\n", within ? "met" : "MISSED");
    return within ? 0 : 1;
}
