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

// Copies count bytes of row into out from byte first on, going on at byte 0 after the last
// of the row's stride bytes (first < stride, count <= stride: the copy wraps at most once).
void copy_wrapped(const std::uint8_t* row, std::size_t stride, std::size_t first, std::uint8_t* out,
                  std::size_t count) {
    const std::size_t before_end = std::min(count, stride - first);
    std::memcpy(out, row + first, before_end);
    std::memcpy(out + before_end, row, count - before_end);
}

}  // namespace

void cut_window(const PackedImage& foreground, std::int32_t offset, FrameSpan window) {
    cut_window(foreground, offset, BOARD_CANVAS, window);
}

void cut_window(const PackedImage& foreground, std::int32_t offset, CanvasSize canvas, CanvasSpan window) {
    if (window.size() != canvas_bytes(canvas)) return;
    std::fill(window.begin(), window.end(), std::uint8_t{0});
    const std::size_t stride = row_bytes(foreground);
    if (stride == 0 || offset < 0 || offset >= foreground.width) return;
    const std::size_t first = static_cast<std::size_t>(offset) / PIXELS_PER_BYTE;
    // Pixels of the first byte that lie left of the window, two bits each.
    const unsigned shift = 2u * static_cast<unsigned>(offset % PIXELS_PER_BYTE);
    const std::size_t window_row = canvas_row_bytes(canvas);
    // A narrow image repeats within the window, but only its own columns are shown.
    const std::size_t columns = std::min(stride, window_row);
    const int rows = std::clamp(foreground.height, 0, canvas.height);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = foreground.pixels + static_cast<std::size_t>(r) * stride;
        std::uint8_t* target = window.data() + static_cast<std::size_t>(r) * window_row;
        copy_wrapped(row, stride, first, target, columns);
        if (shift == 0) continue;
        // Each byte takes the top pixels of the byte after it, which is read before it is
        // itself moved; the last takes them from the row byte after the columns copied.
        const std::uint8_t after = row[(first + columns) % stride];
        for (std::size_t k = 0; k < columns; ++k) {
            const std::uint8_t next = k + 1 < columns ? target[k + 1] : after;
            target[k] = static_cast<std::uint8_t>((target[k] << shift) | (next >> (8 - shift)));
        }
    }
}

void lay_over_background(CanvasView window, const PackedImage* background, CanvasSpan frame) {
    if (frame.size() != window.size()) return;
    const bool laid_under =
        background != nullptr && row_bytes(*background) * static_cast<std::size_t>(background->height) == frame.size();
    if (!laid_under) {
        if (frame.data() != window.data()) std::memmove(frame.data(), window.data(), frame.size());
        return;
    }
    for (std::size_t i = 0; i < frame.size(); ++i) {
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
