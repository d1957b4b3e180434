// Frames cut from the foreground and laid over a background.
#include <gtest/gtest.h>

#include "libpanel/link/compose.h"
#include "tests/link/packed_pixels.h"

namespace {

struct MaskCase {
    std::uint8_t byte;
    std::uint8_t mask;
};

TEST(TransparencyMask, SetsBothBitsOfEveryDarkSlot) {
    const MaskCase cases[] = {
        {0x00, 0xFF}, {0x1B, 0xC0}, {0xE4, 0x03}, {0x0C, 0xF3}, {0x55, 0x00},
        {0xFF, 0x00}, {0x40, 0x3F}, {0x01, 0xFC}, {0x80, 0x3F}, {0x02, 0xFC},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(transparency_mask(c.byte), c.mask) << "byte 0x" << std::hex << int{c.byte};
    }
}

// A pattern that differs in every pixel of the first 32 rows and 80 columns and beyond.
PixelCode busy_code(int x, int y) { return static_cast<PixelCode>((x * 7 + y * 3 + x / 5) % 4); }

TEST(ComposeFrame, WithoutBackgroundCopiesTheTopLeftWindowOfAWideImage) {
    TestImage wide(160, 40);
    wide.paint(busy_code);
    const std::vector<std::uint8_t> before = wide.bytes;
    DisplayFrame frame;
    frame.fill(0x5A);
    compose_frame(wide.image, nullptr, frame);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x)
            ASSERT_EQ(frame_pixel_at(frame, x, y), busy_code(x, y)) << "pixel " << x << "," << y;
    EXPECT_EQ(wide.bytes, before) << "the foreground must not change";
}

TEST(ComposeFrame, AnExactFrameSizedImageIsTheFrameAsItStands) {
    TestImage exact(FRAME_WIDTH, FRAME_HEIGHT);
    for (std::size_t i = 0; i < FRAME_BYTES; ++i) exact.bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    DisplayFrame frame;
    compose_frame(exact.image, nullptr, frame);
    EXPECT_EQ(0, std::memcmp(frame.data(), exact.bytes.data(), FRAME_BYTES));
}

// Every pair of foreground and background codes: the background shows only through dark.
TEST(ComposeFrame, BackgroundShowsThroughDarkForegroundPixelsOnly) {
    TestImage foreground(FRAME_WIDTH, FRAME_HEIGHT), background(FRAME_WIDTH, FRAME_HEIGHT);
    foreground.paint([](int x, int) { return static_cast<PixelCode>(x % 4); });
    background.paint([](int x, int) { return static_cast<PixelCode>(x / 4 % 4); });
    const std::vector<std::uint8_t> background_before = background.bytes;
    DisplayFrame frame;
    compose_frame(foreground.image, &background.image, frame);
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            PixelCode front = foreground.pixel(x, y), back = background.pixel(x, y);
            ASSERT_EQ(frame_pixel_at(frame, x, y), front == PIXEL_DARK ? back : front) << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(background.bytes, background_before) << "the background must not change";
}

TEST(ComposeFrame, GreenBackgroundUnderMixedByte) {
    TestImage foreground(FRAME_WIDTH, FRAME_HEIGHT), background(FRAME_WIDTH, FRAME_HEIGHT);
    std::fill(foreground.bytes.begin(), foreground.bytes.begin() + FRAME_BYTES, 0x1B);
    std::fill(background.bytes.begin(), background.bytes.begin() + FRAME_BYTES, 0xAA);
    DisplayFrame frame;
    compose_frame(foreground.image, &background.image, frame);
    for (std::uint8_t byte : frame) ASSERT_EQ(byte, 0x9B);
}

TEST(ComposeFrame, DarkForegroundGivesTheBackgroundByteForByte) {
    TestImage foreground(240, FRAME_HEIGHT), background(FRAME_WIDTH, FRAME_HEIGHT);
    background.paint(busy_code);
    DisplayFrame frame;
    compose_frame(foreground.image, &background.image, frame);
    EXPECT_EQ(0, std::memcmp(frame.data(), background.bytes.data(), FRAME_BYTES));
}

// A foreground smaller than the frame: what it lacks is dark (the background, if any,
// shows there), and nothing outside it is read (the sanitizer build watches that).
TEST(ComposeFrame, SmallForegroundLeavesTheRestDarkOrBackground) {
    TestImage small(40, 16), background(FRAME_WIDTH, FRAME_HEIGHT);
    small.paint([](int, int) { return PIXEL_RED; });
    background.paint([](int, int) { return PIXEL_GREEN; });
    std::vector<std::uint8_t> exact_pixels(small.bytes.begin(), small.bytes.end() - 1);
    PackedImage exact = {40, 16, exact_pixels.data()};   // no spare byte behind the pixels
    DisplayFrame plain, over;
    plain.fill(0xFF);
    compose_frame(exact, nullptr, plain);
    compose_frame(exact, &background.image, over);
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            bool inside = x < 40 && y < 16;
            ASSERT_EQ(frame_pixel_at(plain, x, y), inside ? PIXEL_RED : PIXEL_DARK) << x << "," << y;
            ASSERT_EQ(frame_pixel_at(over, x, y), inside ? PIXEL_RED : PIXEL_GREEN) << x << "," << y;
        }
    }
}

}  // namespace
