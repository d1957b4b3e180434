// panelpush -a over real UDP: animations written by ImageMagick, gifsicle and Pillow reach
// the board frame for frame as each encoder composites them, paced by their delays, looped
// as the file says; ctrl-c, a cut image, a silent board and a huge screen.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/gif/gif_builder.h"
#include "tests/panelsim/board_fixture.h"
#include "tests/panelsim/timing.h"
#include "tests/support/under_asan.h"

namespace {

constexpr char PYTHON_WITH_PILLOW[] = "/usr/bin/python3";

// Board codes of exact colours: 255 lights an element, 0 leaves it dark; nothing else
// is drawn by these tests.
PixelCode code_of_rgb(unsigned char red, unsigned char green) {
    return static_cast<PixelCode>((red == 255 ? PIXEL_RED : 0) | (green == 255 ? PIXEL_GREEN : 0));
}

// The top-left 80 x 32 of an RGB picture width pixels wide, as the board shows it.
std::string frame_of_rgb(const std::string& rgb, int width) {
    return expected_frame(
        [&](int x, int y) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            return code_of_rgb(static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]));
        },
        FRAME_WIDTH, 0, nullptr);
}

// Pictures that differ in every frame: diagonal bands of all four codes, moved by n.
PixelCode band_code(int n, int x, int y) { return static_cast<PixelCode>(((x + 2 * y) / (3 + n) + n) % 4); }

class AnimationLink : public BoardLink {
protected:
    ProgramResult shell(const std::string& command) {
        ProgramOptions options = outside_options();
        ProgramResult result = run_program({"/bin/sh", "-c", command}, options);
        EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
        return result;
    }

    // Raw RGB pictures p0.raw ... of width x height, each from band_code of its number.
    void write_pictures(int count, int width = FRAME_WIDTH, int height = FRAME_HEIGHT) {
        for (int n = 0; n < count; ++n) {
            std::string bytes;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    PixelCode code = band_code(n, x, y);
                    bytes += {static_cast<char>(code & PIXEL_RED ? 255 : 0), static_cast<char>(code & PIXEL_GREEN ? 255 : 0),
                              '\0'};
                }
            write_file(temp.file("p" + std::to_string(n) + ".raw"), bytes);
        }
    }

    std::string raw_list(int count, int width = FRAME_WIDTH, int height = FRAME_HEIGHT) {
        std::string list = "-size " + std::to_string(width) + "x" + std::to_string(height) + " -depth 8";
        for (int n = 0; n < count; ++n) list += " rgb:" + temp.file("p" + std::to_string(n) + ".raw");
        return list;
    }

    // ImageMagick's own composited frames of gif, top-left 80 x 32 each, dark where nothing
    // was painted.
    std::vector<std::string> coalesced_frames(const std::string& gif) {
        TempDir out;
        shell("convert " + gif + " -coalesce -background black -alpha remove -alpha off -crop 80x32+0+0 +repage " +
              "-depth 8 rgb:" + out.file("f-%03d.rgb"));
        std::vector<std::string> frames;
        for (int n = 0;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "f-%03d.rgb", n);
            if (!file_exists(out.file(name))) break;
            frames.push_back(frame_of_rgb(read_file(out.file(name)), FRAME_WIDTH));
        }
        return frames;
    }

    struct PlayRun {
        ProgramResult pushed;
        ProgramResult served;
        std::vector<std::string> frames;   // as the board saved them, in order
        std::vector<double> arrivals;      // when each arrived, ms
    };

    // panelpush -a ... gif against a board that acknowledges at once, to panelpush's end.
    PlayRun play(const std::string& gif, std::vector<std::string> options = {},
                 std::vector<std::string> board_options = {}) {
        options.insert(options.begin(), "-a");
        options.insert(options.end(), {gif, BOARD_ADDRESS});
        return push(options, board_options);
    }

    // panelpush with these arguments against a board that acknowledges at once.
    PlayRun push(const std::vector<std::string>& arguments, std::vector<std::string> board_options = {}) {
        TempDir saved;
        board_options.insert(board_options.end(), {"--log", "--stamp", "--no-draw", "--save=" + saved.path});
        BackgroundProgram board = start_board(board_options);
        PlayRun run;
        run.pushed = run_panelpush(arguments);
        run.served = stop_program(board, SIGTERM);
        run.arrivals = frame_arrivals(run.served.out);
        for (int n = 1; n <= static_cast<int>(run.arrivals.size()); ++n) run.frames.push_back(saved_frame(saved, n));
        return run;
    }

    static std::vector<std::string> repeated(const std::vector<std::string>& frames, int plays) {
        std::vector<std::string> all;
        for (int play = 0; play < plays; ++play) all.insert(all.end(), frames.begin(), frames.end());
        return all;
    }

    static void expect_frames(const std::vector<std::string>& got, const std::vector<std::string>& wanted) {
        ASSERT_EQ(got.size(), wanted.size());
        for (std::size_t n = 0; n < got.size(); ++n) EXPECT_EQ(got[n], wanted[n]) << "frame " << n + 1;
    }
};

