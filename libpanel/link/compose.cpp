#include "libpanel/link/compose.h"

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
    DisplayFrame window;
    cut_window(foreground, 0, window);
    lay_over_background(window, background, frame);
}

namespace {

// The 21 bytes of row from byte first on, going on at byte 0 after the last of the row's
// stride bytes (stride > 0, first < stride): one byte more than a frame row, for the shift.
void gather_row_bytes(const std::uint8_t* row, std::size_t stride, std::size_t first,
                      std::uint8_t (&bytes)[FRAME_ROW_BYTES + 1]) {
    if (first + sizeof bytes <= stride) {
        std::memcpy(bytes, row + first, sizeof bytes);
        return;
    }
    std::size_t at = first;
    for (std::uint8_t& byte : bytes) {
        byte = row[at];
        if (++at == stride) at = 0;
    }
}

}  // namespace

void cut_window(const PackedImage& foreground, std::int32_t offset, FrameSpan window) {
    std::fill(window.begin(), window.end(), std::uint8_t{0});
    const std::size_t stride = row_bytes(foreground);
    if (stride == 0 || offset < 0 || offset >= foreground.width) return;
    const std::size_t first = static_cast<std::size_t>(offset) / PIXELS_PER_BYTE;
    // Pixels of the first byte that lie left of the window, two bits each.
    const unsigned shift = 2u * static_cast<unsigned>(offset % PIXELS_PER_BYTE);
    // A narrow image repeats within the window, but only its own columns are shown.
    const std::size_t columns = std::min<std::size_t>(stride, FRAME_ROW_BYTES);
    const int rows = std::clamp(foreground.height, 0, FRAME_HEIGHT);
    for (int r = 0; r < rows; ++r) {
        std::uint8_t bytes[FRAME_ROW_BYTES + 1];
        gather_row_bytes(foreground.pixels + static_cast<std::size_t>(r) * stride, stride, first, bytes);
        std::uint8_t* target = window.data() + r * FRAME_ROW_BYTES;
        if (shift == 0) {
            std::memcpy(target, bytes, columns);
            continue;
        }
        for (std::size_t k = 0; k < columns; ++k) {
            target[k] = static_cast<std::uint8_t>((bytes[k] << shift) | (bytes[k + 1] >> (8 - shift)));
        }
    }
}

void lay_over_background(FrameView window, const PackedImage* background, FrameSpan frame) {
    if (background == nullptr) {
        std::memcpy(frame.data(), window.data(), FRAME_BYTES);
        return;
    }
    for (std::size_t i = 0; i < FRAME_BYTES; ++i) {
        const std::uint8_t mask = transparency_mask(window[i]);
        frame[i] = static_cast<std::uint8_t>((background->pixels[i] & mask) | (window[i] & ~mask));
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
