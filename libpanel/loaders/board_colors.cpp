#include "libpanel/loaders/board_colors.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "libpanel/loaders/pictures/picture_layout.h"

namespace {

// Raw RGB files: a component at or below RAW_DARK_MAX is dark, at or above RAW_LIT_MIN lit.
constexpr int RAW_DARK_MAX = 10;
constexpr int RAW_LIT_MIN = 245;

// GIF colour tables: a component at or below GIF_LOW_MAX is off, at or above GIF_FULL_MIN on.
constexpr int GIF_LOW_MAX = 9;
constexpr int GIF_FULL_MIN = 246;

}  // namespace

RawComponent classify_raw_component(int value) {
    if (value <= RAW_DARK_MAX) return RAW_DARK;
    if (value >= RAW_LIT_MIN) return RAW_LIT;
    return RAW_ERROR;
}

int classify_gif_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    auto low = [](int value) { return value <= GIF_LOW_MAX; };
    auto full = [](int value) { return value >= GIF_FULL_MIN; };
    if (!low(blue) || !(low(red) || full(red)) || !(low(green) || full(green))) return GIF_COLOR_OUT_OF_RANGE;
    return (full(red) ? PIXEL_RED : PIXEL_DARK) | (full(green) ? PIXEL_GREEN : PIXEL_DARK);
}

// Pictures ---------------------------------------------------------------------------------

namespace {

constexpr int PICTURE_BYTES_PER_PIXEL = 4;
constexpr int ALPHA = 3;
constexpr int FULL = 255;

// The decoded row that image row y shows, or nullptr where it shows none.
const std::uint8_t* decoded_row_at(const PictureLayout& layout, const PicturePixels& pixels, int y) {
    const int row = decoded_row(layout, y);
    if (row < 0 || row >= pixels.height) return nullptr;
    return pixels.rgba + static_cast<std::size_t>(row) * static_cast<std::size_t>(pixels.width) * PICTURE_BYTES_PER_PIXEL;
}

// The pixel of a decoded row (nullptr for none) that image column x shows, or nullptr where
// it shows none or a transparent one.
const std::uint8_t* opaque_pixel_at(const PictureLayout& layout, const PicturePixels& pixels, const std::uint8_t* row,
                                    int x) {
    if (row == nullptr) return nullptr;
    const int column = decoded_column(layout, x);
    if (column < 0 || column >= pixels.width) return nullptr;
    const std::uint8_t* pixel = row + static_cast<std::size_t>(column) * PICTURE_BYTES_PER_PIXEL;
    return pixel[ALPHA] >= PICTURE_OPAQUE_MIN ? pixel : nullptr;
}

void paint_thresholded(const PictureLayout& layout, const PicturePixels& pixels, PackedImage& image) {
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = decoded_row_at(layout, pixels, y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* pixel = opaque_pixel_at(layout, pixels, row, x);
            PixelCode code = PIXEL_DARK;
            if (pixel != nullptr && pixel[0] >= PICTURE_LIT_MIN) code |= PIXEL_RED;
            if (pixel != nullptr && pixel[1] >= PICTURE_LIT_MIN) code |= PIXEL_GREEN;
            set_pixel(image, x, y, code);
        }
    }
}

// The errors that Floyd-Steinberg diffusion carries to the pixels of one component: those
// of the row being painted and of the row below, each indexed by column + 1, so that the
// neighbours of columns 0 and width - 1 lie inside as well. The error a pixel leaves is
// its value and the error carried to it, less what it shows (0 or 255): about -128 .. 128,
// since what a pixel receives is at most one error in all (7 + 3 + 5 + 1 sixteenths).
struct Diffusion {
    int* here;
    int* below;
};

// Lights a component of value plus the error carried to it, and hands its own error on:
// 7/16 to the right, 3/16 below left, 5/16 below, the rest below right.
bool diffuse(Diffusion& diffusion, int x, int value) {
    const int wanted = value + diffusion.here[x + 1];
    const bool lit = wanted >= PICTURE_LIT_MIN;
    const int error = wanted - (lit ? FULL : 0);
    const int right = error * 7 / 16, below_left = error * 3 / 16, below = error * 5 / 16;
    diffusion.here[x + 2] += right;
    diffusion.below[x] += below_left;
    diffusion.below[x + 1] += below;
    diffusion.below[x + 2] += error - right - below_left - below;
    return lit;
}

void next_row(Diffusion& diffusion, std::size_t columns) {
    int* done = diffusion.here;
    diffusion.here = diffusion.below;
    diffusion.below = done;
    std::memset(diffusion.below, 0, columns * sizeof *diffusion.below);
}

bool paint_dithered(const PictureLayout& layout, const PicturePixels& pixels, PackedImage& image) {
    const std::size_t columns = static_cast<std::size_t>(image.width) + 2;
    int* rows = static_cast<int*>(std::calloc(4 * columns, sizeof(int)));
    if (rows == nullptr) {
        report_out_of_memory();
        return false;
    }
    Diffusion red = {rows, rows + columns};
    Diffusion green = {rows + 2 * columns, rows + 3 * columns};
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = decoded_row_at(layout, pixels, y);
        for (int x = 0; x < image.width; ++x) {
            // Where nothing opaque is shown, the error carried there is dropped.
            const std::uint8_t* pixel = opaque_pixel_at(layout, pixels, row, x);
            PixelCode code = PIXEL_DARK;
            if (pixel != nullptr && diffuse(red, x, pixel[0])) code |= PIXEL_RED;
            if (pixel != nullptr && diffuse(green, x, pixel[1])) code |= PIXEL_GREEN;
            set_pixel(image, x, y, code);
        }
        next_row(red, columns);
        next_row(green, columns);
    }
    std::free(rows);
    return true;
}

}  // namespace

bool paint_picture(const PictureLayout& layout, const PicturePixels& pixels, bool dither, PackedImage& image) {
    if (dither) return paint_dithered(layout, pixels, image);
    paint_thresholded(layout, pixels, image);
    return true;
}