// Loop counts as browsers take them: none plays once, n plays n + 1 times; the status is
// 0 after the last frame's ACK.
TEST_F(AnimationLink, LoopCountsPlayOnceOrCountPlusOneTimes) {
    REQUIRE_TOOL("convert", "imagemagick");
    REQUIRE_TOOL("gifsicle", "gifsicle");
    write_pictures(3);
    shell("convert -delay 2 " + raw_list(3) + " " + temp.file("any.gif"));
    const std::vector<std::string> one_play = coalesced_frames(temp.file("any.gif"));
    ASSERT_EQ(one_play.size(), 3u);
    struct LoopCase {
        const char* what;
        const char* gifsicle_option;
        int plays;
    };
    for (const LoopCase& c : {LoopCase{"no loop extension", "--no-loopcount", 1}, LoopCase{"loop count 1", "--loopcount=1", 2},
                              LoopCase{"loop count 3", "--loopcount=3", 4}}) {
        SCOPED_TRACE(c.what);
        shell(std::string("gifsicle ") + c.gifsicle_option + " " + temp.file("any.gif") + " -o " + temp.file("loop.gif"));
        PlayRun run = play(temp.file("loop.gif"));
        EXPECT_EQ(run.pushed.status, 0) << run.pushed.err;
        EXPECT_EQ(run.pushed.err, "");
        EXPECT_EQ(run.pushed.out.substr(run.pushed.out.size() - std::strlen(SENDING)), SENDING);
        expect_frames(run.frames, repeated(one_play, c.plays));
    }
}

// Loop count 0 plays until ctrl-c: the frames go round and round, and the interrupt
// ends the run with its line and status 0.
TEST_F(AnimationLink, LoopCountZeroPlaysUntilCtrlC) {
    REQUIRE_TOOL("convert", "imagemagick");
    write_pictures(3);
    shell("convert -delay 1 -loop 0 " + raw_list(3) + " " + temp.file("forever.gif"));
    const std::vector<std::string> one_play = coalesced_frames(temp.file("forever.gif"));
    TempDir saved;
    BackgroundProgram board = start_board({"--no-draw", "--frames=8", "--save=" + saved.path});
    BackgroundProgram pusher = start_panelpush({"-a", "-p", "0", temp.file("forever.gif"), BOARD_ADDRESS});
    ProgramResult served = stop_program(board, 0, 30);
    ProgramResult pushed = stop_program(pusher, SIGINT);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(pushed.err, "");
    const std::string tail = std::string(SENDING) + "Caught ctrl-c, exiting ...\n";
    ASSERT_GE(pushed.out.size(), tail.size());
    EXPECT_EQ(pushed.out.substr(pushed.out.size() - tail.size()), tail);
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(saved_frame(saved, n), one_play[(n - 1) % 3]) << "frame " << n;
}

// Each encoder's optimised files (offsets, transparency, every disposal) against that
// encoder's own composited frames. The canvas is larger than the board: only its top
// left shows.
TEST_F(AnimationLink, EncodersOwnCompositedFramesReachTheBoard) {
    REQUIRE_TOOL("convert", "imagemagick");
    REQUIRE_TOOL("gifsicle", "gifsicle");
    constexpr int WIDTH = 96, HEIGHT = 40;
    write_pictures(5, WIDTH, HEIGHT);
    const std::string full = temp.file("full.gif");
    shell("convert -delay 1 -loop 0 " + raw_list(5, WIDTH, HEIGHT) + " " + full);
    // A picture with a moving box on a fixed scene, so that optimisers make small images.
    shell("convert -delay 1 -size 96x40 xc:black -fill red -draw 'rectangle 2,2 30,20' " +
          std::string("\\( +clone -fill lime -draw 'rectangle 10,5 40,25' \\) ") +
          "\\( +clone -fill black -draw 'rectangle 12,7 20,12' \\) " +
          "\\( +clone -fill yellow -draw 'rectangle 60,0 90,39' \\) " +
          "\\( +clone -fill black -draw 'rectangle 0,0 95,39' \\) -loop 0 " + temp.file("boxes.gif"));
    struct EncoderCase {
        const char* what;
        std::string command;   // makes case.gif from the files above
    };
    const std::string out = temp.file("case.gif");
    const EncoderCase cases[] = {
        {"ImageMagick, frames as given", "cp " + full + " " + out},
        {"ImageMagick -layers Optimize", "convert " + temp.file("boxes.gif") + " -layers Optimize " + out},
        {"ImageMagick -dispose Background, offsets",
         "convert -delay 1 -dispose Background -size 96x40 xc:black -page +10+4 -size 30x20 xc:red "
         "-page +40+10 -size 20x20 xc:lime -page +0+0 -size 8x8 xc:yellow -loop 1 " + out},
        {"ImageMagick -dispose Previous, offsets",
         "convert -delay 1 -size 96x40 xc:green -dispose Previous -page +10+4 -size 30x20 xc:red "
         "-page +40+10 -size 20x20 xc:yellow -page +70+30 -size 20x8 xc:black -loop 1 " + out},
        {"gifsicle -O2", "gifsicle -O2 " + full + " -o " + out},
        {"gifsicle -O3 on boxes", "gifsicle -O3 " + temp.file("boxes.gif") + " -o " + out},
    };
    for (const EncoderCase& c : cases) {
        SCOPED_TRACE(c.what);
        shell(c.command);
        // gifsicle's own composition is its unoptimised file; ImageMagick's is -coalesce.
        shell("gifsicle --no-loopcount " + out + " -o " + temp.file("once.gif"));
        std::vector<std::string> wanted;
        if (std::string(c.what).rfind("gifsicle", 0) == 0) {
            shell("gifsicle -U " + temp.file("once.gif") + " -o " + temp.file("composited.gif"));
            wanted = coalesced_frames(temp.file("composited.gif"));
        } else {
            wanted = coalesced_frames(temp.file("once.gif"));
        }
        ASSERT_GE(wanted.size(), 2u);
        PlayRun run = play(temp.file("once.gif"), {"-p", "0"});
        EXPECT_EQ(run.pushed.status, 0) << run.pushed.err;
        expect_frames(run.frames, wanted);
    }
}

