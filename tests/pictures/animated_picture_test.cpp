// GIFs taken as pictures (-m, and -d or -z, which imply it), and animated WebP and PNG
// files with -a, from real encoders: every frame must be what panelpush makes of the same
// frame saved as a PNG (Pillow composes the frames), with the file's delays and plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pictures/picture_files.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

using namespace picture_files;

namespace {

const std::string BINARY = "Converting to binary image ...\n";

// Shades that no board colour is, each of which the picture colour model maps: red, green,
// yellow, dark, and the two lit by the dithering or the thresholds in between.
const Colour SHADES[] = {{200, 40, 30}, {40, 200, 60}, {220, 210, 20}, {90, 90, 90}, {150, 140, 250}, {30, 160, 200}};

// A grid of the shades in cells of cell pixels.
std::vector<Block> shade_blocks(int width, int height, int cell) {
    std::vector<Block> blocks;
    for (int y = 0; y < height; y += cell) {
        for (int x = 0; x < width; x += cell) {
            blocks.push_back({x, y, std::min(x + cell, width), std::min(y + cell, height),
                              SHADES[(cell_code(x / cell, y / cell) + x / cell) % 6]});
        }
    }
    return blocks;
}

class GifsAsPictures : public testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        REQUIRE_NAMESPACES();
        if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
        REQUIRE_TOOL("convert", "imagemagick");
        REQUIRE_TOOL("gifsicle", "gifsicle");
    }

    ProgramResult panelpush(const std::vector<std::string>& arguments) { return panelpush_in(dir.path, arguments); }

    // A tool on the PATH run in the folder; a failure fails the test.
    void run_tool(const std::vector<std::string>& arguments) {
        ProgramOptions options;
        options.own_network = false;
        options.directory = dir.path;
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\""};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ProgramResult result = run_program(argv, options);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    std::string written(const std::string& name) const { return read_file(dir.file(name)); }

    // panelpush's frame of a file with options, and its lines.
    std::string frame_of(const std::vector<std::string>& options, const std::string& file, std::string& out) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {file, "frame.bin"});
        const ProgramResult result = panelpush(arguments);
        EXPECT_EQ(result.status, 0) << file << ": " << result.err;
        EXPECT_EQ(result.err, "");
        out = result.out;
        return written("frame.bin");
    }
};

// A still GIF of Pillow, ImageMagick and gifsicle, taken as a picture, gives the frame and
// the line that the same picture gives as a PNG: shrunk by a whole factor, by another one,
// grown, fitted, covering, dithered. -d and -z take a GIF as a picture by themselves.
TEST_F(GifsAsPictures, AStillGivesWhatThePngOfIt) {
    struct Size {
        int width, height, cell;
    };
    const Size sizes[] = {{160, 64, 8}, {100, 50, 5}, {40, 16, 2}};
    std::vector<PictureRecipe> recipes;
    for (const Size& size : sizes) {
        const std::string base = std::to_string(size.width) + "x" + std::to_string(size.height);
        const std::vector<Block> blocks = shade_blocks(size.width, size.height, size.cell);
        recipes.push_back({.file = base + ".png", .width = size.width, .height = size.height, .blocks = blocks});
        recipes.push_back({.file = base + "-pillow.gif", .width = size.width, .height = size.height, .blocks = blocks});
        recipes.push_back({.file = base + "-magick.gif", .width = size.width, .height = size.height, .blocks = blocks,
                           .imagemagick = {"+dither"}});
    }
    make_pictures(dir.path, recipes);
    const std::vector<std::vector<std::string>> option_sets = {{"-m"}, {"-m", "-d"}, {"-z"}, {"-d"}, {"-m", "-z", "-d"}};
    for (const Size& size : sizes) {
        const std::string base = std::to_string(size.width) + "x" + std::to_string(size.height);
        run_tool({"gifsicle", "-O2", base + "-pillow.gif", "-o", base + "-gifsicle.gif"});
        for (const std::vector<std::string>& options : option_sets) {
            std::string png_out;
            const std::string png = frame_of(options, base + ".png", png_out);
            for (const char* encoder : {"-pillow", "-magick", "-gifsicle"}) {
                SCOPED_TRACE(base + encoder + " " + options.front() + (options.size() > 1 ? " " + options.back() : ""));
                std::string gif_out;
                const std::string gif = frame_of(options, base + encoder + ".gif", gif_out);
                EXPECT_EQ(gif, png) << "the GIF:\n" << drawn(gif) << "the PNG:\n" << drawn(png);
                EXPECT_EQ(gif_out, "GIF" + png_out.substr(3));
            }
        }
    }
    // Without -m the GIF keeps the reader's colours: every shade is out of range, dark, and
    // one more line says what -m does.
    const ProgramResult plain = panelpush({"160x64-pillow.gif", "plain.bin"});
    EXPECT_NE(plain.out.find(" colors out of range\nGIF: -m takes it as a picture, its colours mapped to the board's\n"),
              std::string::npos) << plain.out;
    EXPECT_EQ(plain.status, 1) << "160 x 64 is no frame";
}

