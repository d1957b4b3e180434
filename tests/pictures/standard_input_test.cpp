// panelpush - OUTPUT: a picture on standard input, told by its content, read once (also
// for -a), at most 64 MiB; what is no picture gets one line naming what was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pictures/picture_files.h"
#include "tests/support/run_program.h"

using namespace picture_files;

namespace {

const std::string BINARY = "Converting to binary image ...\n";

class StandardInput : public testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        REQUIRE_NAMESPACES();
        if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
        REQUIRE_TOOL("gifsicle", "gifsicle");
    }

    ProgramResult panelpush(const std::vector<std::string>& arguments, const std::string& input = "") {
        return panelpush_in(dir.path, arguments, input);
    }

    std::string written(const std::string& name) const { return read_file(dir.file(name)); }
};

// Every format from standard input gives what the same file gives by its name: the same
// lines, but for the name, which is "standard input", and the same frame.
TEST_F(StandardInput, EveryFormatAsItsFileGivesIt) {
    const std::vector<Block> grid = grid_blocks(160, 64, 4);
    make_pictures(dir.path, {
        {.file = "in.png", .width = 160, .height = 64, .blocks = grid},
        {.file = "in.jpg", .width = 160, .height = 64, .blocks = grid, .save = R"("quality": 95)"},
        {.file = "in.webp", .width = 160, .height = 64, .blocks = grid, .save = R"("lossless": true)"},
        {.file = "in.tif", .width = 160, .height = 64, .blocks = grid},
        {.file = "in.ppm", .width = 160, .height = 64, .blocks = grid},
        {.file = "in.pgm", .width = 160, .height = 64, .blocks = grid, .mode = "L"},
        {.file = "in.pbm", .width = 160, .height = 64, .blocks = grid, .mode = "1"},
        {.file = "plain.pbm", .width = 160, .height = 64, .blocks = grid, .mode = "1", .imagemagick = {"-compress", "none"}},
    });
    write_file(dir.file("in.gif"), read_file(std::string(SOURCE_DIR) + "/tests/gif/fixtures/quadrants_80x32.gif"));
    for (const char* file : {"in.png", "in.jpg", "in.webp", "in.tif", "in.ppm", "in.pgm", "in.pbm", "plain.pbm", "in.gif"}) {
        SCOPED_TRACE(file);
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-z", "-d"}}) {
            std::vector<std::string> named = options, piped = options;
            named.insert(named.end(), {file, "named.bin"});
            piped.insert(piped.end(), {"-", "piped.bin"});
            const ProgramResult by_name = panelpush(named);
            const ProgramResult by_content = panelpush(piped, written(file));
            EXPECT_EQ(by_name.status, 0) << by_name.err;
            EXPECT_EQ(by_content.status, 0) << by_content.err;
            EXPECT_EQ(by_content.out, by_name.out);
            EXPECT_EQ(by_content.err, "");
            EXPECT_EQ(written("piped.bin"), written("named.bin"));
        }
    }
}