// Pillow with each disposal method, partial frames and a transparent index; Pillow's seek
// gives its composited frames (alpha 0 where nothing was painted: dark).
TEST_F(AnimationLink, PillowFramesWithEveryDisposal) {
    if (!file_exists(PYTHON_WITH_PILLOW)) GTEST_SKIP() << "python3 is missing: apt-get install python3-pil";
    const std::string script = R"(
import sys
from PIL import Image, ImageDraw
out, frames_dir, disposal = sys.argv[1], sys.argv[2], int(sys.argv[3])
colours = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 0)]
frames = []
for n in range(5):
    im = Image.new('RGB', (88, 36), colours[n % 4] if n == 0 else (0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rectangle([4 + 9 * n, 2 + 3 * n, 30 + 9 * n, 14 + 3 * n], fill=colours[(n + 1) % 4])
    d.rectangle([60 - 5 * n, 20, 70 - 5 * n, 30], fill=colours[(n + 2) % 4])
    frames.append(im)
frames[0].save(out, save_all=True, append_images=frames[1:], duration=20, disposal=disposal,
               optimize=True, transparency=0)
im = Image.open(out)
for n in range(im.n_frames):
    im.seek(n)
    rgba = im.convert('RGBA')
    raw = bytearray()
    for y in range(32):
        for x in range(80):
            r, g, b, a = rgba.getpixel((x, y))
            raw += bytes([r, g, 0]) if a else bytes([0, 0, 0])
    open('%s/f-%03d.rgb' % (frames_dir, n), 'wb').write(raw)
)";
    write_file(temp.file("make.py"), script);
    for (int disposal : {0, 1, 2, 3}) {
        SCOPED_TRACE("disposal " + std::to_string(disposal));
        TempDir composited;
        const std::string gif = temp.file("pillow" + std::to_string(disposal) + ".gif");
        ProgramResult made = shell(std::string(PYTHON_WITH_PILLOW) + " " + temp.file("make.py") + " " + gif + " " +
                                   composited.path + " " + std::to_string(disposal));
        if (made.err.find("No module named 'PIL'") != std::string::npos) {
            GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
        }
        std::vector<std::string> wanted;
        for (int n = 0;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "f-%03d.rgb", n);
            if (!file_exists(composited.file(name))) break;
            wanted.push_back(frame_of_rgb(read_file(composited.file(name)), FRAME_WIDTH));
        }
        ASSERT_EQ(wanted.size(), 5u);
        PlayRun run = play(gif, {"-p", "0"});
        EXPECT_EQ(run.pushed.status, 0) << run.pushed.err;
        expect_frames(run.frames, wanted);
    }
}

