// The GIF reader in-process: colour classes, and the images it hands out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panelpush/loaders/gif_reader.h"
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

}  // namespace
