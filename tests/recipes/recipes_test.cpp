// The README's recipes for making pictures for the board, run word for word as README.md
// has them, with the real ImageMagick and Pillow, on pictures of gradients and shapes that
// the test makes. Each result must load in panelpush with no colour out of range and no pixel
// error, and the frame must look like its source.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Debian's python3, which has python3-pil; a python3 earlier on PATH may lack it.
const char* const PYTHON = "/usr/bin/python3";

constexpr int WIDTH = 80;
constexpr int HEIGHT = 32;

// The pictures the recipes start from, each made of gradients and shapes:
// - photo.png, 240 x 120: four quarters, red, green and yellow gradients (top left, top
//   right, bottom left) and a dark one (bottom right), each with a shape of a lighter shade;
// - logo.png, 200 x 100: a red disc left and a green rounded square right on a transparent
//   background, with soft (partly transparent) edges;
// - animation.gif, 160 x 64: three frames of a red gradient square moving left to right and
//   a green disc, on a transparent background that each frame clears, optimised (every
//   frame holds only what changes), delays of 20, 50 and 100 centiseconds, played three
//   times (ImageMagick's -loop 3 writes the loop count 2).
const char* const MAKE_SOURCES = R"(
convert -size 240x120 xc:black \
  \( -size 120x60 gradient:'#b00000-#ff5050' \) -geometry +0+0 -composite \
  \( -size 120x60 gradient:'#00b000-#50ff50' \) -geometry +120+0 -composite \
  \( -size 120x60 gradient:'#b0b000-#ffff50' \) -geometry +0+60 -composite \
  \( -size 120x60 gradient:'#000000-#383838' \) -geometry +120+60 -composite \
  -fill '#ff7070' -draw 'circle 60,30 60,12' \
  -fill '#70ff70' -draw 'rectangle 150,15 210,45' \
  -fill '#ffff90' -draw 'polygon 20,110 60,70 100,110' \
  -fill '#282828' -draw 'circle 180,90 180,75' photo.png
convert -size 200x100 xc:none -fill '#e01010' -draw 'circle 50,50 50,10' \
  -fill '#10e010' -draw 'roundrectangle 110,20 190,80 10,10' logo.png
for i in 0 1 2; do
  convert -size 160x64 xc:none \( -size 40x32 gradient:'#c00000-#ff6060' \) -geometry +$((i * 50 + 5))+16 -composite \
    -fill '#40ff40' -draw 'circle 140,10 140,4' frame$i.png
done
convert -dispose background -delay 20 frame0.png -delay 50 frame1.png -delay 100 frame2.png -loop 3 -layers optimize animation.gif
)";

// Prints what Pillow decodes from a GIF: the frame count and loop, then for each frame its
// delay, size and rows, a pixel as . r g y when its colour is exactly one of the four
// (each component 0 or 255, blue 0) and ? otherwise.
const char* const DECODE_SCRIPT = R"(import sys
from PIL import Image
image = Image.open(sys.argv[1])
count = getattr(image, "n_frames", 1)
print("frames", count, "loop", image.info.get("loop", "none"))
for k in range(count):
    image.seek(k)
    rgb = image.convert("RGB")
    print("frame", k, "duration", image.info.get("duration", 0), "size", rgb.width, rgb.height)
    for y in range(rgb.height):
        row = ""
        for x in range(rgb.width):
            r, g, b = rgb.getpixel((x, y))
            exact = r in (0, 255) and g in (0, 255) and b == 0
            row += ".rgy"[(r == 255) + 2 * (g == 255)] if exact else "?"
        print(row)
)";

using Rows = std::vector<std::string>;

struct DecodedFrame {
    int duration_ms;
    int width;
    int height;
    Rows rows;
};

struct DecodedGif {
    int frames;
    std::string loop;
    std::vector<DecodedFrame> images;
};

