// The pictures of fixtures/make_fixtures.sh as pixel codes, and frames built from them.
#pragma once

#include <functional>
#include <string>

#include "libpanel/image/image.h"
#include "tests/support/run_program.h"

namespace gif_pictures {

using Picture = std::function<int(int x, int y)>;

// quadrants_*.gif: red | green over red+green | black.
inline int quadrants(int x, int y) {
    if (y < 16) return x < 40 ? PIXEL_RED : PIXEL_GREEN;
    return x < 40 ? PIXEL_RED_GREEN : PIXEL_DARK;
}

// rows_*.gif: row y lights band b = x / 16 when bit b of y is set, in code 1 + b % 3.
inline int rows(int x, int y) {
    const int band = x / 16;
    return (y >> band) & 1 ? 1 + band % 3 : PIXEL_DARK;
}

// diagonal_81x32.gif, and palette entries in the order dark, red, green, red+green.
inline int diagonal(int x, int y) { return (x + y) % 4; }

inline std::string fixture(const std::string& name) {
    return read_file(std::string(SOURCE_DIR) + "/tests/gif/fixtures/" + name);
}

// The 640 frame bytes of an 80 x 32 picture.
inline std::string frame_of(const Picture& picture) {
    std::string frame(FRAME_BYTES, '\0');
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            const int shift = 6 - 2 * (x % PIXELS_PER_BYTE);
            frame[static_cast<std::size_t>(y * FRAME_ROW_BYTES + x / PIXELS_PER_BYTE)] |=
                static_cast<char>(picture(x, y) << shift);
        }
    }
    return frame;
}

inline int code_at(const PackedImage& image, int x, int y) {
    const std::uint8_t byte = image.pixels[row_bytes(image) * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 4)];
    return (byte >> (6 - 2 * (x % 4))) & 3;
}

}  // namespace gif_pictures
