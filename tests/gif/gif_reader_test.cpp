// The GIF reader in-process: colour classes, and the images it hands out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/gif/gif_reader.h"
#include "tests/gif/gif_builder.h"
#include "tests/gif/gif_pictures.h"
#include "tests/support/run_program.h"

using namespace gif_pictures;

namespace {

struct ColorCase {
    std::uint8_t red, green, blue;
    int code;
};

TEST(ClassifyGifColor, LowAtMostNineFullAtLeast246) {
    const std::vector<ColorCase> cases = {
        {0, 0, 0, PIXEL_DARK},          {9, 9, 9, PIXEL_DARK},          {255, 0, 0, PIXEL_RED},
        {246, 9, 0, PIXEL_RED},         {0, 246, 0, PIXEL_GREEN},       {255, 255, 9, PIXEL_RED_GREEN},
        {10, 0, 0, GIF_COLOR_OUT_OF_RANGE}, {245, 0, 0, GIF_COLOR_OUT_OF_RANGE},
        {128, 0, 0, GIF_COLOR_OUT_OF_RANGE}, {0, 0, 10, GIF_COLOR_OUT_OF_RANGE},
        {255, 255, 255, GIF_COLOR_OUT_OF_RANGE}, {0, 0, 255, GIF_COLOR_OUT_OF_RANGE},
    };
    for (const ColorCase& c : cases) {
        EXPECT_EQ(classify_gif_color(c.red, c.green, c.blue), c.code)
            << int(c.red) << ", " << int(c.green) << ", " << int(c.blue);
    }
}

class GifReaderImage : public testing::Test {
protected:
    PackedImage* load(const std::string& bytes) {
        const std::string name = dir.file("in.gif");
        write_file(name, bytes);
        testing::internal::CaptureStdout();
        PackedImage* image = load_gif_image(name.c_str());
        testing::internal::GetCapturedStdout();
        return image;
    }
    void TearDown() override {
        for (PackedImage* image : images) release_image(image);
    }
    PackedImage* keep(PackedImage* image) {
        images.push_back(image);
        return image;
    }
    TempDir dir;
    std::vector<PackedImage*> images;
};

// Width 81: rows of 21 bytes, the decoder's 81 indices in each, the 3 added pixels dark.
TEST_F(GifReaderImage, WidthRaisedToAMultipleOfFour) {
    PackedImage* image = keep(load(fixture("diagonal_81x32.gif")));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 84);
    ASSERT_EQ(image->height, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 84; ++x) ASSERT_EQ(code_at(*image, x, y), x < 81 ? diagonal(x, y) : 0) << x << ", " << y;
    }
}

TEST_F(GifReaderImage, HeightSixteenIsReturned) {
    PackedImage* image = keep(load(fixture("quadrants_80x16.gif")));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->height, 16);
    for (int x = 0; x < 80; ++x) EXPECT_EQ(code_at(*image, x, 15), quadrants(x, 15));
}

// A few bytes declaring 65535 x 65535: the memory is taken lazily and only the decoded
// rows are written.
TEST_F(GifReaderImage, HugeDescriptorWithLittleData) {
    const std::vector<int> indices(70000, 1);
    PackedImage* image = keep(load(gif_header(1, 1, {{0, 0, 0}, {255, 0, 0}}) + image_descriptor(65535, 65535) +
                                   encoded_data(indices, 2) + ";"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 65536);
    EXPECT_EQ(image->height, 65535);
    EXPECT_EQ(code_at(*image, 65534, 0), PIXEL_RED);
    EXPECT_EQ(code_at(*image, 65535, 0), PIXEL_DARK);
    EXPECT_EQ(code_at(*image, 70000 - 65535 - 1, 1), PIXEL_RED) << "the pending last row";
    EXPECT_EQ(code_at(*image, 70000 - 65535, 1), PIXEL_DARK);
}

// Every load clears the colour table: a file without one maps its colours to dark, also
// after a load that lit the same indices.
TEST_F(GifReaderImage, NoColourTableAfterALoadWithOne) {
    ASSERT_NE(keep(load(fixture("sixteen_80x32.gif"))), nullptr);
    ASSERT_EQ(gif_color_codes[4], PIXEL_RED);
    std::vector<int> indices;
    for (int i = 0; i < 80 * 32; ++i) indices.push_back(i % 16);
    PackedImage* image =
        keep(load(gif_header_packed(80, 32, 0x73) + image_descriptor(80, 32) + encoded_data(indices, 4) + ";"));
    ASSERT_NE(image, nullptr);
    for (int x = 0; x < 80; ++x) EXPECT_EQ(code_at(*image, x, 0), PIXEL_DARK) << x;
    for (int index = 0; index < 16; ++index) EXPECT_EQ(gif_color_codes[index], PIXEL_DARK) << index;
}

// Pillow decodes each named GIF and writes its RGB pixels beside it, NAME.rgb.
const char* const PILLOW_DECODE = R"PY(
import sys
from PIL import Image
for name in sys.argv[1:]:
    with open(name + ".rgb", "wb") as out:
        out.write(Image.open(name).convert("RGB").tobytes())
)PY";