// The recipe that follows "<!-- recipe: NAME -->" in README.md: its fenced block's lines.
std::string readme_recipe(const std::string& name) {
    std::string readme = read_file(std::string(SOURCE_DIR) + "/README.md");
    std::string marker = "<!-- recipe: " + name + " -->\n```";
    std::size_t at = readme.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "README.md has no recipe '" << name << "'";
        return "";
    }
    std::size_t body = readme.find('\n', at + marker.size()) + 1;
    std::size_t end = readme.find("\n```\n", body - 1);
    if (end == std::string::npos) {
        ADD_FAILURE() << "recipe '" << name << "' has no closing fence";
        return "";
    }
    return readme.substr(body, end + 1 - body);
}

ProgramOptions in_folder(const std::string& folder) {
    ProgramOptions options;
    options.directory = folder;
    options.own_network = false;   // ImageMagick and Pillow only read and write files
    options.timeout_seconds = 120;
    return options;
}

// Runs a shell recipe with sh -e, so that a failing step fails it.
void run_shell(const std::string& folder, const std::string& script) {
    ProgramResult result = run_program({"/bin/sh", "-ec", script}, in_folder(folder));
    ASSERT_EQ(result.status, 0) << script << "\n" << result.out << result.err;
}

void run_python(const std::string& folder, const std::string& script) {
    write_file(folder + "/board_picture.py", script);
    ProgramResult result = run_program({PYTHON, "board_picture.py"}, in_folder(folder));
    ASSERT_EQ(result.status, 0) << script << "\n" << result.out << result.err;
}

DecodedGif decode_gif(const std::string& folder, const std::string& name) {
    write_file(folder + "/decode.py", DECODE_SCRIPT);
    ProgramResult result = run_program({PYTHON, "decode.py", name}, in_folder(folder));
    EXPECT_EQ(result.status, 0) << result.err;
    DecodedGif gif = {0, "", {}};
    std::istringstream lines(result.out);
    std::string word;
    lines >> word >> gif.frames >> word >> gif.loop;
    for (int k = 0; k < gif.frames; ++k) {
        DecodedFrame frame = {0, 0, 0, {}};
        int index = 0;
        lines >> word >> index >> word >> frame.duration_ms >> word >> frame.width >> frame.height;
        for (int y = 0; y < frame.height; ++y) {
            std::string row;
            lines >> row;
            frame.rows.push_back(row);
        }
        gif.images.push_back(frame);
    }
    return gif;
}

// The frame of a binary frame file as rows of . r g y.
Rows frame_rows(const std::string& frame) {
    Rows rows;
    if (frame.size() != static_cast<std::size_t>(WIDTH * HEIGHT / 4)) return rows;
    for (int y = 0; y < HEIGHT; ++y) {
        std::string row;
        for (int x = 0; x < WIDTH; ++x) {
            unsigned byte = static_cast<unsigned char>(frame[y * WIDTH / 4 + x / 4]);
            row += ".rgy"[(byte >> (6 - 2 * (x % 4))) & 3u];
        }
        rows.push_back(row);
    }
    return rows;
}

// panelpush in file mode on input; the frame it wrote, as rows, or none.
struct PanelpushRun {
    ProgramResult result;
    Rows frame;
};

PanelpushRun run_panelpush(const std::string& folder, const std::string& input) {
    ProgramOptions options = in_folder(folder);
    options.own_network = true;   // the output name is looked up as a host first
    std::string output = folder + "/panelpush-out.bin";
    std::remove(output.c_str());
    PanelpushRun run = {run_program({PANELPUSH_PATH, input, output}, options), {}};
    if (file_exists(output)) run.frame = frame_rows(read_file(output));
    return run;
}