// With a board that acknowledges at once, every frame's first send comes its delay after
// the one before (0 and 1 centiseconds count as 10); -p replaces every delay.
TEST_F(AnimationLink, FramesStayForTheirDelaysOrThePace) {
    REQUIRE_TOOL("convert", "imagemagick");
    write_pictures(5);
    const std::string p = temp.file("p");
    // (ImageMagick writes no loop extension for -loop 1; gifsicle sets the count.)
    shell("convert -size 80x32 -depth 8 -delay 15 rgb:" + p + "0.raw -delay 30 rgb:" + p + "1.raw -delay 0 rgb:" + p +
          "2.raw -delay 1 rgb:" + p + "3.raw -delay 5 rgb:" + p + "4.raw " + temp.file("made.gif"));
    shell("gifsicle --loopcount=1 " + temp.file("made.gif") + " -o " + temp.file("timed.gif"));
    struct TimingCase {
        const char* what;
        std::vector<std::string> options;
        std::vector<double> holds_ms;   // of the first nine frames
    };
    const TimingCase cases[] = {
        {"the file's delays", {}, {150, 300, 100, 100, 50, 150, 300, 100, 100}},
        {"-p 40", {"-p", "40"}, {40, 40, 40, 40, 40, 40, 40, 40, 40}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlayRun run = play(temp.file("timed.gif"), c.options);
        EXPECT_EQ(run.pushed.status, 0) << run.pushed.err;
        ASSERT_EQ(run.arrivals.size(), 10u) << run.served.out;
        const std::vector<double> gaps = gaps_between(run.arrivals);
        double earliest = 1e9, latest = -1e9;
        for (std::size_t n = 0; n < gaps.size(); ++n) {
            earliest = std::min(earliest, gaps[n] - c.holds_ms[n]);
            latest = std::max(latest, gaps[n] - c.holds_ms[n]);
        }
        std::printf("%s: gaps from %.3f to %.3f ms off the holds\n", c.what, earliest, latest);
        for (std::size_t n = 0; n < gaps.size(); ++n) {
            EXPECT_GE(gaps[n], c.holds_ms[n] - ARRIVAL_JITTER_MS) << "after frame " << n + 1;
            EXPECT_LE(gaps[n], c.holds_ms[n] + LATE_SEND_MS) << "after frame " << n + 1;
        }
    }
}

// A board slower than the delays: the next frame never goes before this one's ACK.
TEST_F(AnimationLink, NextFrameWaitsForTheAck) {
    REQUIRE_TOOL("convert", "imagemagick");
    write_pictures(3);
    shell("convert -delay 1 " + raw_list(3) + " " + temp.file("made.gif"));
    shell("gifsicle --loopcount=1 " + temp.file("made.gif") + " -o " + temp.file("quick.gif"));
    const std::vector<std::string> one_play = coalesced_frames(temp.file("quick.gif"));
    PlayRun run = play(temp.file("quick.gif"), {}, {"--ack=delay:250"});
    EXPECT_EQ(run.pushed.status, 0) << run.pushed.err;
    expect_frames(run.frames, repeated(one_play, 2));
    for (double gap : gaps_between(run.arrivals)) EXPECT_GE(gap, 250 - ARRIVAL_JITTER_MS);
}

// Over a background: it shows wherever the animation's frame is dark.
TEST_F(AnimationLink, FramesLieOverTheBackground) {
    REQUIRE_TOOL("convert", "imagemagick");
    shell("convert -delay 1 -size 80x32 xc:black -fill red -draw 'rectangle 0,0 39,31' \\( +clone -fill black "
          "-draw 'rectangle 0,0 79,31' -fill lime -draw 'rectangle 40,0 79,15' \\) -loop 1 " + temp.file("half.gif"));
    shell("gifsicle --no-loopcount " + temp.file("half.gif") + " -o " + temp.file("once.gif"));
    const Painter background = checker_background;
    write_file(temp.file("back.rgb"), rgb_image(background));
    PlayRun run = play(temp.file("once.gif"), {"-b", temp.file("back.rgb")});
    EXPECT_EQ(run.pushed.status, 0) << run.pushed.err;
    const Painter first = [](int x, int) { return x < 40 ? PIXEL_RED : PIXEL_DARK; };
    const Painter second = [](int x, int y) { return x >= 40 && y < 16 ? PIXEL_GREEN : PIXEL_DARK; };
    expect_frames(run.frames, {expected_frame(first, FRAME_WIDTH, 0, &background),
                               expected_frame(second, FRAME_WIDTH, 0, &background)});
}

// The third image cut in its data: the first two frames are shown, then one line names
// the image, and the status is 1.
TEST_F(AnimationLink, TruncatedThirdImageEndsThePlayAfterTwoFrames) {
    REQUIRE_TOOL("convert", "imagemagick");
    write_pictures(4);
    shell("convert -delay 1 " + raw_list(4) + " -loop 0 " + temp.file("whole.gif"));
    const std::vector<std::string> frames = coalesced_frames(temp.file("whole.gif"));
    const std::string whole = read_file(temp.file("whole.gif"));
    const std::vector<ImageLocation> images = locate_images(whole);
    ASSERT_GE(images.size(), 3u);
    // The descriptor's 9 bytes, the code-size byte and 40 bytes of data.
    write_file(temp.file("cut.gif"), whole.substr(0, images[2].descriptor_offset + 9 + 1 + 40));
    PlayRun run = play(temp.file("cut.gif"));
    EXPECT_EQ(run.pushed.err, temp.file("cut.gif") + ": image 3 is truncated\n");
    EXPECT_EQ(run.pushed.status, 1);
    expect_frames(run.frames, {frames[0], frames[1]});
}

// A board that acknowledges three frames and falls silent: -w 2 gives up on the fourth.
TEST_F(AnimationLink, WaitLimitGivesUpWhenTheBoardStopsMidPlay) {
    REQUIRE_TOOL("convert", "imagemagick");
    write_pictures(5);
    shell("convert -delay 2 " + raw_list(5) + " -loop 0 " + temp.file("five.gif"));
    BackgroundProgram board = start_board({"--no-draw", "--frames=3"});
    const auto start = std::chrono::steady_clock::now();
    ProgramResult pushed = run_panelpush({"-a", "-w", "2", temp.file("five.gif"), BOARD_ADDRESS});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ProgramResult served = stop_program(board, 0);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(pushed.err, std::string("No acknowledgement from ") + BOARD_ADDRESS + " after 2 s, giving up\n");
    EXPECT_EQ(pushed.status, 1);
    EXPECT_GE(seconds, 2.0);
}

// Writes the file into the FIFO at path once, as panelpush opens it once: first up to
// cut, and the rest after a pause. Gives up on a reader that never comes.
void feed_fifo(const std::string& path, const std::string& file, std::size_t cut, std::chrono::milliseconds pause) {
    auto open_writer = [&]() {
        // Non-blocking, so that a reader that has ended cannot hold the test up.
        for (int tries = 0; tries < 2000; ++tries) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                fcntl(fd, F_SETFL, 0);
                return fd;
            }
            usleep(10 * 1000);
        }
        return -1;
    };
    auto write_all = [](int fd, const char* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t written = write(fd, bytes, count);
            if (written <= 0) return;
            bytes += written;
            count -= static_cast<std::size_t>(written);
        }
    };
    const int fd = open_writer();
    if (fd < 0) return;
    write_all(fd, file.data(), cut);
    std::this_thread::sleep_for(pause);
    write_all(fd, file.data() + cut, file.size() - cut);
    close(fd);
}