// Pictures of one row height each, 1 to 40, with rows that all differ: non-interlaced
// from Pillow (tall_H.gif), then interlaced by gifsicle (which interlaces any height;
// gifsicle_H.gif) and by Pillow itself from 16 rows up, below which it does not
// (pillow_H.gif).
const char* const PILLOW_HEIGHTS = R"PY(
from PIL import Image
palette = [0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0]
for height in range(1, 41):
    image = Image.new("P", (80, height))
    image.putpalette(palette + [0] * (768 - len(palette)))
    image.putdata([(y * 5 + x // (1 + y % 7)) % 4 for y in range(height) for x in range(80)])
    image.save("tall_%d.gif" % height, interlace=False)
    if height >= 16:
        image.save("pillow_%d.gif" % height, interlace=True)
)PY";

bool pillow_and_gifsicle() { return file_exists("/usr/bin/gifsicle") && python_has_pillow(); }

#define REQUIRE_PILLOW_AND_GIFSICLE()                                                                  \
    do {                                                                                               \
        if (!pillow_and_gifsicle()) GTEST_SKIP() << "missing: apt-get install python3-pil gifsicle"; \
    } while (0)

class InterlacedImage : public GifReaderImage {
protected:
    void run_tool(const std::vector<std::string>& argv) {
        ProgramOptions options;
        options.directory = dir.path;
        options.own_network = false;
        const ProgramResult result = run_program(argv, options);
        ASSERT_EQ(result.status, 0) << argv[0] << ": " << result.err;
    }
    // The reader's picture of a file against Pillow's decode of it, mapped to codes.
    void expect_as_pillow_decodes(const std::string& name) {
        SCOPED_TRACE(name);
        const std::string bytes = read_file(dir.file(name));
        ASSERT_TRUE(locate_first_image(bytes).interlaced) << "the encoder interlaced it";
        PackedImage* image = keep(load(bytes));
        ASSERT_NE(image, nullptr);
        const std::string rgb = read_file(dir.file(name + ".rgb"));
        ASSERT_EQ(rgb.size(), 3u * static_cast<std::size_t>(image->height) * static_cast<std::size_t>(image->width));
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const std::size_t at = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width) +
                                            static_cast<std::size_t>(x));
                const int code = classify_gif_color(static_cast<std::uint8_t>(rgb[at]), static_cast<std::uint8_t>(rgb[at + 1]),
                                                    static_cast<std::uint8_t>(rgb[at + 2]));
                ASSERT_EQ(code_at(*image, x, y), code == GIF_COLOR_OUT_OF_RANGE ? 0 : code) << x << ", " << y;
            }
        }
    }
};

// Every interlaced fixture, in picture order as Pillow decodes it.
TEST_F(InterlacedImage, EveryInterlacedFixtureAsPillowDecodesIt) {
    REQUIRE_PILLOW_AND_GIFSICLE();
    std::vector<std::string> names = {"/usr/bin/python3", "-c", PILLOW_DECODE};
    const std::filesystem::path folder = std::filesystem::path(SOURCE_DIR) / "tests/gif/fixtures";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".gif" || !locate_first_image(read_file(entry.path().string())).interlaced) continue;
        write_file(dir.file(name), read_file(entry.path().string()));
        names.push_back(name);
    }
    ASSERT_GE(names.size(), 6u) << "the fixtures of Pillow and gifsicle are interlaced";
    run_tool(names);
    for (std::size_t i = 3; i < names.size(); ++i) expect_as_pillow_decodes(names[i]);
}

// Heights 1 to 40, below 8 and not multiples of 8 among them, from two encoders.
TEST_F(InterlacedImage, HeightsOneToFortyAsPillowDecodesThem) {
    REQUIRE_PILLOW_AND_GIFSICLE();
    run_tool({"/usr/bin/python3", "-c", PILLOW_HEIGHTS});
    std::vector<std::string> decode = {"/usr/bin/python3", "-c", PILLOW_DECODE};
    for (int height = 1; height <= 40; ++height) {
        const std::string h = std::to_string(height);
        run_tool({"/usr/bin/gifsicle", "--interlace", "tall_" + h + ".gif", "-o", "gifsicle_" + h + ".gif"});
        decode.push_back("gifsicle_" + h + ".gif");
        if (height >= 16) decode.push_back("pillow_" + h + ".gif");
    }
    run_tool(decode);
    for (std::size_t i = 3; i < decode.size(); ++i) expect_as_pillow_decodes(decode[i]);
}

}  // namespace