// A load with no colour out of range and no pixel error, and a frame written.
void expect_clean_frame(const PanelpushRun& run, const std::string& input) {
    const ProgramResult& result = run.result;
    EXPECT_EQ(result.status, 0) << input << ":\n" << result.out << result.err;
    EXPECT_EQ(result.err, "") << input;
    EXPECT_EQ(result.out.find("out of range"), std::string::npos) << input << ":\n" << result.out;
    if (result.out.find("Pixel errors:") != std::string::npos) {
        EXPECT_NE(result.out.find("Pixel errors: red 0, green 0, blue 0\n"), std::string::npos) << result.out;
    }
    EXPECT_EQ(run.frame.size(), static_cast<std::size_t>(HEIGHT)) << input << ": no frame";
}

// The share of a rectangle's pixels that show the given code (. r g y).
double share(const Rows& rows, int x0, int y0, int x1, int y1, char code) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) count += rows[y][x] == code;
    return static_cast<double>(count) / ((x1 - x0) * (y1 - y0));
}

int count_of(const Rows& rows, char code) {
    int count = 0;
    for (const std::string& row : rows)
        for (char c : row) count += c == code;
    return count;
}

std::string drawing(const Rows& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// Each test works in a folder of its own with the source pictures and a copy of the palette
// in examples/, as in the folder of the sources.
class Recipes : public testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("convert")) GTEST_SKIP() << "convert is missing: apt-get install imagemagick";
        if (!tool_available("gifsicle")) GTEST_SKIP() << "gifsicle is missing: apt-get install gifsicle";
        if (!python_has_pillow()) GTEST_SKIP() << PYTHON << " has no Pillow: apt-get install python3-pil";
        if (!file_exists("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"))
            GTEST_SKIP() << "the DejaVu fonts are missing: apt-get install fonts-dejavu-core";
        if (!can_make_namespaces()) GTEST_SKIP() << "network namespaces need root (CAP_SYS_ADMIN); run as root";
        run_program({"/bin/mkdir", "-p", dir.file("examples")});
        write_file(dir.file("examples/palette.gif"), read_file(std::string(SOURCE_DIR) + "/examples/palette.gif"));
        run_shell(dir.path, MAKE_SOURCES);
    }

    void run_recipe(const std::string& name) {
        std::string recipe = readme_recipe(name);
        ASSERT_FALSE(recipe.empty());
        if (recipe.find("from PIL import") != std::string::npos) {
            run_python(dir.path, recipe);
        } else {
            run_shell(dir.path, recipe);
        }
    }

    TempDir dir;
};

TEST_F(Recipes, PaletteIsTheShippedOneAndLoadsInRange) {
    // Made afresh in a folder of its own, it holds what the shipped palette holds.
    TempDir fresh;
    run_program({"/bin/mkdir", "-p", fresh.file("examples")});
    run_shell(fresh.path, readme_recipe("palette"));
    DecodedGif made = decode_gif(fresh.path, "examples/palette.gif");
    DecodedGif shipped = decode_gif(dir.path, "examples/palette.gif");
    ASSERT_EQ(shipped.images.size(), 1u);
    EXPECT_EQ(shipped.images[0].rows, Rows{".rgy"});
    ASSERT_EQ(made.images.size(), 1u);
    EXPECT_EQ(made.images[0].rows, shipped.images[0].rows);

    // panelpush reads its four colours, all in range (a 4 x 1 picture is no frame).
    PanelpushRun run = run_panelpush(dir.path, "examples/palette.gif");
    EXPECT_NE(run.result.out.find("GIF: reading global colormap with 4 colors\n"), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.out.find("out of range"), std::string::npos) << run.result.out;
}

struct PhotoCase {
    const char* name;
    const char* recipe;
    const char* output;
    double least_share;   // of each quarter in its own colour
};

void PrintTo(const PhotoCase& c, std::ostream* os) { *os << c.name; }

class PhotoRecipe : public Recipes, public testing::WithParamInterface<PhotoCase> {};

