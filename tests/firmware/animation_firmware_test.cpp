// panelpush -a into C for the firmware, proved on the real thing: animations that
// ImageMagick, gifsicle and Pillow write are played to panelsim over UDP and written to a
// C file, which avr-gcc builds into a firmware that walks it with program-memory reads in
// simavr. Every frame, delay and the play count the firmware reads back are what the
// player sent (consecutive repeats merged, their delays added), with the delays and loop
// count as gifsicle reads them from the file.
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "tests/firmware/avr_tools.h"
#include "tests/panelsim/board_fixture.h"
#include "tests/panelsim/timing.h"

namespace {

const char* const BIG_MCU = "atmega1284p";     // 128 KiB of flash: far reads past 64 KiB
const char* const SMALL_MCU = "atmega328p";    // 32 KiB: no RAMPZ, near reads
const std::string WALK_SOURCE = std::string(SOURCE_DIR) + "/tests/firmware/walk_animation.c";

// An animation as tables hold it.
struct Animation {
    std::vector<std::string> frames;
    std::vector<unsigned long> delays_ms;
    long plays = -1;
};

bool operator==(const Animation& a, const Animation& b) {
    return a.frames == b.frames && a.delays_ms == b.delays_ms && a.plays == b.plays;
}

void PrintTo(const Animation& a, std::ostream* os) {
    *os << a.frames.size() << " frames, plays " << a.plays << ", delays";
    for (unsigned long delay : a.delays_ms) *os << ' ' << delay;
}

// The frames one play sends, with their delays: consecutive equal frames become one, their
// delays added.
Animation merged(const std::vector<std::string>& frames, const std::vector<unsigned long>& delays_ms, long plays) {
    Animation animation;
    animation.plays = plays;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        if (!animation.frames.empty() && animation.frames.back() == frames[n]) {
            animation.delays_ms.back() += delays_ms[n];
        } else {
            animation.frames.push_back(frames[n]);
            animation.delays_ms.push_back(delays_ms[n]);
        }
    }
    return animation;
}

// How the player times a GIF, read by gifsicle: each image's delay in ms (0 and 1
// hundredths count as 10), and the plays (1 without a loop extension or with one image,
// the count + 1, 0 for ever).
struct GifTiming {
    std::vector<unsigned long> delays_ms;
    long plays = 1;
};

GifTiming timing_of(const std::string& info) {
    GifTiming timing;
    std::istringstream lines(info);
    bool loops_for_ever = false;
    long loop_count = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("+ image #") != std::string::npos) timing.delays_ms.push_back(100);
        const std::size_t delay = line.find("delay ");
        if (delay != std::string::npos && !timing.delays_ms.empty()) {
            const long centiseconds = std::lround(std::strtod(line.c_str() + delay + 6, nullptr) * 100);
            timing.delays_ms.back() = static_cast<unsigned long>(centiseconds < 2 ? 100 : centiseconds * 10);
        }
        if (line.find("loop forever") != std::string::npos) loops_for_ever = true;
        if (line.find("loop count ") != std::string::npos) loop_count = std::atol(line.c_str() + line.find("loop count ") + 11);
    }
    if (timing.delays_ms.size() > 1) timing.plays = loops_for_ever ? 0 : loop_count >= 0 ? loop_count + 1 : 1;
    return timing;
}

// The animation the firmware sent between its markers.
Animation animation_from_console(const std::string& console) {
    Animation animation;
    const std::size_t begin = console.find("ANIMATION BEGIN"), end = console.find("ANIMATION END");
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        ADD_FAILURE() << "no complete animation in:\n" << console;
        return animation;
    }
    std::istringstream lines(console.substr(begin, end - begin));
    long frame_count = -1;
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '.' || line.back() == '\r')) line.pop_back();   // simavr shows \n as .
        if (line.rfind("frames ", 0) == 0) {
            frame_count = std::atol(line.c_str() + 7);
        } else if (line.rfind("plays ", 0) == 0) {
            animation.plays = std::atol(line.c_str() + 6);
        } else if (line.rfind("delay ", 0) == 0) {
            animation.delays_ms.push_back(std::strtoul(line.c_str() + 6, nullptr, 10));
            animation.frames.emplace_back();
        } else if (!animation.frames.empty()) {
            for (std::size_t i = 0; i + 1 < line.size(); i += 2)
                animation.frames.back() += static_cast<char>(std::stoul(line.substr(i, 2), nullptr, 16));
        }
    }
    EXPECT_EQ(frame_count, static_cast<long>(animation.frames.size()));
    return animation;
}

