// The scroll step: every row rotated one pixel to the left, in place.
#include <gtest/gtest.h>

#include "libpanel/link/compose.h"
#include "tests/link/packed_pixels.h"

namespace {

TEST(ScrollLeft, MovesPixelsAcrossByteBoundariesAndWrapsTheFirst) {
    TestImage row(8, 1);
    row.bytes[0] = 0xE4;
    row.bytes[1] = 0x1B;
    scroll_left(row.image);
    EXPECT_EQ(row.bytes[0], 0x90);
    EXPECT_EQ(row.bytes[1], 0x6F);
}

PixelCode loaded_code(int x, int y) { return static_cast<PixelCode>((x * 5 + y + x / 3) % 4); }

// After s steps, column x holds what was loaded at column (x + s) mod width, in every row
// (also rows below the 32 shown), and after width steps the image is as loaded.
TEST(ScrollLeft, AfterSStepsColumnXHoldsLoadedColumnXPlusS) {
    for (int width : {4, 8, 32, 36, 64, 68, 80, 160, 4000}) {
        const int height = 34;
        TestImage image(width, height);
        image.paint(loaded_code);
        const std::vector<std::uint8_t> loaded = image.bytes;
        for (int step = 1; step <= width; ++step) {
            scroll_left(image.image);
            if (step != 1 && step != width / 2 + 1 && step != width - 1) continue;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(image.pixel(x, y), loaded_code((x + step) % width, y))
                        << "width " << width << " step " << step << " pixel " << x << "," << y;
        }
        EXPECT_EQ(image.bytes, loaded) << "width " << width << " is back after " << width << " steps";
    }
}

TEST(ScrollLeft, ScrolledFramesOfAWideImageFollowTheWindow) {
    TestImage wide(160, FRAME_HEIGHT);
    wide.paint(loaded_code);
    DisplayFrame frame;
    for (int step = 0; step < 200; ++step) {
        compose_frame(wide.image, nullptr, frame);
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x)
                ASSERT_EQ(frame_pixel_at(frame, x, y), loaded_code((x + step) % 160, y)) << "step " << step;
        scroll_left(wide.image);
    }
}

TEST(ScrollLeft, EmptyImageIsLeftAlone) {
    std::uint8_t untouched = 0x5A;
    PackedImage zero_width = {0, 32, &untouched};
    PackedImage zero_height = {80, 0, &untouched};
    scroll_left(zero_width);
    scroll_left(zero_height);
    EXPECT_EQ(untouched, 0x5A);
}

}  // namespace
