// The picture layout and the picture colours on their own, at the edges that pictures made
// by encoders reach only slowly: one-pixel sides, odd cuts, the widest image, a transparent
// pixel in the path of the diffusion.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libpanel/image/image.h"
#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/pictures/picture_layout.h"

namespace {

constexpr PictureSettings STILL = {PICTURE_STILL, false, false, false};
constexpr PictureSettings COVER = {PICTURE_STILL, true, false, false};
constexpr PictureSettings SCROLLED = {PICTURE_SCROLLED, false, false, false};
constexpr PictureSettings BACKGROUND = {PICTURE_BACKGROUND, false, false, false};
constexpr PictureSettings BACKGROUND_COVER = {PICTURE_BACKGROUND, true, false, false};

struct LayoutCase {
    const char* what;
    int width, height;
    PictureSettings settings;
    int scaled_width, scaled_height, decoded_width, decoded_height, left, top, image_width;
};

TEST(PictureLayout, SizesPlacesAndDecodedPixels) {
    const LayoutCase cases[] = {
        // Rounded to the nearest pixel, never below one.
        {"a line one pixel high fits as one row", 100000, 1, STILL, 80, 1, 80, 1, 0, 15, 80},
        {"a column one pixel wide fits as one column", 1, 100000, STILL, 1, 32, 1, 32, 39, 0, 80},
        {"one pixel grows to 32 x 32", 1, 1, STILL, 32, 32, 1, 1, 24, 0, 80},
        // Cut or padded around the middle: one more after than before when odd.
        {"an odd cut", 83, 32, BACKGROUND_COVER, 83, 32, 83, 32, -1, 0, 80},
        {"an odd pad", 77, 32, BACKGROUND, 77, 32, 77, 32, 1, 0, 80},
        {"cover rounds 81 x 33 up to cover", 81, 33, COVER, 80, 33, 80, 33, 0, 0, 80},
        {"fit rounds 81 x 33 down to fit", 81, 33, STILL, 79, 32, 79, 32, 0, 0, 80},
        // 32 rows high: as it is, the width raised to a multiple of 4; not for a background.
        {"a still 81 x 32 as it is", 81, 32, STILL, 81, 32, 81, 32, 0, 0, 84},
        {"a background 160 x 32 fitted", 160, 32, BACKGROUND, 80, 16, 80, 16, 0, 8, 80},
        {"-z does not touch 32 rows", 160, 32, COVER, 160, 32, 160, 32, 0, 0, 160},
        // Scrolling: 32 rows high, any width up to 65536, after 80 dark columns.
        {"scrolled 100 x 50", 100, 50, SCROLLED, 64, 32, 64, 32, 80, 0, 144},
        {"scrolled 3 x 64 rounds to 2 columns", 3, 64, SCROLLED, 2, 32, 2, 32, 80, 0, 84},
        {"scrolled 2048 x 1 is the widest", 2048, 1, SCROLLED, 65536, 32, 2048, 1, 80, 0, 65616},
        {"scrolled 65536 x 32 as it is", 65536, 32, SCROLLED, 65536, 32, 65536, 32, 80, 0, 65616},
        {"scrolled 81 x 32: its image raised to 164", 81, 32, SCROLLED, 81, 32, 81, 32, 80, 0, 164},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        PictureLayout layout;
        ASSERT_EQ(plan_picture_layout(c.width, c.height, c.settings, layout), LAYOUT_OK);
        EXPECT_EQ(layout.scaled_width, c.scaled_width);
        EXPECT_EQ(layout.scaled_height, c.scaled_height);
        EXPECT_EQ(layout.decoded_width, c.decoded_width);
        EXPECT_EQ(layout.decoded_height, c.decoded_height);
        EXPECT_EQ(layout.left, c.left);
        EXPECT_EQ(layout.top, c.top);
        EXPECT_EQ(layout.image_width, c.image_width);
        EXPECT_EQ(layout.image_height, FRAME_HEIGHT);
    }
}

// A scrolled picture comes after 80 dark columns, the columns that round its image up to
// a multiple of 4 are dark too.
TEST(PictureLayout, AScrolledPictureComesAfterEightyDarkColumns) {
    PictureLayout layout;
    ASSERT_EQ(plan_picture_layout(81, 32, SCROLLED, layout), LAYOUT_OK);
    EXPECT_EQ(decoded_column(layout, 0), -1);
    EXPECT_EQ(decoded_column(layout, 79), -1);
    EXPECT_EQ(decoded_column(layout, 80), 0);
    EXPECT_EQ(decoded_column(layout, 160), 80);
    EXPECT_EQ(decoded_column(layout, 161), -1);
    EXPECT_EQ(decoded_column(layout, 163), -1);
    EXPECT_EQ(decoded_row(layout, 31), 31);
}

TEST(PictureLayout, WiderThan65536IsRefused) {
    PictureLayout layout;
    EXPECT_EQ(plan_picture_layout(65537, 32, STILL, layout), LAYOUT_TOO_WIDE);
    EXPECT_EQ(layout.scaled_width, 65537);
    EXPECT_EQ(plan_picture_layout(2049, 1, SCROLLED, layout), LAYOUT_TOO_WIDE);
    EXPECT_EQ(layout.scaled_width, 65568);
    // The largest sizes a header can declare neither overflow nor pass.
    EXPECT_EQ(plan_picture_layout(INT32_MAX, 1, SCROLLED, layout), LAYOUT_TOO_WIDE);
    EXPECT_EQ(plan_picture_layout(INT32_MAX, 1, COVER, layout), LAYOUT_OK);
    EXPECT_EQ(layout.scaled_width, INT32_MAX);
    EXPECT_EQ(layout.left, -((INT32_MAX - 80) / 2));
    EXPECT_EQ(decoded_column(layout, 0), (INT32_MAX - 80) / 2);
}

// Growing by a whole factor repeats each decoded pixel that many times; by any other
// factor each scaled pixel takes the decoded one nearest its centre, every decoded one
// shown at least once.
TEST(PictureLayout, GrowingRepeatsTheNearestPixel) {
    PictureLayout layout;
    ASSERT_EQ(plan_picture_layout(10, 4, STILL, layout), LAYOUT_OK);
    for (int x = 0; x < 80; ++x) EXPECT_EQ(decoded_column(layout, x), x / 8);
    for (int y = 0; y < 32; ++y) EXPECT_EQ(decoded_row(layout, y), y / 8);
    ASSERT_EQ(plan_picture_layout(30, 12, STILL, layout), LAYOUT_OK);   // 8 / 3 times
    std::vector<int> shown(30, 0);
    for (int x = 0; x < 80; ++x) ++shown.at(static_cast<std::size_t>(decoded_column(layout, x)));
    for (int count : shown) EXPECT_TRUE(count == 2 || count == 3) << count;
    // Outside the picture, and outside the image, no pixel.
    ASSERT_EQ(plan_picture_layout(8, 8, STILL, layout), LAYOUT_OK);
    for (int x : {-1, 0, 23, 56, 79, 80}) EXPECT_EQ(decoded_column(layout, x), -1) << x;
    EXPECT_EQ(decoded_column(layout, 24), 0);
    EXPECT_EQ(decoded_column(layout, 55), 7);
    EXPECT_EQ(decoded_row(layout, 32), -1);
}

// --- Colours -----------------------------------------------------------------------------

struct Picture {
    PictureLayout layout;
    std::vector<std::uint8_t> rgba;
    PackedImage* image;
};

// An 80 x 32 picture as it is, every pixel the colour of at(x, y).
template <class At>
Picture flat_picture(At at) {
    Picture picture;
    EXPECT_EQ(plan_picture_layout(80, 32, STILL, picture.layout), LAYOUT_OK);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 80; ++x) {
            const std::array<std::uint8_t, 4> pixel = at(x, y);
            picture.rgba.insert(picture.rgba.end(), pixel.begin(), pixel.end());
        }
    }
    picture.image = create_image(80, 32);
    // Whatever the image held before, every pixel is written.
    std::memset(picture.image->pixels, 0xA5, 640);
    return picture;
}

