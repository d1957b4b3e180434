#include "panelpush/link/compose.h"

#include <algorithm>
#include <bit>
#include <cstring>

std::uint8_t transparency_mask(std::uint8_t byte) {
    unsigned mask = 0;
    for (int shift = 0; shift < 8; shift += 2) {
        if (((byte >> shift) & 3u) == PIXEL_DARK) mask |= 3u << shift;
    }
    return static_cast<std::uint8_t>(mask);
}

void compose_frame(const PackedImage& foreground, const PackedImage* background, FrameSpan frame) {
    if (background != nullptr) {
        std::memcpy(frame.data(), background->pixels, FRAME_BYTES);
    } else {
        std::fill(frame.begin(), frame.end(), std::uint8_t{0});
    }
    const std::size_t stride = row_bytes(foreground);
    const int rows = std::clamp(foreground.height, 0, FRAME_HEIGHT);
    const std::size_t columns = std::min<std::size_t>(stride, FRAME_ROW_BYTES);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* source = foreground.pixels + static_cast<std::size_t>(r) * stride;
        std::uint8_t* target = frame.data() + r * FRAME_ROW_BYTES;
        if (background == nullptr) {
            std::memcpy(target, source, columns);
            continue;
        }
        for (std::size_t k = 0; k < columns; ++k) {
            std::uint8_t mask = transparency_mask(source[k]);
            target[k] = static_cast<std::uint8_t>((target[k] & mask) | (source[k] & ~mask));
        }
    }
}

namespace {

// Eight row bytes as one number, the first byte highest: the order of the pixels.
std::uint64_t load_pixels(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

void store_pixels(std::uint8_t* bytes, std::uint64_t word) {
    if (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(bytes, &word, sizeof word);
}

}  // namespace

void scroll_left(PackedImage& foreground) {
    const std::size_t stride = row_bytes(foreground);
    if (stride == 0) return;
    constexpr std::size_t WORD = sizeof(std::uint64_t);
    for (int r = 0; r < foreground.height; ++r) {
        std::uint8_t* row = foreground.pixels + static_cast<std::size_t>(r) * stride;
        const std::uint8_t first = row[0];
        // Every byte takes the top pixel of the byte after it, which is read before that
        // byte is itself moved; eight bytes at a time, then one at a time.
        std::size_t i = 0;
        for (; i + WORD < stride; i += WORD) {
            store_pixels(row + i, (load_pixels(row + i) << 2) | (row[i + WORD] >> 6));
        }
        for (; i + 1 < stride; ++i) row[i] = static_cast<std::uint8_t>((row[i] << 2) | (row[i + 1] >> 6));
        row[stride - 1] = static_cast<std::uint8_t>((row[stride - 1] << 2) | (first >> 6));
    }
}