class AnimationFirmware : public BoardLink {
protected:
    void SetUp() override {
        BoardLink::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        REQUIRE_TOOL("avr-gcc", "gcc-avr avr-libc");
        REQUIRE_TOOL("avr-g++", "gcc-avr");
        REQUIRE_TOOL("avr-nm", "binutils-avr");
        REQUIRE_TOOL("simavr", "simavr");
        REQUIRE_TOOL("convert", "imagemagick");
        REQUIRE_TOOL("gifsicle", "gifsicle");
    }

    ProgramResult shell(const std::string& command) {
        ProgramOptions options = outside_options();
        options.directory = temp.path;
        ProgramResult result = run_program({"/bin/sh", "-c", command}, options);
        EXPECT_EQ(result.status, 0) << command << "\n" << result.out << result.err;
        return result;
    }

    // Raw RGB pictures p0.raw ... of 80 x 32 with diagonal bands moved by their number, so
    // that each differs from every other.
    std::string pictures(int count) {
        std::string list = "-size 80x32 -depth 8";
        for (int n = 0; n < count; ++n) {
            const std::string name = "p" + std::to_string(n) + ".raw";
            write_file(temp.file(name), rgb_image([n](int x, int y) {
                return static_cast<PixelCode>(((x + 2 * y) / (3 + n % 7) + n) % 4);
            }));
            list += " rgb:" + name;
        }
        return list;
    }

    // The frames one play of gif sends to the board, as panelsim saved them: the file played
    // once (its loop extension dropped), with player_options.
    std::vector<std::string> played_frames(const std::string& gif, const std::vector<std::string>& player_options,
                                           std::vector<double>* arrivals = nullptr) {
        shell("gifsicle --no-loopcount " + gif + " -o once.gif");
        TempDir saved;
        BackgroundProgram board = start_board({"--log", "--stamp", "--no-draw", "--save=" + saved.path});
        std::vector<std::string> arguments = {"-a"};
        arguments.insert(arguments.end(), player_options.begin(), player_options.end());
        arguments.insert(arguments.end(), {temp.file("once.gif"), BOARD_ADDRESS});
        ProgramResult pushed = run_panelpush(arguments);
        ProgramResult served = stop_program(board, SIGTERM);
        EXPECT_EQ(pushed.status, 0) << pushed.out << pushed.err;
        const std::vector<double> times = frame_arrivals(served.out);
        if (arrivals != nullptr) *arrivals = times;
        std::vector<std::string> frames;
        for (int n = 1; n <= static_cast<int>(times.size()); ++n) frames.push_back(saved_frame(saved, n));
        return frames;
    }

    // panelpush -a [options] input NAME.c in the test's folder, in a namespace of its own.
    void write_c(const std::string& input, const std::string& c_file, std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {PANELPUSH_PATH, "-a"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {input, c_file});
        ProgramOptions run;
        run.directory = temp.path;
        ProgramResult result = run_program(argv, run);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        ASSERT_EQ(result.err, "");
    }

    // The firmware walked over NAME.c on mcu, after a C++ build of the same source.
    Animation firmware_reads(const std::string& name, const std::string& mcu) {
        const std::vector<std::string> flags = {"-mmcu=" + mcu, "-Os", "-Wall", "-Wextra", "-Werror",
                                                "-DTABLE_FILE=\"" + temp.file(name + ".c") + "\"", "-DANIMATION=" + name};
        std::vector<std::string> cxx = {"avr-g++", "-x", "c++", "-c", WALK_SOURCE, "-o", name + "-cxx.o"};
        cxx.insert(cxx.begin() + 1, flags.begin(), flags.end());
        ProgramResult as_cxx = run_avr_tool(temp.path, cxx);
        EXPECT_EQ(as_cxx.status, 0) << as_cxx.out << as_cxx.err;
        std::vector<std::string> c = {"avr-gcc", "-std=gnu11", WALK_SOURCE, "-o", name + ".elf"};
        c.insert(c.begin() + 1, flags.begin(), flags.end());
        ProgramResult built = run_avr_tool(temp.path, c);
        EXPECT_EQ(built.status, 0) << built.out << built.err;
        if (built.status != 0) return {};
        return animation_from_console(simavr_console(temp.path, mcu, name + ".elf"));
    }