// The recipe of an animation for make_animations.py, and what it must play as.
struct AnimationCase {
    const char* what;
    const char* file;
    const char* encoder;
    std::vector<int> durations;
    int loop;                     // as the encoder takes it
    long plays;                   // as panelpush counts them: 0 for ever
    std::vector<std::string> options;
};

void PrintTo(const AnimationCase& c, std::ostream* stream) { *stream << c.what; }

// Three frames of 100 x 50 shades: a block moving and changing, over a black fill; the
// middle one half transparent where the format can hold it.
std::string frames_json(bool translucent) {
    const std::string middle_alpha = translucent ? "128" : "255";
    return "[[[0, 0, 50, 25, [200, 40, 30, 255]], [70, 30, 100, 50, [30, 160, 200, 255]]],"
           " [[0, 0, 50, 25, [200, 40, 30, 255]], [30, 10, 90, 40, [40, 200, 60, " + middle_alpha + "]]],"
           " [[10, 5, 40, 45, [220, 210, 20, 255]], [60, 0, 100, 50, [150, 140, 250, 255]]]]";
}

// The format as panelpush's lines name it, by the file's ending.
std::string format_name(const std::string& file) {
    if (file.size() > 4 && file.substr(file.size() - 4) == ".gif") return "GIF";
    return file.size() > 5 && file.substr(file.size() - 5) == ".webp" ? "WebP" : "PNG";
}

class Animations : public GifsAsPictures, public testing::WithParamInterface<AnimationCase> {
protected:
    void SetUp() override {
        GifsAsPictures::SetUp();
        if (IsSkipped()) return;
        REQUIRE_TOOL("img2webp", "webp");
        REQUIRE_TOOL("apngasm", "apngasm");
    }

