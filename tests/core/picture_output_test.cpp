// panelpush's .png and .gif outputs, run as a user runs it: pictures in the board's four
// colours that Pillow and gifsicle read as any picture, with the delays and the play count
// of the animation or the scroll, and that panelpush reads back to the same frames. Every
// run has its own folder and network namespace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/frame_samples.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

using namespace frame_samples;

namespace {

const std::string CLEAN = "Pixel errors: red 0, green 0, blue 0\n";
const std::string TO_PNG = "Converting to PNG picture ...\n";
const std::string TO_GIF = "Converting to GIF picture ...\n";
const std::string READ_PICTURE = std::string(SOURCE_DIR) + "/tests/core/read_picture.py";
const std::string BOARD_PALETTE = "0,0,0,255,0,0,0,255,0,255,255,0";

// What Pillow read of a picture (read_picture.py).
struct ReadPicture {
    std::string head;                  // "picture FORMAT MODE WIDTH HEIGHT"
    std::string palette;               // its first four colours, or ""
    std::string loop;                  // "loop N", "loop none", or "" for a PNG
    std::vector<Frame> frames;
    std::vector<long> durations_ms;
};

Frame frame_of_hex(const std::string& hex) {
    Frame frame;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) frame.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return frame;
}

// The frames of a file of N x 640 bytes.
std::vector<Frame> frames_of(const std::string& bytes) {
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + FRAME_SIZE <= bytes.size(); at += FRAME_SIZE) {
        frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + FRAME_SIZE));
    }
    return frames;
}

// The frame shifted left by columns, the left columns coming back on the right: what the
// scroll shows after as many steps.
Frame rotated(const Frame& frame, int columns) {
    Frame shifted(FRAME_SIZE, 0);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const int from = (x + columns) % WIDTH;
            const int code = (frame[y * 20 + from / 4] >> (6 - 2 * (from % 4))) & 3;
            shifted[y * 20 + x / 4] = static_cast<std::uint8_t>(shifted[y * 20 + x / 4] | code << (6 - 2 * (x % 4)));
        }
    }
    return shifted;
}

class PictureOutput : public testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        REQUIRE_NAMESPACES();
        if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
        REQUIRE_TOOL("gifsicle", "gifsicle");
        REQUIRE_TOOL("convert", "imagemagick");
        write_file(dir.file("in.rgb"), raw_picture_of(counting_frame()));
    }

    ProgramResult panelpush(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {PANELPUSH_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        ProgramOptions options;
        options.directory = dir.path;
        options.timeout_seconds = 60;
        return run_program(argv, options);
    }

    ProgramResult shell(const std::string& command) {
        ProgramOptions options;
        options.directory = dir.path;
        options.own_network = false;
        ProgramResult result = run_program({"/bin/sh", "-c", command}, options);
        EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
        return result;
    }

    ReadPicture read_picture(const std::string& name) {
        ReadPicture picture;
        ProgramResult read = shell("/usr/bin/python3 " + READ_PICTURE + " " + name);
        std::istringstream lines(read.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("picture ", 0) == 0) picture.head = line;
            if (line.rfind("palette ", 0) == 0) picture.palette = line.substr(8);
            if (line.rfind("loop ", 0) == 0) picture.loop = line;
            if (line.rfind("frame ", 0) == 0) {
                std::istringstream words(line.substr(6));
                long duration = 0;
                std::string hex;
                words >> duration >> hex;
                picture.durations_ms.push_back(duration);
                picture.frames.push_back(frame_of_hex(hex));
            }
        }
        return picture;
    }

    // The frames panelpush itself reads from a file with -a, through a binary output.
    std::vector<Frame> frames_read_back(const std::string& name) {
        ProgramResult read = panelpush({"-a", name, "back.bin"});
        EXPECT_EQ(read.status, 0) << read.out << read.err;
        return frames_of(read_file(dir.file("back.bin")));
    }

    // Three different frames: the counting frame, then all red, then all green.
    std::vector<Frame> three_frames() { return {counting_frame(), Frame(FRAME_SIZE, 0x55), Frame(FRAME_SIZE, 0xaa)}; }

    // ImageMagick's animation of the three frames with the given delays (hundredths).
    void make_animation(const std::string& name, const std::vector<std::string>& delays, const std::string& loop) {
        const std::vector<Frame> frames = three_frames();
        std::string command = "convert -size 80x32 -depth 8";
        for (std::size_t n = 0; n < frames.size(); ++n) {
            write_file(dir.file("p" + std::to_string(n) + ".rgb"), raw_picture_of(frames[n]));
            command += " -delay " + delays[n] + " rgb:p" + std::to_string(n) + ".rgb";
        }
        shell(command + " -loop " + loop + " " + name);
    }
};

