#include "libpanel/image/image.h"

#include <cstdio>
#include <cstdlib>

#include "libpanel/report/report.h"

void report_out_of_memory() { report(REPORT_ERROR, "out of memory\n"); }

PackedImage* create_image(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0 || width % PIXELS_PER_BYTE != 0) {
        report_out_of_memory();
        return nullptr;
    }
    // Both factors are below 2^31, so the product fits in 64 bits.
    std::uint64_t size = static_cast<std::uint64_t>(width / PIXELS_PER_BYTE) *
                         static_cast<std::uint64_t>(height);
    auto* image = static_cast<PackedImage*>(std::malloc(sizeof(PackedImage)));
    // calloc of 0 bytes may give nullptr; ask for one byte so that an empty image exists.
    auto* pixels = image == nullptr || size > SIZE_MAX
                       ? nullptr
                       : static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    if (pixels == nullptr) {
        std::free(image);
        report_out_of_memory();
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    return image;
}

void release_image(PackedImage* image) {
    if (image == nullptr) return;
    std::free(image->pixels);
    std::free(image);
}