// Two 80 x 32 images of the four colours, each for 20 ms, with the loop extension given.
std::string two_image_gif(const std::string& loop, std::size_t* first_image_end = nullptr) {
    const std::vector<Rgb> colors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    std::vector<int> first(FRAME_WIDTH * FRAME_HEIGHT), second(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<int>(i % 4);
        second[i] = static_cast<int>(3 - i % 4);
    }
    const std::string head = gif_header(FRAME_WIDTH, FRAME_HEIGHT, colors) + loop + graphic_control(0, 2) +
                             image_descriptor(FRAME_WIDTH, FRAME_HEIGHT) + encoded_data(first, 2);
    if (first_image_end != nullptr) *first_image_end = head.size();
    return head + graphic_control(0, 2) + image_descriptor(FRAME_WIDTH, FRAME_HEIGHT) + encoded_data(second, 2) + ";";
}

// -w counts only the wait for the board: the second image, which comes slowly (here
// through a FIFO, 2.5 s late), is read while the first frame's ACK is already there,
// and the first frame is not given up on for that. The FIFO is opened once, by the player.
TEST_F(AnimationLink, WaitLimitCountsNoTimeSpentReadingTheNextImage) {
    signal(SIGPIPE, SIG_IGN);   // should panelpush leave the FIFO early
    std::size_t head = 0;
    const std::string gif = two_image_gif("", &head);
    const std::string fifo = temp.file("slow.gif");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread feeder(feed_fifo, fifo, gif, head, std::chrono::milliseconds(2500));
    PlayRun run = play(fifo, {"-w", "1"});
    feeder.join();
    EXPECT_EQ(run.pushed.err, "");
    EXPECT_EQ(run.pushed.status, 0);
    EXPECT_EQ(run.frames.size(), 2u) << run.served.out;
}