int code_at(const PackedImage& image, int x, int y) {
    return image.pixels[static_cast<std::size_t>(y) * 20 + static_cast<std::size_t>(x / 4)] >> (6 - 2 * (x % 4)) & 3;
}

bool paint(Picture& picture, bool dither) {
    return paint_picture(picture.layout, {picture.rgba.data(), 80, 32}, dither, *picture.image);
}

// Half of full lights every other pixel; 128 is lit at once, 127 waits for the error of
// its left neighbour.
TEST(PictureColours, DitherOfHalfLightsEveryOtherPixel) {
    Picture half = flat_picture([](int, int) { return std::array<std::uint8_t, 4>{128, 127, 0, 255}; });
    ASSERT_TRUE(paint(half, true));
    int red = 0, green = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 80; ++x) {
            red += (code_at(*half.image, x, y) & 1) != 0;
            green += (code_at(*half.image, x, y) & 2) != 0;
        }
    }
    EXPECT_NEAR(red, 1280, 40);
    EXPECT_NEAR(green, 1275, 40);
    EXPECT_EQ(code_at(*half.image, 0, 0), 1);   // red 128 lit, green 127 not, at the first pixel
    release_image(half.image);
}

// A transparent pixel is dark with or without dithering, and the error carried towards it
// is dropped: the opaque pixels after it start afresh.
TEST(PictureColours, TransparentPixelsAreDarkAndStopTheDiffusion) {
    // Row 0: 100, then transparent white, then 100: alone, 100 is not lit at once.
    Picture picture = flat_picture([](int x, int y) {
        if (y == 0 && x == 1) return std::array<std::uint8_t, 4>{255, 255, 255, 127};
        return std::array<std::uint8_t, 4>{100, 0, 0, static_cast<std::uint8_t>(y == 0 ? 255 : 0)};
    });
    ASSERT_TRUE(paint(picture, true));
    // Pixel 0 leaves +100 to pixel 1, which drops it; pixel 2 starts from 100 alone.
    EXPECT_EQ(code_at(*picture.image, 0, 0), 0);
    EXPECT_EQ(code_at(*picture.image, 1, 0), 0);
    EXPECT_EQ(code_at(*picture.image, 2, 0), 0);
    EXPECT_EQ(code_at(*picture.image, 3, 0), 1);   // 100 + 7/16 of 100 = 143
    for (int x = 0; x < 80; ++x) EXPECT_EQ(code_at(*picture.image, x, 1), 0) << x;
    ASSERT_TRUE(paint(picture, false));
    for (int x = 0; x < 80; ++x) EXPECT_EQ(code_at(*picture.image, x, 0), 0);
    release_image(picture.image);
}

// Around a fitted picture, and in the columns that raise a width to a multiple of 4, the
// image is dark, whatever its bytes held before.
TEST(PictureColours, OutsideThePictureIsDark) {
    for (bool dither : {false, true}) {
        PictureLayout layout;
        ASSERT_EQ(plan_picture_layout(81, 32, STILL, layout), LAYOUT_OK);
        std::vector<std::uint8_t> white(81 * 32 * 4, 255);
        PackedImage* image = create_image(layout.image_width, layout.image_height);
        std::memset(image->pixels, 0xFF, row_bytes(*image) * 32);
        ASSERT_TRUE(paint_picture(layout, {white.data(), 81, 32}, dither, *image));
        for (int y = 0; y < 32; ++y) {
            EXPECT_EQ(image->pixels[row_bytes(*image) * static_cast<std::size_t>(y) + 20], 0xC0) << y;   // 80: lit; 81-83: dark
        }
        release_image(image);
    }
}

}  // namespace