    // The highest end of NAME's tables in the firmware's flash.
    unsigned long tables_end(const std::string& name) {
        ProgramResult symbols = run_avr_tool(temp.path, {"avr-nm", "-S", name + ".elf"});
        EXPECT_EQ(symbols.status, 0) << symbols.err;
        unsigned long end = 0;
        std::istringstream lines(symbols.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" " + name + "_frames_") == std::string::npos) continue;
            end = std::max(end, std::stoul(line.substr(0, 8), nullptr, 16) + std::stoul(line.substr(9, 8), nullptr, 16));
        }
        return end;
    }

    // gif as the player plays it (frames at panelsim, timing as gifsicle reads it) and as
    // the firmware reads NAME.c written from it.
    void expect_firmware_plays_as_the_player(const std::string& gif, const std::string& name,
                                             const std::string& mcu = BIG_MCU) {
        const std::vector<std::string> frames = played_frames(gif, {"-p", "0"});
        const GifTiming timing = timing_of(shell("gifsicle --info " + gif).out);
        ASSERT_EQ(frames.size(), timing.delays_ms.size());
        write_c(gif, name + ".c");
        EXPECT_EQ(firmware_reads(name, mcu), merged(frames, timing.delays_ms, timing.plays));
    }
};

// ImageMagick's frames, with delays of 15, 30, 0, 1 and 5 hundredths and a loop without
// end, on both kinds of AVR. The player's own pace against the board matches the delays.
TEST_F(AnimationFirmware, ImageMagickAnimationOnBothKindsOfAvr) {
    const std::string list = pictures(5);
    std::string frames_with_delays;
    const char* delays[] = {"15", "30", "0", "1", "5"};
    for (int n = 0; n < 5; ++n) frames_with_delays += std::string(" -delay ") + delays[n] + " rgb:p" + std::to_string(n) + ".raw";
    shell("convert -size 80x32 -depth 8" + frames_with_delays + " -loop 0 magick.gif");
    const std::vector<std::string> frames = played_frames("magick.gif", {});
    const GifTiming timing = timing_of(shell("gifsicle --info magick.gif").out);
    EXPECT_EQ(timing.delays_ms, (std::vector<unsigned long>{150, 300, 100, 100, 50}));
    EXPECT_EQ(timing.plays, 0);
    write_c("magick.gif", "magick.c");
    const Animation wanted = merged(frames, timing.delays_ms, timing.plays);
    EXPECT_EQ(wanted.frames.size(), 5u);
    for (const char* mcu : {BIG_MCU, SMALL_MCU}) EXPECT_EQ(firmware_reads("magick", mcu), wanted) << mcu;
    // -p replaces every delay, as in play.
    write_c("magick.gif", "paced.c", {"-p", "40"});
    EXPECT_EQ(firmware_reads("paced", BIG_MCU), merged(frames, std::vector<unsigned long>(5, 40), 0));
}

// The board saw each frame at least its delay after the one before, and not much later.
TEST_F(AnimationFirmware, PlayerHoldsEachFrameTheDelayTheFileGetsInC) {
    pictures(4);
    shell("convert -size 80x32 -depth 8 -delay 12 rgb:p0.raw -delay 1 rgb:p1.raw -delay 25 rgb:p2.raw "
          "-delay 7 rgb:p3.raw held.gif");
    std::vector<double> arrivals;
    const std::vector<std::string> frames = played_frames("held.gif", {}, &arrivals);
    write_c("held.gif", "held.c");
    const Animation read = firmware_reads("held", BIG_MCU);
    ASSERT_EQ(read.frames, frames);
    ASSERT_EQ(read.delays_ms, (std::vector<unsigned long>{120, 100, 250, 70}));
    const std::vector<double> gaps = gaps_between(arrivals);
    for (std::size_t n = 0; n < gaps.size(); ++n) {
        EXPECT_GE(gaps[n], read.delays_ms[n] - ARRIVAL_JITTER_MS) << "after frame " << n + 1;
        EXPECT_LE(gaps[n], read.delays_ms[n] + LATE_SEND_MS) << "after frame " << n + 1;
    }
}