// -a reads standard input once and plays it from there, loops included: the C file of a
// GIF that loops once equals the one made from the file, and so do those of an animated
// WebP and PNG and of a GIF taken as a picture; a still picture is one frame.
TEST_F(StandardInput, AnimationsPlayFromWhatWasReadOnce) {
    REQUIRE_TOOL("convert", "imagemagick");
    ProgramOptions quiet;
    quiet.own_network = false;
    quiet.directory = dir.path;
    ASSERT_EQ(run_program({"/bin/sh", "-c",
                           "convert -delay 20 -size 80x32 xc:black -fill red -draw 'rectangle 10,8 29,23' "
                           "\\( -size 80x32 xc:black -fill lime -draw 'rectangle 50,8 69,23' \\) two.gif && "
                           "gifsicle --loopcount=1 two.gif -o anim.gif"},
                          quiet).status, 0);
    for (const char* output : {"anim.c", "anim.bin"}) {
        SCOPED_TRACE(output);
        const ProgramResult by_name = panelpush({"-a", "anim.gif", output});
        const std::string from_file = written(output);
        const ProgramResult by_content = panelpush({"-a", "-", output}, written("anim.gif"));
        EXPECT_EQ(by_content.status, 0) << by_content.err;
        EXPECT_EQ(by_content.out, by_name.out);
        EXPECT_EQ(written(output), from_file);
    }
    EXPECT_NE(written("anim.c").find("#define anim_plays 2ul"), std::string::npos) << "the loop is the file's";
    // An animated WebP and PNG, and the GIF taken as a picture, likewise.
    write_file(dir.file("animations.json"),
               "[{\"file\": \"anim.webp\", \"encoder\": \"pillow\", \"size\": [160, 64], \"frames\": "
               "[[[0, 0, 80, 32, [200, 40, 30, 255]]], [[40, 20, 160, 64, [40, 200, 60, 128]]]], \"durations\": [60, 150], "
               "\"loop\": 2}, {\"file\": \"anim.png\", \"encoder\": \"pillow\", \"size\": [160, 64], \"frames\": "
               "[[[0, 0, 80, 32, [200, 40, 30, 255]]], [[40, 20, 160, 64, [40, 200, 60, 128]]]], \"durations\": [60, 150], "
               "\"loop\": 2}]\n");
    quiet.timeout_seconds = 120;
    ASSERT_EQ(run_program({TEST_PYTHON, std::string(SOURCE_DIR) + "/tests/pictures/make_animations.py",
                           dir.file("animations.json"), dir.path},
                          quiet).status, 0);
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-a"}, {"-a", "-m"}}) {
        for (const char* file : {"anim.webp", "anim.png", "anim.gif"}) {
            SCOPED_TRACE(std::string(file) + " " + options.back());
            std::vector<std::string> named = options, piped = options;
            named.insert(named.end(), {file, "out.c"});
            piped.insert(piped.end(), {"-", "out.c"});
            const ProgramResult by_name = panelpush(named);
            const std::string from_file = written("out.c");
            const ProgramResult by_content = panelpush(piped, written(file));
            EXPECT_EQ(by_content.status, 0) << by_content.err;
            EXPECT_EQ(by_content.out, by_name.out);
            EXPECT_TRUE(written("out.c") == from_file);
        }
    }
    make_pictures(dir.path, {{.file = "still.png", .width = 80, .height = 32, .blocks = grid_blocks(80, 32, 2)}});
    ASSERT_EQ(panelpush({"still.png", "still.bin"}).status, 0);
    const ProgramResult still = panelpush({"-a", "-", "frames.bin"}, written("still.png"));
    EXPECT_EQ(still.status, 0) << still.err;
    EXPECT_EQ(written("frames.bin"), written("still.bin"));
}

// What is no picture, nothing, more than 64 MiB, and a damaged picture: one line each on
// standard error, status 255, no output written. Exactly 64 MiB is read whole.
TEST_F(StandardInput, NothingTooMuchOrNoPictureInOneLine) {
    make_pictures(dir.path, {{.file = "good.png", .width = 320, .height = 128, .blocks = grid_blocks(320, 128, 1)}});
    const std::string png = written("good.png");
    std::string padded = "P5\n8191 8192\n255\n";   // 64 MiB exactly: a grey picture, and bytes after it
    padded += std::string(64u * 1024 * 1024 - padded.size(), '\0');
    struct Case {
        const char* what;
        std::string input;
        std::string err;   // empty: it loads
    };
    const std::vector<Case> cases = {
        {"nothing", "", "standard input: 0 bytes, which are no GIF, PNG, JPEG, WebP, TIFF or PNM picture\n"},
        {"a raw RGB picture", std::string(7680, '\x7f'),
         "standard input: 7680 bytes, which are no GIF, PNG, JPEG, WebP, TIFF or PNM picture\n"},
        {"a text", "hello, board\n", "standard input: 13 bytes, which are no GIF, PNG, JPEG, WebP, TIFF or PNM picture\n"},
        {"one byte past 64 MiB", padded + "x", "standard input: more than 67108864 bytes (64 MiB), more than a picture may have\n"},
        {"a cut PNG", png.substr(0, png.size() / 2), "standard input: damaged PNG picture ("},
        {"a cut GIF", read_file(std::string(SOURCE_DIR) + "/tests/gif/fixtures/quadrants_80x32.gif").substr(0, 30),
         "standard input is truncated\n"},
        {"64 MiB", padded, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult result = panelpush({"-", "out.bin"}, c.input);
        if (c.err.empty()) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, "PNM: picture 8191 x 8192, scaled to 32 x 32\n" + BINARY);
            std::remove(dir.file("out.bin").c_str());
            continue;
        }
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out.find("Converting"), std::string::npos) << result.out;
        if (c.err.back() == '(') {
            EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
        EXPECT_FALSE(file_exists(dir.file("out.bin")));
    }
}

}  // namespace