// The first image damaged: the still loader refuses it as it always did (status 255);
// -a on a raw picture shows that one picture.
TEST_F(AnimationLink, DamagedFirstImageFailsAsAStillAndRawPlaysOnce) {
    REQUIRE_TOOL("convert", "imagemagick");
    write_pictures(3);
    shell("convert -delay 1 " + raw_list(3) + " " + temp.file("whole.gif"));
    const std::string whole = read_file(temp.file("whole.gif"));
    write_file(temp.file("cut.gif"), whole.substr(0, locate_first_image(whole).descriptor_offset - 1 + 30));
    BackgroundProgram board = start_board({"--no-draw", "--log"});
    ProgramResult cut = run_panelpush({"-a", temp.file("cut.gif"), BOARD_ADDRESS});
    EXPECT_EQ(cut.status, 255);
    EXPECT_EQ(cut.out.find(SENDING), std::string::npos);
    ProgramResult raw = run_panelpush({"-a", image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
    EXPECT_EQ(raw.status, 0) << raw.err;
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(count_of(served.out, "kind=frame"), 1u) << served.out;
}

// In file mode -a writes every frame of one play as the player composites it, the
// background left out; without -a the file holds the first image, as always.
TEST_F(AnimationLink, FileModeWritesEveryFrameWithAAndTheFirstWithout) {
    REQUIRE_TOOL("convert", "imagemagick");
    write_pictures(3);
    shell("convert -delay 1 " + raw_list(3) + " -loop 0 " + temp.file("three.gif"));
    const std::vector<std::string> frames = coalesced_frames(temp.file("three.gif"));
    write_file(temp.file("back.rgb"), rgb_image(checker_background));
    ProgramResult plain = run_program({PANELPUSH_PATH, temp.file("three.gif"), temp.file("plain.bin")});
    ProgramResult animated =
        run_program({PANELPUSH_PATH, "-a", "-b", temp.file("back.rgb"), temp.file("three.gif"), temp.file("animated.bin")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(animated.status, 0) << animated.err;
    EXPECT_EQ(animated.out, "Loading background " + temp.file("back.rgb") + "\n" + PIXEL_REPORT + plain.out);
    EXPECT_EQ(read_file(temp.file("plain.bin")), frames[0]);
    EXPECT_EQ(read_file(temp.file("animated.bin")), frames[0] + frames[1] + frames[2]);
}

// An image that cannot be read on the way: the player's line, status 1, and no file.
TEST_F(AnimationLink, FileModeRemovesTheFileWhenALaterImageIsCut) {
    REQUIRE_TOOL("convert", "imagemagick");
    write_pictures(4);
    shell("convert -delay 1 " + raw_list(4) + " " + temp.file("whole.gif"));
    const std::string whole = read_file(temp.file("whole.gif"));
    const std::vector<ImageLocation> images = locate_images(whole);
    ASSERT_GE(images.size(), 3u);
    write_file(temp.file("cut.gif"), whole.substr(0, images[2].descriptor_offset + 9 + 1 + 40));
    for (const char* output : {"cut.c", "cut.bin"}) {
        SCOPED_TRACE(output);
        ProgramResult result = run_program({PANELPUSH_PATH, "-a", temp.file("cut.gif"), temp.file(output)});
        EXPECT_EQ(result.err, temp.file("cut.gif") + ": image 3 is truncated\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(file_exists(temp.file(output)));
    }
}

// A .bin of N frames with -a: each frame in turn, 100 ms apart (or -p), once, over the
// background; the status is 0 after the last one's ACK.
TEST_F(AnimationLink, FrameFilePlaysEachFrameOnceAtItsPace) {
    std::string bin;
    std::vector<std::string> frames;
    for (int n = 0; n < 4; ++n) {
        frames.push_back(expected_frame([n](int x, int y) { return band_code(n, x, y); }, FRAME_WIDTH, 0, nullptr));
        bin += frames.back();
    }
    write_file(temp.file("frames.bin"), bin);
    write_file(temp.file("back.rgb"), rgb_image(checker_background));
    struct PaceCase {
        const char* what;
        std::vector<std::string> options;
        double hold_ms;
    };
    for (const PaceCase& c : {PaceCase{"100 ms without -p", {}, 100}, PaceCase{"-p 30", {"-p", "30"}, 30}}) {
        SCOPED_TRACE(c.what);
        PlayRun run = play(temp.file("frames.bin"), c.options);
        EXPECT_EQ(run.pushed.status, 0) << run.pushed.err;
        EXPECT_EQ(run.pushed.out, SENDING);
        expect_frames(run.frames, frames);
        for (double gap : gaps_between(run.arrivals)) {
            EXPECT_GE(gap, c.hold_ms - ARRIVAL_JITTER_MS);
            EXPECT_LE(gap, c.hold_ms + LATE_SEND_MS);
        }
    }
    const Painter background = checker_background;
    PlayRun over = play(temp.file("frames.bin"), {"-p", "0", "-b", temp.file("back.rgb")});
    EXPECT_EQ(over.pushed.status, 0) << over.pushed.err;
    ASSERT_EQ(over.frames.size(), 4u);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(over.frames[n], expected_frame([n](int x, int y) { return band_code(n, x, y); }, FRAME_WIDTH, 0,
                                                 &background))
            << "frame " << n + 1;
    }
}

// -a on a FIFO: the one open reads the file as it comes. A file that plays once plays and
// ends with status 0; one that loops plays once, then says in one line that it cannot go
// back, status 1.
TEST_F(AnimationLink, FifoPlaysOnceAndSaysWhenItCannotLoop) {
    signal(SIGPIPE, SIG_IGN);
    struct FifoCase {
        const char* what;
        std::string loop;
        std::string message;   // after the fifo's name
        int status;
    };
    const FifoCase cases[] = {
        {"no loop extension", "", "", 0},
        {"loop count 1", loop_extension(1), ": cannot go back to its first image: Illegal seek\n", 1},
    };
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string gif = two_image_gif(c.loop);
        const std::string fifo = temp.file(std::string("fifo") + std::to_string(c.status) + ".gif");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread feeder(feed_fifo, fifo, gif, gif.size(), std::chrono::milliseconds(0));
        PlayRun run = play(fifo, {"-p", "0"});
        feeder.join();
        EXPECT_EQ(run.pushed.err, c.message.empty() ? "" : fifo + c.message);
        EXPECT_EQ(run.pushed.status, c.status);
        EXPECT_EQ(run.frames.size(), 2u) << run.served.out;
    }
}

// The first frame of -a is what the still shows (panelpush without -a, to the same board),
// and -a prints the still's lines for it: the same GIF lines and size warning before
// "Sending via udp ...". Where a still shows what the player did not: a -b GIF whose codes
// the foreground's indices past its table keep, a logical screen of 0 x 0, an image whose
// data are followed by neither the terminator nor the trailer (the still shows it, and the
// play ends there, as after the trailer).
TEST_F(AnimationLink, FirstFrameIsTheStillsFrameWithItsLines) {
    const std::vector<Rgb> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    const std::vector<Rgb> eight = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
                                    {255, 255, 0}, {0, 255, 0}, {255, 0, 0}, {255, 255, 0}};
    auto picture = [](int colors) {
        std::vector<int> indices;
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x) indices.push_back((x / 3 + y) % colors);
        return indices;
    };
    write_file(temp.file("back.gif"), gif_header(80, 32, eight) + image_descriptor(80, 32) +
                                          encoded_data(std::vector<int>(80 * 32, 0), 3) + ";");
    const std::string image = image_descriptor(80, 32) + encoded_data(picture(4), 2);
    const std::string second = graphic_control(0, 2) + image_descriptor_at(8, 8, 4, 2) + encoded_data({1, 1, 2, 2, 3, 3, 1, 1}, 2);
    struct StillCase {
        const char* what;
        std::string file;
        std::vector<std::string> options;
        std::string message;   // of -a after the first frame, after the file's name
        int status;
    };
    const StillCase cases[] = {
        {"plain", gif_header(80, 32, four) + image + second + ";", {}, "", 0},
        {"indices past the table over a -b GIF",
         gif_header(80, 32, {{0, 0, 0}, {0, 255, 0}}) + image_descriptor(80, 32) + encoded_data(picture(8), 3) + second + ";",
         {"-b", temp.file("back.gif")}, "", 0},
        {"screen 0 x 0", gif_header(0, 0, four) + image + ";", {}, "", 0},
        {"data followed by neither terminator nor trailer",
         gif_header(80, 32, four) + image_descriptor(80, 32) +
             image_data(2, pack_codes(lzw_encode(picture(4), 2), 2), 255, false),
         {}, "", 0},
    };
    for (const StillCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string gif = temp.file("still.gif");
        write_file(gif, c.file);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {gif, BOARD_ADDRESS});
        PlayRun still = push(arguments);
        EXPECT_EQ(still.pushed.status, 0) << still.pushed.err;
        ASSERT_EQ(still.frames.size(), 1u);
        PlayRun played = play(gif, c.options);
        EXPECT_EQ(played.pushed.out, still.pushed.out);
        EXPECT_EQ(played.pushed.err, c.message.empty() ? "" : gif + c.message);
        EXPECT_EQ(played.pushed.status, c.status);
        ASSERT_GE(played.frames.size(), 1u);
        EXPECT_EQ(played.frames[0], still.frames[0]);
    }
}