// A still as a PNG and as a GIF: 80 x 32, indexed in the board's four colours, and read
// back, by Pillow and by panelpush, as the same frame.
TEST_F(PictureOutput, StillsReadBackToTheSameFrame) {
    for (const char* name : {"still.png", "still.gif", "STILL.PNG"}) {
        SCOPED_TRACE(name);
        ProgramResult written = panelpush({"in.rgb", name});
        const bool png = std::string(name).find(".png") != std::string::npos ||
                         std::string(name).find(".PNG") != std::string::npos;
        EXPECT_EQ(written.out, CLEAN + (png ? TO_PNG : TO_GIF));
        EXPECT_EQ(written.err, "");
        EXPECT_EQ(written.status, 0);
        const ReadPicture picture = read_picture(name);
        EXPECT_EQ(picture.head, std::string("picture ") + (png ? "PNG" : "GIF") + " P 80 32");
        EXPECT_EQ(picture.palette, BOARD_PALETTE);
        EXPECT_EQ(picture.frames, std::vector<Frame>{counting_frame()});
        if (!png) {
            EXPECT_EQ(picture.loop, "loop none");
        }
        EXPECT_EQ(frames_read_back(name), std::vector<Frame>{counting_frame()});
    }
    // A picture of another size is refused as a frame file refuses it.
    shell("convert -size 96x32 xc:red wide.gif");
    ProgramResult wide = panelpush({"wide.gif", "wide.png"});
    EXPECT_EQ(wide.status, 1);
    EXPECT_NE(wide.out.find("image size is not 80 x 32\n"), std::string::npos) << wide.out;
    EXPECT_FALSE(file_exists(dir.file("wide.png")));
}

// -a to a GIF: every frame of one play as the player shows it, each with its delay (0 and
// 1 hundredths shown 10, as the player and browsers show them), and the play count, which
// gifsicle reads as the input's; -p replaces every delay.
TEST_F(PictureOutput, AnAnimationKeepsItsDelaysAndPlays) {
    make_animation("magick.gif", {"15", "0", "30"}, "0");
    ProgramResult written = panelpush({"-a", "magick.gif", "out.gif"});
    EXPECT_EQ(written.status, 0) << written.out << written.err;
    EXPECT_NE(written.out.find(TO_GIF), std::string::npos) << written.out;
    const ReadPicture picture = read_picture("out.gif");
    EXPECT_EQ(picture.palette, BOARD_PALETTE);
    EXPECT_EQ(picture.frames, three_frames());
    EXPECT_EQ(picture.durations_ms, (std::vector<long>{150, 100, 300}));
    EXPECT_EQ(picture.loop, "loop 0");
    const std::string info = shell("gifsicle --info out.gif").out;
    EXPECT_NE(info.find("3 images"), std::string::npos) << info;
    EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    EXPECT_EQ(frames_read_back("out.gif"), three_frames());

    shell("gifsicle --loopcount=2 magick.gif -o twice.gif");
    ASSERT_EQ(panelpush({"-a", "-p", "250", "twice.gif", "paced.gif"}).status, 0);
    const ReadPicture paced = read_picture("paced.gif");
    EXPECT_EQ(paced.durations_ms, (std::vector<long>{250, 250, 250}));
    EXPECT_NE(shell("gifsicle --info paced.gif").out.find("loop count 2"), std::string::npos);
}

// A file of frames plays once, 100 ms each: no loop extension, and a frame the same as the
// one before is one image, shown as long as both.
TEST_F(PictureOutput, FramesOfAFilePlayOnceAndRepeatsMerge) {
    const std::vector<Frame> frames = three_frames();
    write_file(dir.file("frames.bin"), as_string(frames[0]) + as_string(frames[1]) + as_string(frames[1]));
    ProgramResult written = panelpush({"-a", "frames.bin", "frames.gif"});
    EXPECT_EQ(written.out, TO_GIF);
    EXPECT_EQ(written.status, 0) << written.err;
    const ReadPicture picture = read_picture("frames.gif");
    EXPECT_EQ(picture.frames, (std::vector<Frame>{frames[0], frames[1]}));
    EXPECT_EQ(picture.durations_ms, (std::vector<long>{100, 200}));
    EXPECT_EQ(picture.loop, "loop none");
    EXPECT_EQ(shell("gifsicle --info frames.gif").out.find("loop"), std::string::npos);
}