    void make_animation(const AnimationCase& c) {
        const bool translucent = c.encoder == std::string("pillow") && std::string(c.file).find(".gif") == std::string::npos;
        std::string durations;
        for (int ms : c.durations) durations += (durations.empty() ? "" : ", ") + std::to_string(ms);
        write_file(dir.file("animations.json"), std::string("[{\"file\": \"") + c.file + "\", \"encoder\": \"" + c.encoder +
                                                    "\", \"size\": [100, 50], \"frames\": " + frames_json(translucent) +
                                                    ", \"durations\": [" + durations + "], \"loop\": " +
                                                    std::to_string(c.loop) + "}]\n");
        ProgramOptions options;
        options.own_network = false;
        options.timeout_seconds = 120;
        const ProgramResult made = run_program({TEST_PYTHON, std::string(SOURCE_DIR) + "/tests/pictures/make_animations.py",
                                                dir.file("animations.json"), dir.path},
                                               options);
        ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
};

// Every frame of the animation, as -a writes it to a file, is what panelpush makes of that
// frame saved as a PNG, with the same options; the C file holds the file's delays and
// plays.
TEST_P(Animations, EveryFrameIsItsPngsWithItsDelaysAndPlays) {
    const AnimationCase& c = GetParam();
    make_animation(c);
    const int count = std::stoi(written(std::string(c.file) + ".frames"));
    ASSERT_EQ(count, 3) << "the encoder's frames";
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.begin(), "-a");
    arguments.insert(arguments.end(), {c.file, "frames.bin"});
    const ProgramResult played = panelpush(arguments);
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err, "");
    const std::string frames = written("frames.bin");
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(count * FRAME_BYTES));
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        std::string out;
        const std::string png = frame_of(c.options, std::string(c.file) + ".frame" + std::to_string(k) + ".png", out);
        // The line is the picture's, the format named as the file's.
        if (k == 0) {
            EXPECT_EQ(played.out, format_name(c.file) + out.substr(std::string("PNG").size()));
        }
        const std::string frame = frames.substr(static_cast<std::size_t>(k) * FRAME_BYTES, FRAME_BYTES);
        EXPECT_EQ(frame, png) << "played:\n" << drawn(frame) << "its PNG:\n" << drawn(png);
    }
    arguments.back() = "anim.c";
    ASSERT_EQ(panelpush(arguments).status, 0);
    const std::string source = written("anim.c");
    std::string delays;
    for (int ms : c.durations) delays += std::to_string(ms) + ", ";
    delays.pop_back();
    EXPECT_NE(source.find("anim_delays_ms_0[] PROGMEM = {\n" + delays + "\n"), std::string::npos) << source;
    EXPECT_NE(source.find("#define anim_plays " + std::to_string(c.plays) + "ul"), std::string::npos) << source;
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, Animations,
    testing::Values(
        AnimationCase{"Pillow GIF -m, loop 1 plays twice", "pillow.gif", "pillow", {100, 200, 300}, 1, 2, {"-m"}},
        AnimationCase{"Pillow GIF -d", "pillow.gif", "pillow", {100, 200, 300}, 0, 0, {"-d"}},
        // ImageMagick's -loop counts plays: it writes a loop count of one less.
        AnimationCase{"ImageMagick GIF -z, -loop 3 plays three times", "magick.gif", "imagemagick", {100, 200, 300}, 3, 3,
                      {"-z"}},
        AnimationCase{"gifsicle GIF -m, frames of what changes", "gifsicle.gif", "gifsicle", {100, 200, 300}, 0, 0, {"-m"}},
        AnimationCase{"Pillow WebP, half transparent, 2 plays", "pillow.webp", "pillow", {100, 200, 300}, 2, 2, {}},
        AnimationCase{"Pillow WebP -d -z", "pillow.webp", "pillow", {100, 200, 300}, 0, 0, {"-d", "-z"}},
        AnimationCase{"img2webp WebP, 3 plays", "img2webp.webp", "img2webp", {100, 200, 300}, 3, 3, {}},
        AnimationCase{"Pillow PNG, half transparent, 2 plays", "pillow.png", "pillow", {100, 200, 300}, 2, 2, {}},
        AnimationCase{"Pillow PNG -d", "pillow.png", "pillow", {100, 200, 300}, 1, 1, {"-d"}},
        AnimationCase{"apngasm PNG, 3 plays", "apngasm.png", "apngasm", {100, 100, 100}, 3, 3, {}}),
    PrintedName());