// The environment entry ASAN_OPTIONS with more options after the run's own.
std::string asan_options_with(const std::string& more) {
    const char* own = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + std::string(own != nullptr ? own : "") + ":" + more;
}

// A 65535 x 65535 screen whose first image covers it: the still would take 1 GiB for it,
// the player a line of the screen's width. Under an address-space limit of 64 MB -a plays
// it (its data end after 80 pixels of row 0: the rest is dark). A sanitizer build cannot
// run under such a limit; there the sanitizer's allocator refuses any block above 64 MB.
TEST_F(AnimationLink, HugeFirstImagePlaysInSixtyFourMegabytes) {
    const std::vector<Rgb> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    std::vector<int> row(80);
    for (int x = 0; x < 80; ++x) row[static_cast<std::size_t>(x)] = x / 4 % 4;
    const std::string gif = temp.file("huge.gif");
    write_file(gif, gif_header(65535, 65535, four) + image_descriptor(65535, 65535) + encoded_data(row, 2) + ";");
    BackgroundProgram board = start_board({"--no-draw", "--log"});
    TempDir saved;
    ProgramOptions options = outside_options();
    options.timeout_seconds = 20;
#if PANEL_TEST_UNDER_ASAN
    options.environment = {asan_options_with("max_allocation_size_mb=64:allocator_may_return_null=1")};
    const std::string limit;
#else
    const std::string limit = "ulimit -v 65536 && ";
#endif
    const std::string command = limit + "exec " + std::string(PANELPUSH_PATH) + " -a " + gif + " " + BOARD_ADDRESS;
    ProgramResult pushed = run_program(in_namespace(network.near_name, {"/bin/sh", "-c", command}), options);
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(pushed.err, "");
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(pushed.out, "GIF: reading global colormap with 4 colors\nGIF warning: unsupported image height!\n"
                          "GIF: image size 65535 x 65535\nGIF: mapping colors\nGIF: decoder succeeded\n"
                          "image size is not 80 x 32 or wider!\n" + std::string(SENDING));
    EXPECT_EQ(count_of(served.out, "kind=frame"), 1u) << served.out;
}

