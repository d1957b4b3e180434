#include "libpanel/loaders/rgb_loader.h"

#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/input_file.h"
#include "libpanel/report/report.h"

RgbPixelErrors rgb_pixel_errors = {0, 0, 0};

namespace {

// Classifies one red or green component: true when lit; counts an error in between.
bool component_lit(int value, int& errors) {
    const RawComponent component = classify_raw_component(value);
    if (component == RAW_ERROR) ++errors;
    return component == RAW_LIT;
}


}  // namespace

PixelCode classify_rgb_pixel(std::FILE* stream) {
    if (stream == nullptr) {
        report(REPORT_PROGRESS, "Pixel errors: red %d, green %d, blue %d\n", rgb_pixel_errors.red,
                    rgb_pixel_errors.green, rgb_pixel_errors.blue);
        return PIXEL_DARK;
    }
    int red = std::getc(stream);
    int green = std::getc(stream);
    int blue = std::getc(stream);
    PixelCode code = PIXEL_DARK;
    if (component_lit(red, rgb_pixel_errors.red)) code |= PIXEL_RED;
    if (component_lit(green, rgb_pixel_errors.green)) code |= PIXEL_GREEN;
    // The board has no blue element: any blue that is not dark is an error.
    if (classify_raw_component(blue) != RAW_DARK) ++rgb_pixel_errors.blue;
    return code;
}

PackedImage* load_rgb_image(const char* name, CanvasSize canvas) {
    std::FILE* stream = open_input_file(name);
    if (stream == nullptr) return nullptr;
    long size = measure_input_size(stream);
    const long pixels = static_cast<long>(canvas.width) * canvas.height;
    if (size != 3 * pixels) {
        report(REPORT_PROGRESS, "unexpected image size %ld, expected 3*%d*%d\n", size, canvas.width, canvas.height);
        std::fclose(stream);
        return nullptr;
    }
    PackedImage* image = create_image(canvas.width, canvas.height);
    if (image == nullptr) {
        std::fclose(stream);
        return nullptr;
    }
    const std::size_t bytes = canvas_bytes(canvas);
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned byte = 0;
        for (int p = 0; p < PIXELS_PER_BYTE; ++p) byte = (byte << 2) | classify_rgb_pixel(stream);
        image->pixels[i] = static_cast<std::uint8_t>(byte);
    }
    std::fclose(stream);
    classify_rgb_pixel(nullptr);
    return image;
}