// The photo's quarters, red, green, yellow and dark, are the frame's quarters.
TEST_P(PhotoRecipe, FrameHasThePhotosQuarters) {
    const PhotoCase& c = GetParam();
    run_recipe(c.recipe);
    PanelpushRun run = run_panelpush(dir.path, c.output);
    expect_clean_frame(run, c.output);
    ASSERT_EQ(run.frame.size(), static_cast<std::size_t>(HEIGHT));
    const int half_x = WIDTH / 2, half_y = HEIGHT / 2;
    EXPECT_GE(share(run.frame, 0, 0, half_x, half_y, 'r'), c.least_share) << drawing(run.frame);
    EXPECT_GE(share(run.frame, half_x, 0, WIDTH, half_y, 'g'), c.least_share) << drawing(run.frame);
    EXPECT_GE(share(run.frame, 0, half_y, half_x, HEIGHT, 'y'), c.least_share) << drawing(run.frame);
    EXPECT_GE(share(run.frame, half_x, half_y, WIDTH, HEIGHT, '.'), c.least_share) << drawing(run.frame);
}

INSTANTIATE_TEST_SUITE_P(
    ImageMagickAndPillow, PhotoRecipe,
    testing::Values(PhotoCase{"ImageMagick", "photo", "photo.gif", 0.95},
                    PhotoCase{"ImageMagickDithered", "photo-dithered", "photo-dithered.gif", 0.6},
                    PhotoCase{"ImageMagickRaw", "photo-raw", "photo.rgb", 0.95},
                    PhotoCase{"Pillow", "pillow", "photo.gif", 0.95},
                    PhotoCase{"PillowDithered", "pillow", "photo-dithered.gif", 0.6}),
    [](const testing::TestParamInfo<PhotoCase>& info) { return std::string(info.param.name); });

// The logo fits inside the frame: dark padding at both sides, a dark background where it was
// transparent, the red disc left and the green square right.
TEST_F(Recipes, LogoIsPaddedOnDark) {
    run_recipe("logo");
    PanelpushRun run = run_panelpush(dir.path, "logo.gif");
    expect_clean_frame(run, "logo.gif");
    ASSERT_EQ(run.frame.size(), static_cast<std::size_t>(HEIGHT));
    const Rows& frame = run.frame;
    // 200 x 100 fits as 64 x 32: eight columns of padding at each side.
    EXPECT_EQ(share(frame, 0, 0, 8, HEIGHT, '.'), 1.0) << drawing(frame);
    EXPECT_EQ(share(frame, WIDTH - 8, 0, WIDTH, HEIGHT, '.'), 1.0) << drawing(frame);
    // The transparent corners are dark.
    EXPECT_EQ(share(frame, 8, 0, 14, 3, '.'), 1.0) << drawing(frame);
    EXPECT_EQ(share(frame, 66, 29, 72, 32, '.'), 1.0) << drawing(frame);
    EXPECT_GE(share(frame, 16, 10, 36, 22, 'r'), 0.95) << drawing(frame);
    EXPECT_GE(share(frame, 46, 10, 66, 22, 'g'), 0.95) << drawing(frame);
    EXPECT_EQ(count_of(frame, 'y'), 0) << drawing(frame);
}

struct BannerCase {
    const char* name;
    const char* colour;   // as the recipe's first line sets it
    char code;
};

void PrintTo(const BannerCase& c, std::ostream* os) { *os << c.name; }

class BannerRecipe : public Recipes, public testing::WithParamInterface<BannerCase> {};