// -s to a GIF: one pass across, a frame for every column, 40 ms each or the -p pace,
// played for ever.
TEST_F(PictureOutput, AScrollIsOnePassAcross) {
    for (const std::vector<std::string>& pace : {std::vector<std::string>{}, std::vector<std::string>{"-p", "100"}}) {
        std::vector<std::string> args = {"-s"};
        args.insert(args.end(), pace.begin(), pace.end());
        args.insert(args.end(), {"in.rgb", "scroll.gif"});
        ProgramResult written = panelpush(args);
        EXPECT_EQ(written.status, 0) << written.out << written.err;
        const ReadPicture picture = read_picture("scroll.gif");
        ASSERT_EQ(picture.frames.size(), static_cast<std::size_t>(WIDTH));
        for (int k = 0; k < WIDTH; ++k) EXPECT_EQ(picture.frames[k], rotated(counting_frame(), k)) << "frame " << k;
        EXPECT_EQ(picture.durations_ms, std::vector<long>(WIDTH, pace.empty() ? 40 : 100));
        EXPECT_EQ(picture.loop, "loop 0");
        EXPECT_NE(shell("gifsicle --info scroll.gif").out.find("loop forever"), std::string::npos);
    }
}

// A PNG of an animation or a scroll is its first frame.
TEST_F(PictureOutput, APngOfAnAnimationOrAScrollIsTheFirstFrame) {
    make_animation("magick.gif", {"15", "0", "30"}, "0");
    ASSERT_EQ(panelpush({"-a", "magick.gif", "first.png"}).status, 0);
    EXPECT_EQ(read_picture("first.png").frames, std::vector<Frame>{counting_frame()});
    ProgramResult scrolled = panelpush({"-s", "in.rgb", "scroll.png"});
    EXPECT_EQ(scrolled.status, 0) << scrolled.err;
    EXPECT_EQ(read_picture("scroll.png").frames, std::vector<Frame>{counting_frame()});
}

// The pictures panelpush writes are its own: writing them again replaces them.
TEST_F(PictureOutput, ItsOwnPicturesAreReplaced) {
    write_file(dir.file("red.rgb"), raw_picture_of(Frame(FRAME_SIZE, 0x55)));
    for (const char* name : {"again.png", "again.gif"}) {
        ASSERT_EQ(panelpush({"red.rgb", name}).status, 0);
        ProgramResult again = panelpush({"in.rgb", name});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(read_picture(name).frames, std::vector<Frame>{counting_frame()}) << name;
    }
}

// An image after the first that cannot be read ends the run: status 1, no picture left.
TEST_F(PictureOutput, ACutAnimationLeavesNoGif) {
    make_animation("magick.gif", {"15", "0", "30"}, "0");
    // Cut in the data of the third image, which follows the last graphic control extension.
    const std::string whole = read_file(dir.file("magick.gif"));
    const std::size_t third = whole.rfind("\x21\xf9\x04") + 8;
    ASSERT_EQ(whole[third], '\x2c');
    write_file(dir.file("cut.gif"), whole.substr(0, third + 14));
    ProgramResult written = panelpush({"-a", "cut.gif", "cut-out.gif"});
    EXPECT_EQ(written.status, 1);
    EXPECT_EQ(written.err, "cut.gif: image 3 is truncated\n");
    EXPECT_FALSE(file_exists(dir.file("cut-out.gif")));
}

// Every other ending of a picture that panelpush reads is refused as an output, in one line
// that names what it writes; nothing is written, an existing file stays as it was.
class RefusedPictureOutput : public testing::TestWithParam<const char*> {};

TEST_P(RefusedPictureOutput, IsNotWritten) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    write_file(dir.file("in.rgb"), raw_picture_of(counting_frame()));
    write_file(dir.file("photo.jpg"), "a photo\n");
    const std::string output = GetParam();
    ProgramOptions options;
    options.directory = dir.path;
    ProgramResult result = run_program({PANELPUSH_PATH, "in.rgb", output}, options);
    EXPECT_EQ(result.out, CLEAN);
    const std::string ending = output.substr(output.rfind('.'));
    EXPECT_EQ(result.err, "The output " + output + ": panelpush writes no " + ending +
                              " files, only .png and .gif pictures, .c and .h C source, and raw frames under any "
                              "other name: nothing written\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file(dir.file("photo.jpg")), "a photo\n");
    EXPECT_EQ(file_exists(dir.file(output)), output == "photo.jpg");
}

INSTANTIATE_TEST_SUITE_P(Endings, RefusedPictureOutput,
                         testing::Values("out.jpg", "out.JPEG", "out.webp", "out.tif", "out.tiff", "out.ppm",
                                         "out.pgm", "out.pbm", "out.pnm", "out.rgb", "photo.jpg"),
                         [](const testing::TestParamInfo<const char*>& info) { return spelled_name_of(info.param); });

}  // namespace