// The first image is read once: panelpush opens the file once and reads each of its bytes
// once, as strace counts the openat and read calls on it.
TEST_F(AnimationLink, FirstImageIsReadOnce) {
    REQUIRE_TOOL("strace", "strace");
    std::vector<int> noise(320 * 64);
    TestRandom random(19);
    for (int& index : noise) index = random.below(4);
    const std::vector<Rgb> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    const std::string bytes = gif_header(320, 64, four) + image_descriptor(320, 64) + encoded_data(noise, 2) +
                              graphic_control(0, 2) + image_descriptor_at(8, 8, 4, 2) +
                              encoded_data({1, 1, 2, 2, 3, 3, 1, 1}, 2) + ";";
    ASSERT_GT(bytes.size(), 4096u) << "more than one read of stdio's buffer";
    const std::string gif = temp.file("counted.gif");
    write_file(gif, bytes);
    const std::string trace = temp.file("trace");
    BackgroundProgram board = start_board({"--no-draw", "--log"});
    ProgramOptions options = outside_options();
    options.timeout_seconds = 20;
    // LeakSanitizer cannot run under ptrace; every other run of panelpush checks for leaks.
    if (PANEL_TEST_UNDER_ASAN) options.environment = {asan_options_with("detect_leaks=0")};
    ProgramResult pushed = run_program(
        in_namespace(network.near_name, {"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat,open,read,close", "-o",
                                         trace, PANELPUSH_PATH, "-a", "-p", "0", gif, BOARD_ADDRESS}),
        options);
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(pushed.status, 0) << pushed.err;
    EXPECT_EQ(count_of(served.out, "kind=frame"), 2u) << served.out;
    EXPECT_EQ(count_of(pushed.out, "GIF: decoder succeeded\n"), 1u) << pushed.out;
    // The descriptor that holds the file while it is open, and the bytes read through it.
    int opens = 0;
    long long read_bytes = 0;
    std::string open_fd;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t call = line.find(' ') == std::string::npos ? 0 : line.find_first_not_of(' ', line.find(' '));
        const std::string rest = line.substr(call);
        const std::size_t equals = rest.rfind(" = ");
        if (equals == std::string::npos) continue;
        const std::string result = rest.substr(equals + 3);
        if ((rest.rfind("openat(", 0) == 0 || rest.rfind("open(", 0) == 0) && rest.find("\"" + gif + "\"") != std::string::npos) {
            ++opens;
            open_fd = result.substr(0, result.find(' '));
        } else if (!open_fd.empty() && rest.rfind("read(" + open_fd + ",", 0) == 0) {
            read_bytes += std::atoll(result.c_str());
        } else if (!open_fd.empty() && rest.rfind("close(" + open_fd + ")", 0) == 0) {
            open_fd.clear();
        }
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(read_bytes, static_cast<long long>(bytes.size()));
}

// A logical screen of 65535 x 65535 with thousands of small images, some inside the
// board's window: every one reaches the board, and the heap stays small and the same
// whatever the number of images (nothing per frame). The heap is measured by a probe
// preloaded into panelpush, which the sanitizers' own allocator rules out.
std::string huge_screen_gif(int images) {
    const std::vector<Rgb> colors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    std::string gif = gif_header(65535, 65535, colors);
    gif += loop_extension(1);   // two plays
    for (int n = 0; n < images; ++n) {
        // Disposals 0 to 3 in turn, transparent index 0; every third image off the board.
        gif += graphic_control(n % 4, 0, 0);
        const int x = n % 3 == 2 ? 30000 + n : (n * 7) % 76, y = n % 3 == 2 ? 60000 : (n * 3) % 28;
        std::vector<int> indices(64);
        for (int i = 0; i < 64; ++i) indices[static_cast<std::size_t>(i)] = (i + n) % 4;
        gif += image_descriptor_at(x, y, 8, 8) + encoded_data(indices, 2);
    }
    return gif + ";";
}

TEST_F(AnimationLink, HugeScreenWithManyImagesKeepsTheHeapSmall) {
    struct HeapFigures {
        unsigned long calls;
        unsigned long peak_bytes;
    };
    auto run_with = [&](int images) {
        const std::string gif = temp.file("huge" + std::to_string(images) + ".gif");
        write_file(gif, huge_screen_gif(images));
        BackgroundProgram board = start_board({"--no-draw"});
        std::vector<std::string> argv = panelpush_argv({"-a", "-p", "0", gif, BOARD_ADDRESS});
        ProgramOptions options = outside_options();
        options.timeout_seconds = 120;
        const std::string figures = temp.file("heap" + std::to_string(images));
#if !PANEL_TEST_UNDER_ASAN
        options.environment = {std::string("LD_PRELOAD=") + HEAP_PROBE_PATH, "LINK_ALLOC_PROBE_FILE=" + figures};
#endif
        ProgramResult pushed = run_program(argv, options);
        ProgramResult served = stop_program(board, SIGTERM);
        EXPECT_EQ(pushed.status, 0) << pushed.out << pushed.err;
        EXPECT_NE(served.err.find(" " + std::to_string(2 * images) + " frames, "), std::string::npos) << served.err;
        HeapFigures heap = {0, 0};
        std::ifstream(figures, std::ios::binary).read(reinterpret_cast<char*>(&heap), sizeof heap);
        return heap;
    };
    const HeapFigures few = run_with(1000);
    const HeapFigures many = run_with(10000);
#if !PANEL_TEST_UNDER_ASAN
    std::printf("panelpush heap: %lu calls, peak %lu bytes with 1000 images; %lu calls, peak %lu bytes with 10000\n",
                few.calls, few.peak_bytes, many.calls, many.peak_bytes);
    EXPECT_GT(many.calls, 0u) << "the probe ran";
    EXPECT_EQ(many.calls, few.calls) << "no heap call per image";
    EXPECT_EQ(many.peak_bytes, few.peak_bytes);
    EXPECT_LT(many.peak_bytes, 512u * 1024) << "a few hundred KiB at most";
#else
    (void)few;
    (void)many;
#endif
}

}  // namespace