// The banner is 32 rows of the text in one colour on dark, wider than the board; its first
// 80 columns are what panelpush shows of it.
TEST_P(BannerRecipe, TextInOneColourThirtyTwoRowsHigh) {
    const BannerCase& c = GetParam();
    std::string recipe = readme_recipe("banner");
    const std::string red_line = "colour='#ff0000'";
    ASSERT_EQ(recipe.rfind(red_line, 0), 0u) << recipe;
    recipe.replace(0, red_line.size(), std::string("colour='") + c.colour + "'");
    run_shell(dir.path, recipe);

    DecodedGif banner = decode_gif(dir.path, "banner.gif");
    ASSERT_EQ(banner.images.size(), 1u);
    const DecodedFrame& image = banner.images[0];
    EXPECT_EQ(image.height, HEIGHT);
    EXPECT_GT(image.width, WIDTH);
    for (char other : std::string("rgy?")) {
        if (other == c.code) continue;
        EXPECT_EQ(count_of(image.rows, other), 0) << other << "\n" << drawing(image.rows);
    }
    EXPECT_GT(count_of(image.rows, c.code), 500) << drawing(image.rows);

    // Its size and colours as panelpush reads them (a frame file wants exactly 80 x 32).
    ProgramOptions options = in_folder(dir.path);
    options.own_network = true;
    ProgramResult whole = run_program({PANELPUSH_PATH, "banner.gif", "whole.bin"}, options);
    EXPECT_EQ(whole.out.find("out of range"), std::string::npos) << whole.out;
    EXPECT_EQ(whole.out.find("unsupported image height"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find(" x 32\n"), std::string::npos) << whole.out;

    run_shell(dir.path, "gifsicle --crop 0,0+80x32 banner.gif > first.gif");
    PanelpushRun first = run_panelpush(dir.path, "first.gif");
    expect_clean_frame(first, "first.gif");
    Rows expected;
    for (const std::string& row : image.rows) expected.push_back(row.substr(0, WIDTH));
    EXPECT_EQ(drawing(first.frame), drawing(expected));
}

INSTANTIATE_TEST_SUITE_P(Colours, BannerRecipe,
                         testing::Values(BannerCase{"Red", "#ff0000", 'r'}, BannerCase{"Green", "#00ff00", 'g'},
                                         BannerCase{"Yellow", "#ffff00", 'y'}),
                         [](const testing::TestParamInfo<BannerCase>& info) { return std::string(info.param.name); });

// Every frame of the result is whole, 80 x 32, of the four colours only, keeps its delay and
// the loop count, and is the source's frame: the red square moves from the left third to the
// right third. panelpush shows each frame, cut out of the file, as Pillow composites it.
TEST_F(Recipes, AnimationFramesAreWholeAndInRange) {
    run_recipe("animation");
    DecodedGif source = decode_gif(dir.path, "animation.gif");
    DecodedGif board = decode_gif(dir.path, "board-animation.gif");
    ASSERT_EQ(source.frames, 3);
    ASSERT_EQ(board.frames, 3);
    EXPECT_EQ(board.loop, source.loop);
    EXPECT_EQ(board.loop, "2");
    for (int k = 0; k < board.frames; ++k) {
        const DecodedFrame& frame = board.images[k];
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(frame.duration_ms, source.images[k].duration_ms);
        EXPECT_EQ(frame.width, WIDTH);
        EXPECT_EQ(frame.height, HEIGHT);
        EXPECT_EQ(count_of(frame.rows, '?'), 0) << drawing(frame.rows);
        // The square, 20 x 16 dots, lies in third k; the disc stays at the top right.
        const int third = WIDTH / 3;
        EXPECT_GE(share(frame.rows, k * third + 4, 10, k * third + 20, 22, 'r'), 0.95) << drawing(frame.rows);
        EXPECT_GE(count_of(frame.rows, 'r'), 250) << drawing(frame.rows);
        EXPECT_LE(count_of(frame.rows, 'r'), 400) << drawing(frame.rows);
        EXPECT_GE(share(frame.rows, 68, 3, 72, 7, 'g'), 0.95) << drawing(frame.rows);

        std::string alone = "frame" + std::to_string(k) + ".gif";
        run_shell(dir.path, "gifsicle board-animation.gif '#" + std::to_string(k) + "' > " + alone);
        PanelpushRun run = run_panelpush(dir.path, alone);
        expect_clean_frame(run, alone);
        EXPECT_EQ(drawing(run.frame), drawing(frame.rows));
    }
    EXPECT_EQ(source.images[0].duration_ms, 200);
    EXPECT_EQ(source.images[1].duration_ms, 500);
    EXPECT_EQ(source.images[2].duration_ms, 1000);
}

}  // namespace