// Frames that repeat: ImageMagick keeps each, the player sends each, and the C file holds
// each run of them once with the delays added; a frame that comes back later stays.
TEST_F(AnimationFirmware, RepeatedFramesAreMergedWithTheirDelaysAdded) {
    pictures(3);
    shell("convert -size 80x32 -depth 8 -delay 10 rgb:p0.raw -delay 20 rgb:p1.raw rgb:p1.raw -delay 35 rgb:p1.raw "
          "-delay 5 rgb:p2.raw rgb:p0.raw rgb:p0.raw -loop 2 repeats.gif");
    const std::vector<std::string> frames = played_frames("repeats.gif", {"-p", "0"});
    ASSERT_EQ(frames.size(), 7u);
    write_c("repeats.gif", "repeats.c");
    const Animation read = firmware_reads("repeats", BIG_MCU);
    EXPECT_EQ(read.frames, (std::vector<std::string>{frames[0], frames[1], frames[4], frames[5]}));
    EXPECT_EQ(read.delays_ms, (std::vector<unsigned long>{100, 750, 50, 100}));
    EXPECT_EQ(read.plays, 2);   // ImageMagick's -loop 2: two plays
    expect_firmware_plays_as_the_player("repeats.gif", "again");
}

// gifsicle -O3: small images at offsets over transparency, on a screen larger than the
// board, looped three more times.
TEST_F(AnimationFirmware, GifsicleOptimisedAnimation) {
    shell("convert -delay 4 -size 96x40 xc:black -fill red -draw 'rectangle 2,2 30,20' "
          "\\( +clone -fill lime -draw 'rectangle 10,5 40,25' \\) "
          "\\( +clone -fill black -draw 'rectangle 12,7 20,12' \\) "
          "\\( +clone -fill yellow -draw 'rectangle 60,0 90,39' \\) "
          "\\( +clone -fill black -draw 'rectangle 0,0 95,39' \\) boxes.gif");
    shell("gifsicle -O3 --loopcount=3 boxes.gif -o optimised.gif");
    EXPECT_NE(shell("gifsicle --info optimised.gif").out.find(" at "), std::string::npos) << "no image at an offset";
    expect_firmware_plays_as_the_player("optimised.gif", "optimised");
}

// Pillow with the disposal that clears to the background, partial frames and a
// transparent index, looping once more.
TEST_F(AnimationFirmware, PillowAnimation) {
    if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
    write_file(temp.file("make.py"), R"(
from PIL import Image, ImageDraw
colours = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 0)]
frames = []
for n in range(5):
    im = Image.new('RGB', (88, 36), (0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rectangle([4 + 9 * n, 2 + 3 * n, 30 + 9 * n, 14 + 3 * n], fill=colours[(n + 1) % 4])
    d.rectangle([60 - 5 * n, 20, 70 - 5 * n, 30], fill=colours[(n + 2) % 4])
    frames.append(im)
frames[0].save('pillow.gif', save_all=True, append_images=frames[1:], duration=[20, 40, 60, 0, 30],
               disposal=2, optimize=True, transparency=0, loop=1)
)");
    shell(std::string(TEST_PYTHON) + " make.py");
    expect_firmware_plays_as_the_player("pillow.gif", "pillow");
}

// 110 frames, 70 400 bytes: the tables pass 64 KiB of flash, where only far reads reach,
// and the firmware reads every frame right. The frames the board saved, as a .bin, give
// the same frames at 100 ms each, played once.
TEST_F(AnimationFirmware, LongAnimationPastSixtyFourKibibytes) {
    shell("convert -delay 3 " + pictures(110) + " -loop 0 long.gif");
    const std::vector<std::string> frames = played_frames("long.gif", {"-p", "0"});
    ASSERT_EQ(frames.size(), 110u);
    write_c("long.gif", "long_play.c");
    EXPECT_EQ(firmware_reads("long_play", BIG_MCU), merged(frames, std::vector<unsigned long>(110, 30), 0));
    EXPECT_GT(tables_end("long_play"), 0x10000ul);

    std::string saved;
    for (const std::string& frame : frames) saved += frame;
    write_file(temp.file("saved.bin"), saved);
    write_c("saved.bin", "saved.c");
    EXPECT_EQ(firmware_reads("saved", BIG_MCU), merged(frames, std::vector<unsigned long>(110, 100), 1));
}

}  // namespace
