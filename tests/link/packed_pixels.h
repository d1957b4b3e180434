// Images made pixel by pixel for the tests of composition and scrolling.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "libpanel/image/image.h"

inline PixelCode pixel_of(const std::uint8_t* row, int x) {
    return static_cast<PixelCode>((row[x / 4] >> (6 - 2 * (x % 4))) & 3);
}

inline void set_pixel(std::uint8_t* row, int x, PixelCode code) {
    const int shift = 6 - 2 * (x % 4);
    row[x / 4] = static_cast<std::uint8_t>((row[x / 4] & ~(3 << shift)) | (code << shift));
}

// An image that owns its pixels, released at the end of the test.
struct TestImage {
    std::vector<std::uint8_t> bytes;
    PackedImage image;

    TestImage(int width, int height) : bytes(static_cast<std::size_t>(width / 4 * height) + 1, 0) {
        image = {width, height, bytes.data()};
    }
    TestImage(const TestImage&) = delete;
    std::uint8_t* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * (image.width / 4); }
    PixelCode pixel(int x, int y) { return pixel_of(row(y), x); }
    // Every pixel from a function of its place.
    template <typename Paint> void paint(Paint code_at) {
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) set_pixel(row(y), x, code_at(x, y));
    }
};

inline PixelCode frame_pixel_at(const DisplayFrame& frame, int x, int y) {
    return pixel_of(frame.data() + y * FRAME_ROW_BYTES, x);
}
