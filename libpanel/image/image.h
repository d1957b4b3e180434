// The pixel, image and frame formats that all of panelpush shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The state of one display pixel: bit 0 lights the red element, bit 1 the green one.
using PixelCode = std::uint8_t;
constexpr PixelCode PIXEL_DARK = 0;
constexpr PixelCode PIXEL_RED = 1;
constexpr PixelCode PIXEL_GREEN = 2;
constexpr PixelCode PIXEL_RED_GREEN = 3;

// The board's geometry.
constexpr int FRAME_WIDTH = 80;
constexpr int FRAME_HEIGHT = 32;
constexpr int PIXELS_PER_BYTE = 4;
constexpr int FRAME_ROW_BYTES = FRAME_WIDTH / PIXELS_PER_BYTE;    // 20
constexpr int FRAME_BYTES = FRAME_ROW_BYTES * FRAME_HEIGHT;       // 640

// An image of pixel codes, four to a byte with the leftmost pixel in bits 7-6.
// Invariants of every image a loader hands out: width is a multiple of 4, rows are
// width / 4 bytes with no gap between them, and all width / 4 * height bytes are set.
struct PackedImage {
    std::int32_t width;
    std::int32_t height;
    std::uint8_t* pixels;   // owned; released with release_image
};

// The 640 bytes that the board shows: 32 rows of 20 bytes, packed like PackedImage.
// The pixels of an 80 x 32 PackedImage are a DisplayFrame as they stand.
using DisplayFrame = std::array<std::uint8_t, FRAME_BYTES>;
// A view of 640 frame bytes held elsewhere (an image's pixels, a message buffer).
using FrameView = std::span<const std::uint8_t, FRAME_BYTES>;
using FrameSpan = std::span<std::uint8_t, FRAME_BYTES>;

// Bytes in one row of an image of the given width.
inline std::size_t row_bytes(const PackedImage& image) {
    return static_cast<std::size_t>(image.width) / PIXELS_PER_BYTE;
}

// True when the image is exactly the board's 80 x 32.
inline bool is_frame_sized(const PackedImage& image) {
    return image.width == FRAME_WIDTH && image.height == FRAME_HEIGHT;
}

// What the boards of a run show together: one board's 80 x 32, or the canvas of a wall of
// boards side by side, a whole number of frames across and down. Its pixels are packed
// like PackedImage: rows of width / 4 bytes, the leftmost pixel in bits 7-6.
struct CanvasSize {
    std::int32_t width;    // a multiple of FRAME_WIDTH, at least FRAME_WIDTH
    std::int32_t height;   // a multiple of FRAME_HEIGHT, at least FRAME_HEIGHT
};
constexpr CanvasSize BOARD_CANVAS = {FRAME_WIDTH, FRAME_HEIGHT};

// The pixels of a whole canvas, held elsewhere: canvas_bytes of its size.
using CanvasSpan = std::span<std::uint8_t>;
using CanvasView = std::span<const std::uint8_t>;

inline std::size_t canvas_row_bytes(CanvasSize canvas) {
    return static_cast<std::size_t>(canvas.width) / PIXELS_PER_BYTE;
}
inline std::size_t canvas_bytes(CanvasSize canvas) {
    return canvas_row_bytes(canvas) * static_cast<std::size_t>(canvas.height);
}

// True when the image is exactly the canvas's size.
inline bool is_canvas_sized(const PackedImage& image, CanvasSize canvas) {
    return image.width == canvas.width && image.height == canvas.height;
}

// The pixel at column x of a packed row (four pixels a byte, the leftmost in bits 7-6), and
// its change; x lies inside the row.
inline PixelCode packed_pixel(const std::uint8_t* row, std::size_t x) {
    const unsigned shift = 6 - 2 * static_cast<unsigned>(x % PIXELS_PER_BYTE);
    return static_cast<PixelCode>((row[x / PIXELS_PER_BYTE] >> shift) & 3u);
}
inline void set_packed_pixel(std::uint8_t* row, std::size_t x, PixelCode code) {
    const unsigned shift = 6 - 2 * static_cast<unsigned>(x % PIXELS_PER_BYTE);
    std::uint8_t& byte = row[x / PIXELS_PER_BYTE];
    byte = static_cast<std::uint8_t>((byte & ~(3u << shift)) | (code & 3u) << shift);
}

// The same for a pixel of an image or a frame: x below the width, y below the height.
inline PixelCode pixel_at(const PackedImage& image, std::size_t x, std::size_t y) {
    return packed_pixel(image.pixels + y * row_bytes(image), x);
}
inline void set_pixel(PackedImage& image, std::size_t x, std::size_t y, PixelCode code) {
    set_packed_pixel(image.pixels + y * row_bytes(image), x, code);
}
inline PixelCode frame_pixel(FrameView frame, std::size_t x, std::size_t y) {
    return packed_pixel(frame.data() + y * FRAME_ROW_BYTES, x);
}

// Prints "out of memory" on standard error: a buffer or record could not be had.
void report_out_of_memory();

// A new image with every pixel dark, or nullptr (after "out of memory" on standard
// error) when the record or its pixels cannot be had.
PackedImage* create_image(std::int32_t width, std::int32_t height);

// Gives back the pixels, then the record. Does nothing given nullptr.
void release_image(PackedImage* image);