// What cannot be played: a GIF taken as a picture or an animation whose canvas passes
// 8388608 pixels, an animated PNG cut within a frame after the first (the frames before it
// written, then the failure), a cut animated WebP. A still PNG of that size plays as a
// still. Each gives one line.
TEST_F(GifsAsPictures, TooLargeOrDamagedAnimationsInOneLine) {
    if (!tool_available("img2webp")) GTEST_SKIP() << "img2webp is missing: apt-get install webp";
    // A GIF of a 65535 x 65535 screen (its one image of 4 x 1 pixels).
    const std::string gif = std::string("GIF89a\xff\xff\xff\xff\x80\x00\x00", 13) + std::string("\x00\x00\x00\xff\x00\x00", 6) +
                            std::string(",\x00\x00\x00\x00\x04\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 16);
    write_file(dir.file("huge.gif"), gif);
    const ProgramResult huge = panelpush({"-m", "huge.gif", "out.bin"});
    EXPECT_EQ(huge.err, "huge.gif: 65535 x 65535 pixels, more than the 8388608 a GIF taken as a picture may have\n");
    EXPECT_EQ(huge.out, "");
    EXPECT_EQ(huge.status, 255);
    const ProgramResult played = panelpush({"-a", "-m", "huge.gif", "out.bin"});
    EXPECT_EQ(played.err, huge.err);
    EXPECT_EQ(played.status, 255);

    write_file(dir.file("big.json"),
               "[{\"file\": \"big.png\", \"encoder\": \"pillow\", \"size\": [2897, 2897], \"frames\": [[], [[0, 0, 8, 8, "
               "[255, 0, 0, 255]]]], \"durations\": [100, 100], \"loop\": 0},"
               " {\"file\": \"big.webp\", \"encoder\": \"pillow\", \"size\": [2897, 2897], \"frames\": [[], [[0, 0, 8, 8, "
               "[255, 0, 0, 255]]]], \"durations\": [100, 100], \"loop\": 0},"
               " {\"file\": \"cut.png\", \"encoder\": \"pillow\", \"size\": [100, 50], \"frames\": " + frames_json(true) +
                   ", \"durations\": [100, 100, 100], \"loop\": 0},"
               " {\"file\": \"cut.webp\", \"encoder\": \"img2webp\", \"size\": [100, 50], \"frames\": " + frames_json(false) +
                   ", \"durations\": [100, 100, 100], \"loop\": 0}]\n");
    ProgramOptions options;
    options.own_network = false;
    options.timeout_seconds = 120;
    ASSERT_EQ(run_program({TEST_PYTHON, std::string(SOURCE_DIR) + "/tests/pictures/make_animations.py", dir.file("big.json"),
                           dir.path},
                          options)
                  .status,
              0);
    for (const char* big : {"big.png", "big.webp"}) {
        const ProgramResult result = panelpush({"-a", big, "out.bin"});
        EXPECT_EQ(result.err, std::string(big) + ": 2897 x 2897 pixels, more than the 8388608 an animated picture may have\n");
        EXPECT_EQ(result.status, 255);
    }
    make_pictures(dir.path, {{.file = "still.png", .width = 2897, .height = 2897}});
    const ProgramResult still = panelpush({"-a", "still.png", "out.bin"});
    EXPECT_EQ(still.out, "PNG: picture 2897 x 2897, scaled to 32 x 32\n" + BINARY);
    EXPECT_EQ(still.status, 0) << still.err;

    // The PNG cut within its third frame: two frames written, then the line, status 1, no file.
    const std::string png = written("cut.png");
    write_file(dir.file("cut.png"), png.substr(0, png.size() - 60));
    const ProgramResult cut_png = panelpush({"-a", "cut.png", "cut.bin"});
    EXPECT_EQ(cut_png.err.rfind("cut.png: damaged PNG picture (", 0), 0u) << cut_png.err;
    EXPECT_EQ(cut_png.err.find('\n'), cut_png.err.size() - 1) << cut_png.err;
    EXPECT_EQ(cut_png.status, 1);
    EXPECT_FALSE(file_exists(dir.file("cut.bin")));
    const std::string webp = written("cut.webp");
    write_file(dir.file("cut.webp"), webp.substr(0, webp.size() / 2));
    const ProgramResult cut_webp = panelpush({"-a", "cut.webp", "cut.bin"});
    EXPECT_EQ(cut_webp.err.rfind("cut.webp: damaged WebP picture (", 0), 0u) << cut_webp.err;
    EXPECT_EQ(cut_webp.err.find('\n'), cut_webp.err.size() - 1) << cut_webp.err;
    EXPECT_EQ(cut_webp.status, 255);
}

}  // namespace
